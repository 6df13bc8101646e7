#include "chips/SndNesApu.hpp"

#include <cmath>

#include "chips/Percussion.hpp"

namespace orvelant {

const TSndModelClass TSndNesApu::Class{"TSndNesApu", &CreateModel<TSndNesApu>};

namespace {

// Length counter loads by the 5-bit index of 0x03, 0x07, 0x0B and 0x0F, in 120 Hz steps.
constexpr std::uint8_t kLength[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                      12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
constexpr double kLengthHz = 120, kEnvelopeHz = 240, kLinearHz = 240, kSweepHz = 120;
// Noise shift periods in CPU clocks by index (NTSC).
constexpr std::uint16_t kNoisePeriod[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
// DPCM bit periods in CPU clocks by rate index (NTSC).
constexpr std::uint16_t kDpcmRate[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
// Sound of each pulse duty as a program (ChannelState::PsgMix): 12.5 %, 25 %, 50 %, 75 %
// (which sounds as 25 %).
constexpr std::uint8_t kDutyMix[4] = {kMixPulse12, kMixPulse25, kMixTone, kMixPulse25};
// Noise as a part: its pitch is the shift rate / 128, kept within MIDI keys 24-108.
constexpr double kNoiseDivider = 128;

}  // namespace

TSndNesApu::TSndNesApu() {
  Clock = 1789772;
  SetChannelMap(0);
  Voice[kNoise].PsgMix = kMixNoise;
  Voice[kTriangle].PsgMix = kMixTriangle;
}

void TSndNesApu::SetUp(TMusicState& State) {
  FirstWrite = false;
  State.ApuTones = true;
  for (std::uint8_t k = 0; k < 4; ++k) {
    const std::uint8_t ch = MapChannel(k);
    State.Current.Write(ch).PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
    if (State.VoiceBank) (k == kNoise ? PresetNoise : PresetTone)(State, ch);
  }
  // With --drums the noise plays drums only.
  Voice[kNoise].Muted = NoiseSlot >= 0;
}

void TSndNesApu::Pitch(unsigned k) {
  TApuVoice& v = Voice[k];
  if (k == kNoise) {
    const double hz = Clock / kNoisePeriod[Reg[0x0E] & 15] / kNoiseDivider;
    v.Hz = std::clamp(hz, 32.70, 4186.0);  // keys 24-108
    return;
  }
  const unsigned t = Timer[k];
  v.Hz = Clock / ((k == kTriangle ? 32.0 : 16.0) * (t + 1));
  if (k == kTriangle) {
    // Linear control with reload 0 silences the triangle; timers 0 and 1 are ultrasonic.
    v.Muted = ((Reg[0x08] & 0x7F) == 0) || t < 2;
    return;
  }
  // A pulse is muted below timer 8 and when its sweep's target passes 0x7FF.
  const std::uint8_t sweep = Reg[k * 4 + 1];
  const unsigned target = t + (t >> (sweep & 7));
  v.Muted = t < 8 || ((sweep & 0x08) == 0 && target > 0x7FF);
}

void TSndNesApu::Key(TMusicState& State, unsigned k) {
  TApuVoice& v = Voice[k];
  if ((Enabled >> k & 1) == 0) return;  // a disabled channel's length counter stays 0
  const std::uint8_t ctl = Reg[k * 4];
  const double length = kLength[Reg[k * 4 + 3] >> 3] / kLengthHz;
  v.On = true;
  v.KeyedAt = Now;
  if (k == kTriangle) {
    v.StartLevel = 15;
    v.Step = 0;
    // Control set: the linear counter reloads for ever and length counting halts.
    v.EndsAt = (ctl & 0x80) ? -1 : Now + std::min(length, (ctl & 0x7F) / kLinearHz);
  } else {
    v.EndsAt = (ctl & 0x20) ? -1 : Now + length;
    if (k < 2) {
      SweepFrom[k] = Now;
      SweepSteps[k] = 0;
    }
  }
  Pitch(k);
  Publish(State, k, true);
  if (k == kNoise) NoiseDrum(State, true);
}

void TSndNesApu::Publish(TMusicState& State, unsigned k, bool restrike) {
  Voice[k].Publish(*this, State, MapChannel(std::uint8_t(k)), Now, restrike);
}

void TSndNesApu::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  if (FirstWrite) SetUp(State);
  if (Addr >= Reg.size()) return;  // FDS and expansion registers
  Reg[Addr] = Data;
  const unsigned k = Addr >> 2;
  switch (Addr) {
    case 0x00:
    case 0x04:
    case 0x0C: {
      TApuVoice& v = Voice[k];
      // Constant level, or an envelope from 15 down one step each (V + 1) / 240 s.
      const bool constant = (Data & 0x10) != 0;
      v.StartLevel = constant ? Data & 15 : 15;
      v.Step = constant ? 0 : -1;
      v.StepSeconds = ((Data & 15) + 1) / kEnvelopeHz;
      v.Loop = (Data & 0x20) != 0;
      if (v.Loop) v.EndsAt = -1;
      if (k < 2) v.PsgMix = kDutyMix[Data >> 6];
      Publish(State, k, false);
      if (k == kNoise) NoiseDrum(State, false);
      break;
    }
    case 0x01:
    case 0x05:
      SweepFrom[k] = Now;
      SweepSteps[k] = 0;
      Pitch(k);
      Publish(State, k, false);
      break;
    case 0x02:
    case 0x06:
    case 0x0A:
      Timer[k] = std::uint16_t((Timer[k] & 0x700) | Data);
      Pitch(k);
      Publish(State, k, false);
      break;
    case 0x03:
    case 0x07:
    case 0x0B:
      Timer[k] = std::uint16_t((Timer[k] & 0xFF) | (Data & 7) << 8);
      Key(State, k);
      break;
    case 0x08:
      Pitch(kTriangle);
      if (Data & 0x80) Voice[kTriangle].EndsAt = -1;
      Publish(State, kTriangle, false);
      break;
    case 0x0E:
      Pitch(kNoise);
      Publish(State, kNoise, false);
      NoiseDrum(State, false);
      break;
    case 0x0F:
      Key(State, kNoise);
      break;
    case 0x15: {
      Enabled = Data & 0x1F;
      for (unsigned c = 0; c < 4; ++c)
        if ((Enabled >> c & 1) == 0 && Voice[c].On) {
          Voice[c].On = false;
          Publish(State, c, false);
          if (c == kNoise) NoiseDrum(State, false);
        }
      if (Data & 0x10)
        StartDpcm(State);
      else if (DpcmEndsAt != -1) {
        DpcmEndsAt = -1;
        if (DpcmSlot >= 0) State.WriteDrum(DpcmSlot).Sounding = 0;
      }
      break;
    }
    default:
      break;
  }
}

void TSndNesApu::StartDpcm(TMusicState& State) {
  // A sample still playing goes on; one that ended starts again.
  if (DpcmEndsAt < 0 ? DpcmEndsAt == -2 : Now < DpcmEndsAt) return;
  const unsigned bytes = Reg[0x13] * 16u + 1;
  const bool loop = (Reg[0x10] & 0x40) != 0;
  DpcmEndsAt = loop ? -2 : Now + bytes * 8.0 * kDpcmRate[Reg[0x10] & 15] / Clock;
  if (DpcmSlot < 0) {
    ++UnplayedStarts;
    return;
  }
  TDrumSlot& slot = State.WriteDrum(DpcmSlot);
  slot.Hit = kHitFromSilence;
  slot.Sounding = 1;
  slot.Sample = std::uint16_t(Reg[0x12] << 8 | Reg[0x13]);  // address and length name it
  slot.Velocity = 100;
}

void TSndNesApu::NoiseDrum(TMusicState& State, bool hit) {
  if (NoiseSlot < 0) return;
  const TApuVoice& v = Voice[kNoise];
  const unsigned level = v.On ? v.Level(Now) : 0;
  const std::uint8_t sounding = level != 0 ? 1 : 0;
  if (State.Drums[std::size_t(NoiseSlot)].Sounding != sounding) State.WriteDrum(NoiseSlot).Sounding = sounding;
  if (!hit || sounding == 0) return;
  TDrumSlot& slot = State.WriteDrum(NoiseSlot);
  const TNoiseKeys keys = ApuNoiseKeys(Reg[0x0E] & 15, (Reg[0x0E] & 0x80) != 0);
  slot.Strike(kHitFromSilence);
  slot.Key = keys.Short;
  slot.LongKey = keys.Long;
  slot.Velocity = ApuLevelVolume(level);
}

void TSndNesApu::Sweep(unsigned k) {
  const std::uint8_t s = Reg[k * 4 + 1];
  if ((s & 0x80) == 0 || (s & 7) == 0 || !Voice[k].On) return;
  const auto steps = long(std::floor((Now - SweepFrom[k]) * kSweepHz / (((s >> 4) & 7) + 1) + 1e-9));
  bool moved = false;
  while (SweepSteps[k] < steps && SweepSteps[k] < 0x800) {
    ++SweepSteps[k];
    const unsigned t = Timer[k], delta = t >> (s & 7);
    // Pulse 1 negates in ones' complement: one more down than pulse 2.
    const unsigned next = (s & 0x08) ? t - std::min(t, delta + (k == kPulse1 ? 1u : 0u)) : t + delta;
    if (next > 0x7FF || next < 8) break;  // muted: the timer stays
    Timer[k] = std::uint16_t(next);
    moved = true;
  }
  if (moved) Pitch(k);
}

void TSndNesApu::Elapse(TMusicState& State, double seconds) {
  if (FirstWrite) return;
  Now = seconds;
  for (unsigned k = 0; k < 4; ++k) {
    TApuVoice& v = Voice[k];
    if (v.Ends(Now)) v.On = false;
    if (k < 2) Sweep(k);
    if (v.On || State.Current.Peek(MapChannel(std::uint8_t(k))).Volume != 0) Publish(State, k, false);
  }
  NoiseDrum(State, false);
  if (DpcmEndsAt >= 0 && Now >= DpcmEndsAt) {
    DpcmEndsAt = -1;
    if (DpcmSlot >= 0) State.WriteDrum(DpcmSlot).Sounding = 0;
  }
}

std::string TSndNesApu::Unplayed() const {
  if (UnplayedStarts == 0) return {};
  return "DPCM: " + std::to_string(UnplayedStarts) + (UnplayedStarts == 1 ? " sample start" : " sample starts") +
         " not converted (--drums plays them as drums)";
}

}  // namespace orvelant
