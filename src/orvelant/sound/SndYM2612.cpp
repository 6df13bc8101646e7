#include "orvelant/sound/SndYM2612.hpp"

#include <cmath>

const TSndModelClass TSndYM2612::Class{"TSndYM2612", &CreateModel<TSndYM2612>};

namespace {

// Whether operator op (algorithm order) modulates another one in this algorithm.
bool IsModulator(std::uint8_t algorithm, unsigned op) {
  if (algorithm <= 3) return op <= 2;
  if (algorithm == 4) return op == 0 || op == 2;
  if (algorithm <= 6) return op == 0;
  return false;
}

}  // namespace

TSndYM2612::TSndYM2612() {
  Clock = 3579545;
  SetChannelMap(0);
}

void TSndYM2612::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  CurrentPort = Port > 1 ? 1 : Port;
  if (Addr == 0x28) {
    ChannelState& r = State.Current.Write(Opn2ChannelTable[CurrentPort * 8 + (Data & 7)]);
    if ((Data & 0xF0) == 0) {
      r.KeyOff = 1;
      r.Retrigger = 1;
    } else {
      r.KeyOff = 0;
    }
    return;
  }
  if (Addr < 0x30 || Addr > 0xB7) return;

  const std::uint8_t c = Opn2ChannelTable[CurrentPort * 4 + (Addr & 3)];
  ChannelState& r = State.Current.Write(c);
  if (Addr < 0xA0) {
    const unsigned k = OperatorOfSlot[(Addr >> 2) & 3];
    OpnOperatorField(r.Operator[k], Addr, Data);
    // Any envelope or frequency field makes a new voice; the level only when it shapes
    // the sound (a modulator), and the SSG envelope never.
    if ((Addr & 0xF0) == 0x40)
      TotalLevel(r, k);
    else if ((Addr & 0xF0) != 0x90)
      r.ProgramPending = 1;
    return;
  }
  switch (Addr & 0xFC) {
    case 0xA0:
      FNum[c] = std::uint16_t((FNum[c] & 0x700) | Data);
      FmPitch(State, c);
      break;
    case 0xA4:
      // Latched: takes effect with the next low-byte write.
      Block[c] = (Data >> 3) & 7;
      FNum[c] = std::uint16_t((FNum[c] & 0xFF) | (Data & 7u) << 8);
      break;
    case 0xB0:
      r.Algorithm = Data & 7;
      r.Feedback = (Data >> 3) & 7;
      r.Retrigger = 1;
      r.ProgramPending = 1;
      break;
    case 0xB4:
      r.Ams = (Data >> 4) & 3;
      r.Pms = Data & 7;
      r.Pan = OpnPan(Data);
      break;
  }
}

void TSndYM2612::TotalLevel(ChannelState& r, unsigned op) {
  // A record another model left at algorithm 8 takes operator 0 as its carrier.
  const std::uint8_t level = r.Algorithm <= 7 ? CarrierLevel(r) : r.Operator[0].TotalLevel;
  r.Volume = TotalLevelToVolume(level);
  if (IsModulator(r.Algorithm, op)) {
    r.ProgramPending = 1;
    r.Retrigger = 1;
  }
}

void TSndYM2612::FmPitch(TMusicState& State, std::uint8_t c) {
  ChannelState& r = State.Current.Write(c);
  const std::uint8_t m = (State.ProgramChange && State.VoiceBank) ? 1 : MinMultiple4(r);
  if (FNum[c] == 0) {
    Notes.Lookup(r.Note, r.PitchFine, 0);
    r.Retrigger = 1;
    return;
  }
  const int e = 22 - int(Block[c]) - MultipleShift[m];
  const double hz = Clock * FNum[c] / 72 / std::ldexp(1.0, e);
  Notes.Lookup(r.Note, r.PitchFine, hz);
}
