#include "orvelant/sound/SndYM2608.hpp"

#include <cmath>

const TSndModelClass TSndYM2608::Class{"TSndYM2608", &CreateModel<TSndYM2608>};

namespace {

// Chip channel of each FM index (port x 4 + channel bits); the missing fourth position is 15.
constexpr std::uint8_t kFmChipChannel[8] = {0, 1, 2, 15, 3, 4, 5, 15};

}  // namespace

TSndYM2608::TSndYM2608() {
  Clock = 3579545;
  SetChannelMap(0);
}

ChannelState& TSndYM2608::Record(TMusicState& State, std::uint8_t chipChannel) const {
  return State.Current.Write(MapChannel(chipChannel));
}

void TSndYM2608::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (Addr < 0x30) {
    if (Addr == 0x28) {
      const unsigned x = (Data & 7) | (Port & 1) * 4;
      ChannelState& r = Record(State, kFmChipChannel[x]);
      if ((Data & 0xF0) == 0) {
        r.KeyOff = 1;
        r.Retrigger = 1;
      } else {
        r.KeyOff = 0;
      }
      return;
    }
    if (Port != 0) return;
    if (Addr <= 0x05) {
      const unsigned n = (Addr >> 1) & 3;
      if (Addr & 1)
        SsgPeriod[n] = std::uint16_t((SsgPeriod[n] & 0xFF) | (Data & 0x0F) << 8);
      else
        SsgPeriod[n] = std::uint16_t((SsgPeriod[n] & 0xFF00) | Data);
      SsgPitch(State, n);
    } else if (Addr == 0x07) {
      SsgMixer(State, Data);
    } else if (Addr >= 0x08 && Addr <= 0x0A) {
      SsgLevel(State, Addr - 8u, Data);
    } else if (Addr == 0x10) {
      for (int k = 0; k < 6; ++k)
        if (Data & (1 << k)) State.Rhythm[k].KeyOnPending = 1;
    } else if (Addr == 0x11) {
      State.RhythmVolume = TotalLevelToVolume(std::uint8_t(127 - 2 * (Data & 63)));
    } else if (Addr >= 0x18 && Addr <= 0x1D) {
      State.Rhythm[Addr - 0x18].Velocity = RhythmLevelToVolume(Data & 63);
    }
    return;
  }
  if (Addr > 0xB7) return;

  const unsigned x = (Port & 1) * 4 + (Addr & 3);
  ChannelState& r = Record(State, kFmChipChannel[x]);
  if (Addr < 0xA0) {
    OpnOperatorField(r.Operator[OperatorOfSlot[(Addr >> 2) & 3]], Addr, Data);
    if ((Addr & 0xF0) == 0x40) r.Volume = TotalLevelToVolume(CarrierLevel(r));
    return;
  }
  switch (Addr & 0xFC) {
    case 0xA0:
      FNum[x] = (FNum[x] & 0x700) | Data;
      FmPitch(State, x);
      break;
    case 0xA4:
      // Latched: takes effect with the next low-byte write.
      Block[x] = (Data >> 3) & 7;
      FNum[x] = (FNum[x] & 0xFF) | (Data & 7u) << 8;
      break;
    case 0xB0:
      r.Algorithm = Data & 7;
      r.Feedback = (Data >> 3) & 7;
      r.ProgramPending = 1;
      break;
    case 0xB4:
      r.Ams = (Data >> 4) & 3;
      r.Pms = Data & 7;
      r.Pan = OpnPan(Data);
      break;
  }
}

void TSndYM2608::FmPitch(TMusicState& State, unsigned x) {
  ChannelState& r = Record(State, kFmChipChannel[x]);
  const std::uint8_t m = State.VoiceBank ? 1 : MinMultiple4(r);
  const int e = 22 - int(Block[x]) - MultipleShift[m];
  const double hz = Clock / 72 * FNum[x] / std::ldexp(1.0, e);
  Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSndYM2608::SsgPitch(TMusicState& State, unsigned n) {
  ChannelState& r = Record(State, std::uint8_t(6 + n));
  if (!State.VoiceBank) r.PsgChannel = 1;
  const double hz = SsgPeriod[n] == 0 ? 0.0 : Clock / 2 / SsgPeriod[n] / 32;
  Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSndYM2608::SsgMixer(TMusicState& State, std::uint8_t data) {
  for (unsigned n = 0; n < 3; ++n) SsgMixMode[n] = std::uint16_t(((data >> n) & 1) + 2 * ((data >> (n + 3)) & 1));
  for (unsigned n = 0; n < 3; ++n) {
    const std::uint8_t ch = MapChannel(std::uint8_t(6 + n));
    State.Current.Write(ch).ProgramPending = 1;
    if (const int mix = PsgMixer(State, ch, SsgMixMode[n]); mix >= 0) SsgMix[n] = std::uint8_t(mix);
  }
}

void TSndYM2608::SsgLevel(TMusicState& State, unsigned n, std::uint8_t data) {
  PsgLevel(State, MapChannel(std::uint8_t(6 + n)), data);
}
