/*
 * Splits OPNA writes between the FM core, the SSG part and the rhythm state. WriteFm sees each
 * write first, and what it does not take goes on only from port 0.
 */
#include "orvelant/sound/SndYM2608.hpp"

namespace orvelant {

const TSndModelClass TSndYM2608::Class{"TSndYM2608", &CreateModel<TSndYM2608>};

TSndYM2608::TSndYM2608() : TSndYM2608(1, 2) {}

void TSndYM2608::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (WriteFm(State, Port, Addr, Data) || Port != 0) return;
  if (Addr <= 0x0F) {
    Ssg.Write(*this, State, Addr, Data);
  } else if (Addr == 0x10) {
    for (unsigned k = 0; k < kRhythmSlots; ++k)
      if (Data & (1u << k)) State.Rhythm[k].KeyOnPending = 1;
  } else if (Addr == 0x11) {
    // Inverts the scale, as a larger total level is quieter: 63 becomes 1 and 0 becomes 127.
    State.RhythmVolume = TotalLevelToVolume(std::uint8_t(127 - 2 * (Data & 63)));
  } else if (Addr >= 0x18 && Addr <= 0x1D) {
    State.Rhythm[Addr - 0x18].Velocity = RhythmLevelToVolume(Data & 63);
  }
}

}  // namespace orvelant
