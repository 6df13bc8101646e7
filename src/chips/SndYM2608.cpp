/*
 * Offers each write to the FM core first, then sends port 1 to the ADPCM unit and port 0 to the
 * SSG or rhythm part. ADPCM address and level are only latched; the control write reads them, so
 * they must come before it.
 */
#include "chips/SndYM2608.hpp"

namespace orvelant {

const TSndModelClass TSndYM2608::Class{"TSndYM2608", &CreateModel<TSndYM2608>};

TSndYM2608::TSndYM2608() : TSndYM2608(1, 2) {}

void TSndYM2608::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (WriteFm(State, Port, Addr, Data)) return;
  if (Port != 0) {
    if (AdpcmSlot >= 0 && Addr <= 0x10) Adpcm(State, Addr, Data);
    return;
  }
  if (Addr <= 0x0F) {
    Ssg.Write(*this, State, Addr, Data);
  } else if (Addr == 0x10) {
    for (unsigned k = 0; k < kRhythmSlots; ++k)
      if (Data & (1u << k)) State.Rhythm[k].KeyOnPending = 1;
  } else if (Addr == 0x11) {
    // The register counts up in loudness while TL counts down, two TL steps to each of its own: 63
    // becomes TL 1, 0 becomes TL 127.
    State.RhythmVolume = TotalLevelToVolume(std::uint8_t(127 - 2 * (Data & 63)));
  } else if (Addr >= 0x18 && Addr <= 0x1D) {
    State.Rhythm[Addr - 0x18].Velocity = RhythmLevelToVolume(Data & 63);
  }
}

void TSndYM2608::Adpcm(TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  if (addr == 0x02) {
    AdpcmStart = std::uint16_t((AdpcmStart & 0xFF00) | data);
  } else if (addr == 0x03) {
    AdpcmStart = std::uint16_t((AdpcmStart & 0x00FF) | data << 8);
  } else if (addr == 0x0B) {
    AdpcmLevel = data;
  } else if (addr == 0x00) {
    // Start without record plays a sample; reset, or control without start, stops it.
    const bool play = (data & 0x80) != 0 && (data & 0x41) == 0;
    TDrumSlot& slot = State.WriteDrum(AdpcmSlot);
    slot.Sounding = play ? 1 : 0;
    if (!play) return;
    slot.Hit = kHitFromSilence;
    slot.Sample = AdpcmStart;
    // Halving brings the 8-bit level into 0-127: 0xFF gives 127.
    slot.Velocity = std::uint8_t(AdpcmLevel >> 1);
  }
}

}  // namespace orvelant
