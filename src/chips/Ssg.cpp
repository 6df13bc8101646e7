#include "chips/Ssg.hpp"

#include "chips/Percussion.hpp"

namespace orvelant {

void TSsg::Write(TSndDevice& device, TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  if (addr <= 5) {
    const unsigned k = addr >> 1;
    if (addr & 1)
      Period[k] = std::uint16_t((Period[k] & 0xFF) | (data & 0x0F) << 8);
    else
      Period[k] = std::uint16_t((Period[k] & 0xFF00) | data);
    ChannelState& r = State.Current.Write(Channel(device, k));
    r.PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
    Pitch(device, r, k);
  } else if (addr == 6) {
    NoisePeriod = data;
  } else if (addr == 7) {
    bool sounded[3];
    for (unsigned k = 0; k < 3; ++k) sounded[k] = Sounds(k);
    const bool wasNoiseOnly[3] = {NoiseOnly(0), NoiseOnly(1), NoiseOnly(2)};
    for (unsigned k = 0; k < 3; ++k) Mixer[k] = std::uint16_t(((data >> k) & 1) + 2 * ((data >> (k + 3)) & 1));
    MixerWritten = true;
    for (unsigned k = 0; k < 3; ++k) {
      const std::uint8_t ch = Channel(device, k);
      if (Traits.MixerMarksVoice) State.Current.Write(ch).ProgramPending = 1;
      if (const int mix = TSndDevice::PsgMixer(State, ch, Mixer[k]); mix >= 0) Mix[k] = std::uint8_t(mix);
      if (DrumSlot < 0) continue;
      // A noise-only channel is percussion alone; back to tone, its pitch returns.
      if (NoiseOnly(k) != wasNoiseOnly[k]) Pitch(device, State.Current.Write(ch), k);
      NoiseDrum(State, k, sounded[k] ? 0 : kHitFromSilence);
    }
  } else if (addr >= 8 && addr <= 10) {
    TSndDevice::PsgLevel(State, Channel(device, addr - 8u), data);
    if (DrumSlot >= 0) {
      const unsigned k = addr - 8u;
      const bool sounded = Sounds(k);
      Level[k] = data & 0x1F;
      NoiseDrum(State, k, sounded ? 0 : kHitFromSilence);
    }
  } else if (addr == 13 && DrumSlot >= 0) {
    // A shape write restarts the envelope: a new hit on the channels that follow it.
    for (unsigned k = 0; k < 3; ++k) NoiseDrum(State, k, (Level[k] & 0x10) != 0 ? kHitAgain : 0);
  }
}

void TSsg::Pitch(TSndDevice& device, ChannelState& r, unsigned k) const {
  const double hz = Period[k] == 0 || NoiseOnly(k) ? 0.0 : device.Clock / Traits.ClockDivider / Period[k] / 32;
  device.Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSsg::NoiseDrum(TMusicState& State, unsigned k, std::uint8_t strike) const {
  const int n = DrumSlot + int(k);
  const bool sounds = Sounds(k);
  if (State.Drums[std::size_t(n)].Sounding != (sounds ? 1 : 0)) State.WriteDrum(n).Sounding = sounds ? 1 : 0;
  if (!sounds || strike == 0) return;
  TDrumSlot& slot = State.WriteDrum(n);
  const TNoiseKeys keys = SsgNoiseKeys(NoisePeriod & 0x1F);
  slot.Strike(strike);
  slot.Key = keys.Short;
  slot.LongKey = keys.Long;
  slot.Velocity = (Level[k] & 0x10) ? 96 : TSndDevice::AttenuationToVolume(std::uint8_t(15 - (Level[k] & 15)));
}

}  // namespace orvelant
