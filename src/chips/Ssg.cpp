/*
 * Latches the SSG registers of three channels and derives pitch and noise drums from them. Hz
 * computes a frequency from the latches, Pitch stores it in the channel's record, and NoiseDrum
 * updates a drum slot when slots are attached. Mixer and level writes act on what changed, so the
 * old state is taken before the latch is overwritten.
 */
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
    State.Current.Write(Channel(device, k)).PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
    Pitch(device, State, k);
  } else if (addr == 6) {
    NoisePeriod = data;
  } else if (addr == 11 || addr == 12) {
    EnvelopePeriod = addr == 11 ? std::uint16_t((EnvelopePeriod & 0xFF00) | data)
                                : std::uint16_t((EnvelopePeriod & 0xFF) | data << 8);
    for (unsigned k = 0; k < 3; ++k)
      if (Mixer[k] == 3) Pitch(device, State, k);
  } else if (addr == 7) {
    bool sounded[3];
    for (unsigned k = 0; k < 3; ++k) sounded[k] = Sounds(k);
    const bool wasNoiseOnly[3] = {NoiseOnly(0), NoiseOnly(1), NoiseOnly(2)};
    bool toneWas[3];
    // Until the first mixer write the tone counts as on, so this must be read before MixerWritten
    // is set.
    for (unsigned k = 0; k < 3; ++k) toneWas[k] = !MixerWritten || (Mixer[k] & 1) == 0;
    // Set bits mean off: 1 is tone off, 2 noise off. Data 0x3E gives channel 0 the value 2 (tone
    // alone) and channel 1 the value 3 (neither).
    for (unsigned k = 0; k < 3; ++k) Mixer[k] = std::uint16_t(((data >> k) & 1) + 2 * ((data >> (k + 3)) & 1));
    MixerWritten = true;
    for (unsigned k = 0; k < 3; ++k) {
      const std::uint8_t ch = Channel(device, k);
      if (Traits.MixerMarksVoice) State.Current.Write(ch).ProgramPending = 1;
      if (const int mix = TSndDevice::PsgMixer(State, ch, Mixer[k]); mix >= 0) Mix[k] = std::uint8_t(mix);
      // Tone off: no pitch, or the envelope's; back to tone, its pitch returns.
      if (NoiseOnly(k) != wasNoiseOnly[k] || (!State.VoiceBank && toneWas[k] != ((Mixer[k] & 1) == 0)) ||
          (!State.VoiceBank && Mixer[k] == 3))
        Pitch(device, State, k);
      if (DrumSlot < 0) continue;
      NoiseDrum(State, k, sounded[k] ? 0 : kHitFromSilence);
    }
  } else if (addr >= 8 && addr <= 10) {
    const unsigned k = addr - 8u;
    TSndDevice::PsgLevel(State, Channel(device, k), data);
    const bool sounded = Sounds(k);
    const bool envelope = (Level[k] & 0x10) != 0;
    Level[k] = data & 0x1F;
    // With tone and noise both off, level bit 4 decides whether the envelope can be heard as a
    // pitch.
    if (Mixer[k] == 3 && envelope != ((Level[k] & 0x10) != 0)) Pitch(device, State, k);
    if (DrumSlot >= 0) NoiseDrum(State, k, sounded ? 0 : kHitFromSilence);
  } else if (addr == 13) {
    EnvelopeShape = data & 0x0F;
    for (unsigned k = 0; k < 3; ++k)
      if (Mixer[k] == 3) Pitch(device, State, k);
    // A shape write restarts the envelope: a new hit on the channels that follow it.
    if (DrumSlot >= 0)
      for (unsigned k = 0; k < 3; ++k) NoiseDrum(State, k, (Level[k] & 0x10) != 0 ? kHitAgain : 0);
  }
}

double TSsg::Hz(const TSndDevice& device, unsigned k, bool voiceBank) const {
  const double toneClock = device.Clock / Traits.ClockDivider / 32;
  if (NoiseOnly(k)) return 0.0;
  // Clock 3579545 with divider 2 makes toneClock about 55930, so period 127 sounds near 440 Hz.
  // Period 0 gives no pitch instead of a division by zero.
  if (!MixerWritten || (Mixer[k] & 1) == 0 || voiceBank) return Period[k] == 0 ? 0.0 : toneClock / Period[k];
  if (Mixer[k] == 1 || (Level[k] & 0x10) == 0 || EnvelopePeriod == 0) return 0.0;
  // Tone and noise off in envelope mode: the repeating shapes are a wave of their own.
  switch (EnvelopeShape) {
    case 0x08:
    case 0x0C:
      // These shapes repeat a single ramp: envelope period 8 at the same clock gives about 437 Hz.
      // The next two go up and down, so their cycle is twice as long, about 218 Hz.
      return toneClock / EnvelopePeriod / 16;
    case 0x0A:
    case 0x0E:
      return toneClock / EnvelopePeriod / 32;
    default:
      return 0.0;
  }
}

void TSsg::Pitch(TSndDevice& device, TMusicState& State, unsigned k) const {
  ChannelState& r = State.Current.Write(Channel(device, k));
  device.Notes.Lookup(r.Note, r.PitchFine, Hz(device, k, State.VoiceBank));
  if (r.Note == 0) r.Retrigger = 1;
}

void TSsg::NoiseDrum(TMusicState& State, unsigned k, std::uint8_t strike) const {
  const int n = DrumSlot + int(k);
  const bool sounds = Sounds(k);
  // WriteDrum is called only when Sounding changes or a hit follows; strike 0 updates Sounding and
  // nothing else.
  if (State.Drums[std::size_t(n)].Sounding != (sounds ? 1 : 0)) State.WriteDrum(n).Sounding = sounds ? 1 : 0;
  if (!sounds || strike == 0) return;
  TDrumSlot& slot = State.WriteDrum(n);
  const TNoiseKeys keys = SsgNoiseKeys(NoisePeriod & 0x1F);
  slot.Strike(strike);
  slot.Key = keys.Short;
  slot.LongKey = keys.Long;
  // In envelope mode the low level bits set no volume, so a fixed 96 is used; otherwise level 12
  // becomes attenuation 3.
  slot.Velocity = (Level[k] & 0x10) ? 96 : TSndDevice::AttenuationToVolume(std::uint8_t(15 - (Level[k] & 15)));
}

}  // namespace orvelant
