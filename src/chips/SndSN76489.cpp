#include "chips/SndSN76489.hpp"

#include "chips/Percussion.hpp"

namespace orvelant {

const TSndModelClass TSndSN76489::Class{"TSndSN76489", &CreateModel<TSndSN76489>};

namespace {
// Register number under which a Game Gear's stereo byte is logged.
constexpr std::uint8_t kStereoRegister = 1;
}  // namespace

TSndSN76489::TSndSN76489() {
  Clock = 3579545;
  SetChannelMap(0);
}

void TSndSN76489::SetUp(TMusicState& State) {
  FirstWrite = false;
  for (std::uint8_t k = 0; k < 4; ++k) State.Current.Write(MapChannel(k)).PsgMix = k == 3 ? 1 : 0;
  for (std::uint8_t k = 0; k < 4; ++k) {
    const std::uint8_t ch = MapChannel(k);
    State.Current.Write(ch).PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
    if (State.VoiceBank) (k == 3 ? PresetNoise : PresetTone)(State, ch);
  }
}

void TSndSN76489::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  // The stereo byte routes channels to the speakers; it is no tone or volume byte.
  if (Addr == kStereoRegister) return;
  if (FirstWrite) SetUp(State);

  if (Data & 0x80) {
    LatchedChannel = (Data >> 5) & 3;
    ChannelState& r = State.Current.Write(MapChannel(LatchedChannel));
    if (Data & 0x10) {
      r.Volume = AttenuationToVolume(Data & 0x0F);
      if (r.Volume == 0) r.Retrigger = 1;
      if (DrumSlot >= 0 && LatchedChannel == 3) {
        const bool wasAudible = NoiseAttenuation != 15;
        NoiseAttenuation = Data & 0x0F;
        NoiseDrum(State, wasAudible ? 0 : kHitFromSilence);
      }
    } else {
      // Low period bits only; the pitch follows with the data byte.
      Period[LatchedChannel] = Data & 0x0F;
      if (DrumSlot >= 0 && LatchedChannel == 3) NoiseDrum(State, kHitAgain);
    }
    return;
  }
  // High bits are ORed in, never cleared: a second data byte adds to the first.
  std::uint16_t& period = Period[LatchedChannel];
  period = std::uint16_t(period | (Data & 0x3F) << 4);
  ChannelState& r = State.Current.Write(MapChannel(LatchedChannel));
  const double hz = period == 0 ? 0.0 : Clock / 32 / period;
  Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSndSN76489::NoiseDrum(TMusicState& State, std::uint8_t strike) {
  const bool audible = NoiseAttenuation != 15;
  if (State.Drums[std::size_t(DrumSlot)].Sounding != (audible ? 1 : 0))
    State.WriteDrum(DrumSlot).Sounding = audible ? 1 : 0;
  if (!audible || strike == 0) return;
  TDrumSlot& slot = State.WriteDrum(DrumSlot);
  // Shift period in clocks / 32: N/512, N/1024, N/2048, or tone channel 3's period
  // (0 counts as 1024, as on the chip).
  static constexpr unsigned kRatePeriod[3] = {16, 32, 64};
  const unsigned rate = Period[3] & 3;
  const unsigned period = rate < 3 ? kRatePeriod[rate] : (Period[2] & 0x3FF) == 0 ? 1024 : Period[2] & 0x3FF;
  const TNoiseKeys keys = DcsgNoiseKeys((Period[3] & 4) != 0, period);
  slot.Strike(strike);
  slot.Key = keys.Short;
  slot.LongKey = keys.Long;
  slot.Velocity = AttenuationToVolume(NoiseAttenuation);
}

}  // namespace orvelant
