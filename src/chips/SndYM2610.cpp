/*
 * Offers writes to the FM core first, then to the SSG and, once drum slots are attached, to the
 * two ADPCM units. Those units latch addresses and levels, and a start turns what is latched into
 * a drum hit, so later changes touch only the next start. Without slots the starts are just
 * counted, for Unplayed to report.
 */
#include "chips/SndYM2610.hpp"

#include <algorithm>
#include <bit>

namespace orvelant {

const TSndModelClass TSndYM2610::Class{"TSndYM2610", &CreateModel<TSndYM2610>};
const TSndModelClass TSndYM2610B::Class{"TSndYM2610B", &CreateModel<TSndYM2610B>};

void TSndYM2610::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (WriteFm(State, Port, Addr, Data)) return;
  // Counted ahead of the port split, since the two units' controls sit on different ports. ADPCM-A
  // data 0x07 adds three starts, 0x87 none.
  if (AdpcmASlot < 0) {
    // Without --drums the ADPCM units play nothing: their starts are counted for the line.
    if (Port == 1 && Addr == 0x00 && (Data & 0x80) == 0) UnplayedStarts += unsigned(std::popcount(Data & 0x3Fu));
    if (Port == 0 && Addr == 0x10 && (Data & 0x81) == 0x80) ++UnplayedStarts;
  }
  if (Port != 0) {
    if (AdpcmASlot >= 0 && Addr <= 0x1D) AdpcmA(State, Addr, Data);
    return;
  }
  if (Addr <= 0x0F)
    Ssg.Write(*this, State, Addr, Data);
  else if (AdpcmBSlot >= 0 && Addr <= 0x1B)
    AdpcmB(State, Addr, Data);
}

std::string TSndYM2610::Unplayed() const {
  if (UnplayedStarts == 0) return {};
  const std::string digits = std::to_string(UnplayedStarts);
  std::string n;  // 1,234
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A comma goes where the digits left are a multiple of three: 1234 gets one before the 2, and
    // k != 0 keeps 123 from starting with one.
    if (k != 0 && (digits.size() - k) % 3 == 0) n += ',';
    n += digits[k];
  }
  return "ADPCM: " + n + (UnplayedStarts == 1 ? " sample start" : " sample starts") +
         " not converted (--drums plays them as drums)";
}

void TSndYM2610::AdpcmA(TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  // The low three bits give 0-5 in each per-channel range: 0x0A, 0x12 and 0x1A all mean index 2.
  const unsigned k = addr & 7;
  if (addr == 0x01) {
    AdpcmATotal = data & 63;
  } else if (addr >= 0x08 && addr <= 0x0D) {
    AdpcmALevel[k] = data & 31;
  } else if (addr >= 0x10 && addr <= 0x15) {
    AdpcmAStart[k] = std::uint16_t((AdpcmAStart[k] & 0xFF00) | data);
  } else if (addr >= 0x18 && addr <= 0x1D) {
    AdpcmAStart[k] = std::uint16_t((AdpcmAStart[k] & 0x00FF) | data << 8);
  } else if (addr == 0x00) {
    // Bit 7 dumps (stops) the channels named in bits 0-5; without it they start.
    const bool start = (data & 0x80) == 0;
    for (unsigned c = 0; c < 6; ++c) {
      if ((data & (1u << c)) == 0) continue;
      TDrumSlot& slot = State.WriteDrum(AdpcmASlot + int(c));
      slot.Sounding = start ? 1 : 0;
      if (!start) continue;
      slot.Hit = kHitFromSilence;
      slot.Sample = AdpcmAStart[c];
      // Both levels count down from their loudest in steps of 0.75 dB.
      const auto att = std::uint8_t((31 - AdpcmALevel[c]) + (63 - AdpcmATotal));
      // Total level 63 with channel level 21 gives attenuation 10, or 7.5 dB. The floor of 1
      // matters because MIDI reads a note-on with velocity 0 as a note off.
      slot.Velocity = std::max<std::uint8_t>(1, TotalLevelToVolume(att));
    }
  }
}

void TSndYM2610::AdpcmB(TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  if (addr == 0x12) {
    AdpcmBStart = std::uint16_t((AdpcmBStart & 0xFF00) | data);
  } else if (addr == 0x13) {
    AdpcmBStart = std::uint16_t((AdpcmBStart & 0x00FF) | data << 8);
  } else if (addr == 0x1B) {
    AdpcmBLevel = data;
  } else if (addr == 0x10) {
    // Start without reset plays a sample, as the YM2608's ADPCM unit; reset, or control
    // without start, stops it.
    const bool play = (data & 0x81) == 0x80;
    // 0x80 and 0x90 play, 0x81 and 0x00 stop; a stop leaves the last hit's sample and velocity in
    // the slot.
    TDrumSlot& slot = State.WriteDrum(AdpcmBSlot);
    slot.Sounding = play ? 1 : 0;
    if (!play) return;
    slot.Hit = kHitFromSilence;
    slot.Sample = AdpcmBStart;
    slot.Velocity = std::uint8_t(AdpcmBLevel >> 1);
  }
}

}  // namespace orvelant
