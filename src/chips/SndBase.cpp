#include "chips/SndBase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace orvelant {

const TSndModelClass TSndNothing::Class{"TSndNothing", &CreateModel<TSndNothing>};

// Rows: TChannelLayout.
const std::uint8_t ChannelMapTable[kLayoutCount][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {10, 11, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {13, 14, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {0, 1, 2, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {3, 4, 5, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {6, 7, 8, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 16, 16, 16, 16, 16},
    {10, 11, 12, 13, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {3, 4, 5, 6, 7, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
};

// The pitch rounding is that of the x87 extended format.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must have a 64-bit mantissa");

void FreqToNote(std::uint8_t& Note, std::uint8_t& PitchFine, double Hz) {
  // a: pitch in 1/32 semitone above MIDI note 0 (note 69 = 440 Hz), rounded half to even.
  // Double precision is within 1e-11 of the extended result, so it gives the same rounding
  // unless the pitch lies that close to a half step of 1/32; only then is log2l needed.
  long double a = 0;
  if (Hz > 0) {
    const double v = (std::log2(Hz / 440.0) * 12.0 + 69.0) * 32.0;
    const double r = std::floor(v + 0.5);
    if (std::isfinite(v) && std::fabs(v - r) < 0.5 - 1e-9)
      a = r;
    else
      a = std::nearbyint((std::log2((long double)Hz / 440.0L) * 12.0L + 69.0L) * 32.0L);
  }
  if (a <= 0 || a >= 4096) {
    Note = 0;
    PitchFine = 32;
  } else {
    const auto ai = static_cast<std::int32_t>(a);
    Note = std::uint8_t(ai / 32);
    PitchFine = std::uint8_t(ai % 32 + 32);
  }
  if (PitchFine >= 48 && Note < 127) {
    ++Note;
    PitchFine = std::uint8_t(PitchFine - 32);
  }
}

namespace {

// A level curve for every byte input, computed once (the curves take a power of ten).
template <class Curve>
std::array<std::uint8_t, 256> Tabulate(Curve curve) {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[std::size_t(i)] = curve(i);
  return t;
}

}  // namespace

// Volume of every attenuation byte, tabulated once (the curves take a power of ten).
// 0.75 dB per step of a 7-bit attenuation.
const std::array<std::uint8_t, 256> TSndDevice::TotalLevelVolume =
    Tabulate([](int a) { return std::uint8_t(std::trunc(127.0 * std::pow(10.0, a * (-3.0 / 220.0)))); });
// 6-bit rhythm level, 0 silent.
const std::array<std::uint8_t, 256> TSndDevice::RhythmLevelVolume = Tabulate([](int l) {
  return l == 0 ? std::uint8_t(0) : std::uint8_t(std::trunc(127.0 * std::pow(10.0, (l + 1) * (-3.75) / 64.0 / 40.0)));
});
// 2 dB per step of a 4-bit attenuation; the quietest steps fall silent.
const std::array<std::uint8_t, 256> TSndDevice::AttenuationVolume = Tabulate([](int a) {
  const auto t = std::uint8_t(std::trunc(127.0 * std::pow(10.0, (8 * a + 7) * (-0.00625))));
  return t < 24 ? std::uint8_t(0) : t;
});

namespace {

struct PresetOperator {
  std::uint8_t AttackRate, DecayRate, SustainRate, ReleaseRate, SustainLevel, TotalLevel, KeyScale, Multiple, Detune,
      VibratoEnable, Waveform;
};

// Operator settings of the tone-generator presets.
constexpr PresetOperator kToneModulator{31, 0, 0, 0, 0, 127, 0, 1, 0, 1, 9};
constexpr PresetOperator kToneCarrier{31, 5, 0, 31, 0, 8, 0, 1, 0, 1, 6};
constexpr PresetOperator kNoiseModulator{31, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
constexpr PresetOperator kNoiseCarrier{31, 0, 0, 31, 0, 8, 0, 1, 0, 0, 0};

void Apply(TOperatorState& op, const PresetOperator& p) {
  op.AttackRate = p.AttackRate;
  op.DecayRate = p.DecayRate;
  op.SustainRate = p.SustainRate;
  op.ReleaseRate = p.ReleaseRate;
  op.SustainLevel = p.SustainLevel;
  op.TotalLevel = p.TotalLevel;
  op.KeyScale = p.KeyScale;
  op.Multiple = p.Multiple;
  op.Detune = p.Detune;
  op.VibratoEnable = p.VibratoEnable;
  op.Waveform = p.Waveform;
}

// A preset voice: connection, feedback and the operators it sets (the rest stay).
struct PresetVoice {
  std::uint8_t Algorithm, Feedback;
  const PresetOperator* Operators[4];
};

constexpr PresetVoice kTone{kTwoOperator, 0, {&kToneModulator, &kToneCarrier, nullptr, nullptr}};
constexpr PresetVoice kNoise{kTwoOperator, 7, {&kNoiseModulator, &kNoiseCarrier, nullptr, nullptr}};
// Noise into operator 2, tone into operator 4.
constexpr PresetVoice kToneNoise{4, 7, {&kNoiseModulator, &kNoiseCarrier, &kToneModulator, &kToneCarrier}};

void ApplyPreset(TMusicState& State, std::uint8_t midiChannel, const PresetVoice& p) {
  ChannelState& r = State.Current.Write(midiChannel);
  r.Algorithm = p.Algorithm;
  r.Feedback = p.Feedback;
  for (unsigned k = 0; k < 4; ++k)
    if (p.Operators[k]) Apply(r.Operator[k], *p.Operators[k]);
}

}  // namespace

void TSndDevice::PresetTone(TMusicState& State, std::uint8_t midiChannel) { ApplyPreset(State, midiChannel, kTone); }

void TSndDevice::PresetNoise(TMusicState& State, std::uint8_t midiChannel) { ApplyPreset(State, midiChannel, kNoise); }

void TSndDevice::PresetToneNoise(TMusicState& State, std::uint8_t midiChannel) {
  ApplyPreset(State, midiChannel, kToneNoise);
}

int TSndDevice::PsgMixer(TMusicState& State, std::uint8_t midiChannel, unsigned mode) {
  ChannelState& r = State.Current.Write(midiChannel);
  if (mode >= 3) {
    r.Retrigger = 1;  // note, level and voice stay: it sounds on while both are set
    return -1;
  }
  // Mode 0 tone and noise, 1 noise only, 2 tone only -> mix 2, 1, 0.
  static constexpr std::uint8_t kMixOfMode[3] = {2, 1, 0};
  const std::uint8_t mix = kMixOfMode[mode];
  if (r.PsgMix != mix) r.Retrigger = 1;
  r.PsgMix = mix;
  if (mix == 2)
    PresetToneNoise(State, midiChannel);
  else if (mix == 1)
    PresetNoise(State, midiChannel);
  else
    PresetTone(State, midiChannel);
  return mix;
}

void TSndDevice::PsgLevel(TMusicState& State, std::uint8_t midiChannel, std::uint8_t data) {
  ChannelState& r = State.Current.Write(midiChannel);
  r.PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
  r.Volume = (data & 0x10) ? 96 : AttenuationToVolume(std::uint8_t(15 - (data & 15)));
  if (r.Volume == 0) r.Retrigger = 1;
}

TSndDevice& TSndDeviceList::Add(const TSndModelClass& modelClass) {
  auto model = modelClass.Create();
  model->ModelClass = &modelClass;
  Items.push_back(std::move(model));
  return *Items.back();
}

void TSndDeviceList::IndexError(int index) {
  throw TListIndexError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace orvelant
