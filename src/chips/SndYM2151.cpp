#include "chips/SndYM2151.hpp"

#include <cmath>

namespace orvelant {

const TSndModelClass TSndYM2151::Class{"TSndYM2151", &CreateModel<TSndYM2151>};

// The fields of operator registers 0x40-0xFF, by (address >> 5) - 2.
const TOperatorRegister kOpmOperatorRegisters[6] = {
    {{{&TOperatorState::Detune, 4, 15}, {&TOperatorState::Multiple, 0, 15}}, 2},           // 0x40
    {{{&TOperatorState::TotalLevel, 0, 127}, {}}, 1},                                      // 0x60
    {{{&TOperatorState::KeyScale, 6, 3}, {&TOperatorState::AttackRate, 0, 31}}, 2},        // 0x80
    {{{&TOperatorState::AmEnable, 7, 1}, {&TOperatorState::DecayRate, 0, 31}}, 2},         // 0xA0
    {{{&TOperatorState::Detune2, 6, 3}, {&TOperatorState::SustainRate, 0, 31}}, 2},        // 0xC0
    {{{&TOperatorState::SustainLevel, 4, 15}, {&TOperatorState::ReleaseRate, 0, 15}}, 2},  // 0xE0
};

namespace {

// Pan from the L (bit 6) and R (bit 7) enables: none or both centre, L only 32, R only 96.
std::uint8_t PanOf(std::uint8_t data) {
  switch (data >> 6) {
    case 1:
      return 32;
    case 2:
      return 96;
    default:
      return 64;
  }
}

}  // namespace

TSndYM2151::TSndYM2151() {
  Clock = 4000000;
  SetChannelMap(0);
}

void TSndYM2151::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  if (Addr == 0x08) {
    ChannelState& r = State.Current.Write(MapChannel(Data & 7));
    // Only all four slots keyed count as a key-on.
    if (((Data >> 3) & 15) == 15) {
      r.KeyOff = 0;
    } else {
      r.KeyOff = 1;
      r.Retrigger = 1;
    }
    return;
  }
  if (Addr < 0x20) return;

  const unsigned c = Addr & 7;
  ChannelState& r = State.Current.Write(MapChannel(std::uint8_t(c)));
  if (Addr < 0x40) {
    switch (Addr & 0xF8) {
      case 0x20:
        r.Algorithm = Data & 7;
        r.Feedback = (Data >> 3) & 7;
        r.ProgramPending = 1;
        r.Pan = PanOf(Data);
        break;
      case 0x28:
        KeyCode[c] = Data & 127;
        Pitch(State, c);
        break;
      case 0x30:
        KeyFraction[c] = Data >> 3;
        Pitch(State, c);
        break;
      case 0x38:
        r.Pms = (Data >> 4) & 7;
        r.Ams = Data & 3;
        break;
    }
    return;
  }
  kOpmOperatorRegisters[(Addr >> 5) - 2].Decode(r.Operator[OperatorOfSlot[(Addr >> 3) & 3]], Data);
  if ((Addr & 0xE0) == 0x60) r.Volume = TotalLevelToVolume(CarrierLevel(r));
}

void TSndYM2151::Pitch(TMusicState& State, unsigned c) {
  ChannelState& r = State.Current.Write(MapChannel(std::uint8_t(c)));
  const std::uint8_t m = State.VoiceBank ? 1 : MinMultiple4(r);
  const double hz = Clock * OpmKeyCodeFrequency[KeyCode[c]] / std::ldexp(1.0, 26 - MultipleShift[m]);
  Notes.Lookup(r.Note, r.PitchFine, hz);
  // The key fraction carries into the next note past 47, except at the top note.
  const std::uint8_t v = std::uint8_t(KeyFraction[c] + r.PitchFine);
  if (v > 47 && r.Note < 127) {
    r.Note = std::uint8_t(r.Note + 1);
    r.PitchFine = std::uint8_t(v - 32);
  } else {
    r.PitchFine = v;
  }
}

}  // namespace orvelant
