#include "orvelant/sound/SndAY38910.hpp"

const TSndModelClass TSndAY38910::Class{"TSndAY38910", &CreateModel<TSndAY38910>};
const TSndModelClass TSndYM2149::Class{"TSndYM2149", &CreateModel<TSndYM2149>};

TSndAY38910::TSndAY38910() {
  Clock = 3579545;
  SetChannelMap(0);
}

void TSndAY38910::WriteRegister(TStateConv& Conv, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (Port != 0) return;
  if (Addr <= 5) {
    const unsigned k = Addr >> 1;
    if (Addr & 1)
      Period[k] = std::uint16_t((Period[k] & 0xFF) | (Data & 0x0F) << 8);
    else
      Period[k] = std::uint16_t((Period[k] & 0xFF00) | Data);
    TonePitch(Conv, k);
  } else if (Addr == 6) {
    NoisePeriod = Data;
  } else if (Addr == 7) {
    for (unsigned k = 0; k < 3; ++k) Mixer[k] = std::uint16_t(((Data >> k) & 1) + 2 * ((Data >> (k + 3)) & 1));
    for (unsigned k = 0; k < 3; ++k) MixerRule(Conv, k);
  } else if (Addr <= 10) {
    Level(Conv, Addr - 8u, Data);
  }
}

void TSndAY38910::TonePitch(TStateConv& Conv, unsigned k) {
  ChannelState& r = Conv.Current[MapChannel(std::uint8_t(k))];
  if (!Conv.VoiceBank) r.PsgChannel = 1;
  // Tone frequency from the logged clock: clock / period / 32.
  const double hz = Period[k] == 0 ? 0.0 : Clock / Period[k] / 32;
  FreqToNote(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSndAY38910::MixerRule(TStateConv& Conv, unsigned k) {
  const std::uint8_t ch = MapChannel(std::uint8_t(k));
  ChannelState& r = Conv.Current[ch];
  if (Mixer[k] == 3) {
    // Tone and noise off: only a restrike; note, level and voice stay.
    r.Retrigger = 1;
    return;
  }
  // Mixer state 0 tone+noise, 1 noise only, 2 tone only -> mix 2, 1, 0.
  static constexpr std::uint8_t kMixOfMixer[3] = {2, 1, 0};
  const std::uint8_t mix = kMixOfMixer[Mixer[k]];
  Mix[k] = mix;
  if (r.PsgMix != mix) r.Retrigger = 1;
  r.PsgMix = mix;
  if (mix == 2)
    PresetToneNoise(Conv, ch);
  else if (mix == 1)
    PresetNoise(Conv, ch);
  else
    PresetTone(Conv, ch);
}

void TSndAY38910::Level(TStateConv& Conv, unsigned k, std::uint8_t data) {
  ChannelState& r = Conv.Current[MapChannel(std::uint8_t(k))];
  if (!Conv.VoiceBank) r.PsgChannel = 1;
  r.Volume = (data & 0x10) ? 96 : AttenuationToVolume(std::uint8_t(15 - (data & 15)));
  if (r.Volume == 0) r.Retrigger = 1;
}
