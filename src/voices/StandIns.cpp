#include "voices/StandIns.hpp"

#include <algorithm>

#include "voices/BankBytes.hpp"

namespace orvelant {

namespace {

// A two-operator patch in OPL units (levels in 0.75 dB steps 0-63, rates 0-15): a
// modulator into a carrier. The WOPN form is the same patch through the two-operator rule
// of FourOperatorVoice.
struct TSketch {
  const char* Name;
  std::uint8_t Feedback;     // the modulator's self-feedback; 6-7 turn it into noise
  std::uint8_t ModMultiple;  // with the carrier's multiple sets which partials sound
  std::uint8_t ModLevel;     // attenuation of the modulator: less is brighter
  std::uint8_t ModDecay;     // 0: the brightness holds
  std::uint8_t CarMultiple;
  std::uint8_t CarLevel;
  std::uint8_t CarDecay;  // 0: the note holds (a tone generator), else a drum's fall
  std::uint8_t Note;      // the fixed note of a drum
};

// Tone generators hold their level while keyed and stop at once. The carrier sounds the
// note itself (multiple 1), so the pitch is the tone generator's.
// Square: a modulator at twice the carrier's frequency gives sidebands at 1, 3, 5... times
// the note, the odd harmonics of a square wave; at level 34 harmonics 3 and 5 sound at
// 0.3 and 0.2 of the fundamental on both the OPN2 and the OPL3 (a square: 0.33, 0.2).
constexpr TSketch kSquare{"PSG square", 0, 2, 34, 0, 1, 0, 0, 0};
// Noise: full self-feedback makes the modulator's output chaotic; it smears the carrier
// into a hiss centred on the note.
constexpr TSketch kNoise{"PSG noise", 7, 1, 0, 0, 1, 0, 0, 0};

enum TDrumKind : std::uint8_t {
  Kick,
  Snare,
  SideStick,
  Clap,
  Tom,
  ClosedHat,
  OpenHat,
  Crash,
  Ride,
  Tambourine,
  Cowbell,
  Other
};

// Drums fall to silence (sustain level 15) at their decay rate and keep falling at the same
// rate after the key-off, which comes one tick after the hit for the rhythm parts.
constexpr TSketch kDrums[] = {
    {"kick", 0, 1, 14, 12, 1, 0, 8, 33},            // a hard FM click falling into a low sine
    {"snare", 7, 6, 0, 0, 1, 0, 9, 62},             // noise around the body's pitch
    {"side stick", 5, 5, 10, 11, 1, 0, 11, 72},     // a short, bright knock
    {"clap", 7, 9, 4, 0, 1, 0, 10, 64},             // a short burst of noise
    {"tom", 0, 1, 28, 10, 1, 0, 8, 48},             // a sine with a soft attack click
    {"closed hi-hat", 7, 15, 0, 0, 10, 0, 11, 72},  // high noise (carrier x10), short
    {"open hi-hat", 7, 15, 0, 0, 10, 0, 8, 72},     // the same, ringing
    {"crash", 7, 15, 0, 0, 8, 0, 6, 72},            // high noise, long
    {"ride", 6, 13, 8, 0, 7, 0, 7, 72},             // metallic partials, long
    {"tambourine", 7, 15, 2, 0, 12, 0, 9, 74},      // very high noise
    {"cowbell", 0, 5, 22, 9, 2, 0, 9, 67},          // ratio 5:2, partials 2, 3, 7, 8...: a clank
    {"percussion", 7, 8, 4, 0, 2, 0, 10, 69},       // any other key: a short noise
};

// General MIDI keys 35-59: the kind of drum and its note (0: the kind's own).
struct TDrumKey {
  TDrumKind Kind;
  std::uint8_t Note;
};
constexpr std::uint8_t kFirstDrumKey = 35;
constexpr TDrumKey kDrumKeys[] = {
    {Kick, 31},  {Kick, 0},    {SideStick, 0}, {Snare, 0}, {Clap, 0},        // 35-39
    {Snare, 64}, {Tom, 43},    {ClosedHat, 0}, {Tom, 46},  {ClosedHat, 74},  // 40-44
    {Tom, 48},   {OpenHat, 0}, {Tom, 52},      {Tom, 55},  {Crash, 0},       // 45-49
    {Tom, 58},   {Ride, 0},    {Crash, 70},    {Ride, 76}, {Tambourine, 0},  // 50-54
    {Crash, 76}, {Cowbell, 0}, {Crash, 74},    {Other, 0}, {Ride, 70},       // 55-59
};
static_assert(std::size(kDrumKeys) == 25);

TVoiceOperator SketchOperator(std::uint8_t multiple, std::uint8_t level, std::uint8_t decay) {
  TVoiceOperator op;
  op.AttackRate = 15;
  op.DecayRate = decay;
  op.SustainLevel = decay != 0 ? 15 : 0;
  op.ReleaseRate = decay != 0 ? decay : 15;
  op.EnvelopeType = decay != 0 ? 0 : 1;  // percussive: falls on after the decay
  op.Multiple = multiple;
  op.TotalLevel = level;
  return op;
}

// The sketch as an OPL two-operator voice.
TVoice OplSketch(const TSketch& s) {
  TVoice v;
  v.Chip = TVoiceChip::YMF262;
  v.Algorithm = kTwoOperator;
  v.Feedback = s.Feedback;
  v.Operator[0] = SketchOperator(s.ModMultiple, s.ModLevel, s.ModDecay);
  v.Operator[1] = SketchOperator(s.CarMultiple, s.CarLevel, s.CarDecay);
  return v;
}

TVoice SketchVoice(const TSketch& s, bool opl) {
  const TVoice v = OplSketch(s);
  return opl ? v : FourOperatorVoice(v);
}

// Tone and noise: the noise patch into one carrier, the square into the other, each 2.25 dB
// down (OPN algorithm 4; OPL four operators 1>2 + 3>4).
TVoice ToneAndNoise(bool opl) {
  TSketch noise = kNoise, square = kSquare;
  noise.CarLevel = square.CarLevel = 3;
  const TVoice n = SketchVoice(noise, opl), t = SketchVoice(square, opl);
  TVoice v = n;
  v.Algorithm = opl ? std::uint8_t(kOplFourOperator + 2) : 4;
  v.Operator[2] = t.Operator[0];
  v.Operator[3] = t.Operator[1];
  return v;
}

TBankEntry PsgEntry(TPsgSound sound, bool opl, std::string name) {
  TBankEntry e;
  e.Voice = sound == TPsgSound::ToneAndNoise ? ToneAndNoise(opl)
                                             : SketchVoice(sound == TPsgSound::Noise ? kNoise : kSquare, opl);
  e.Name = std::move(name);
  return e;
}

}  // namespace

TPsgSound SoundOfProgram(std::size_t program) {
  return program == 76 ? TPsgSound::Noise : program == 77 ? TPsgSound::ToneAndNoise : TPsgSound::Tone;
}

TPsgSound SoundOfPreset(const TVoice& v) {
  return v.Algorithm == 4 ? TPsgSound::ToneAndNoise : v.Feedback == 7 ? TPsgSound::Noise : TPsgSound::Tone;
}

const char* PsgSoundName(TPsgSound sound) {
  return sound == TPsgSound::Noise ? kNoise.Name : sound == TPsgSound::Tone ? kSquare.Name : "PSG tone+noise";
}

TBankEntries MelodicEntries(const TVoiceSet& set, bool opl) {
  TBankEntries entries;
  const std::size_t count = std::min<std::size_t>(set.Voices.size(), entries.size());
  for (std::size_t n = 0; n < count; ++n) {
    const TVoice& v = set.Voices[n];
    std::string name = VoiceName(set.SongName, int(n), kBankNameSize - 1);
    entries[n] = v.TonePreset ? PsgEntry(SoundOfPreset(v), opl, std::move(name)) : TBankEntry{v, std::move(name), 0};
  }
  for (std::size_t n = count; n < entries.size(); ++n)
    if (set.Programs[n]) {
      const TPsgSound sound = SoundOfProgram(n);
      entries[n] = PsgEntry(sound, opl, PsgSoundName(sound));
    }
  return entries;
}

TBankEntries PercussionEntries(const TVoiceSet& set, bool opl) {
  TBankEntries entries;
  for (std::size_t key = 0; key < entries.size(); ++key) {
    if (!set.DrumKeys[key]) continue;
    const bool known = key >= kFirstDrumKey && key < kFirstDrumKey + std::size(kDrumKeys);
    const TDrumKey k = known ? kDrumKeys[key - kFirstDrumKey] : TDrumKey{Other, 0};
    const TSketch& s = kDrums[k.Kind];
    entries[key] =
        TBankEntry{SketchVoice(s, opl), std::string(s.Name) + " " + std::to_string(key), k.Note != 0 ? k.Note : s.Note};
  }
  return entries;
}

}  // namespace orvelant
