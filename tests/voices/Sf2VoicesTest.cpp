// song.sf2 (--voices sf2): the chip emulators play the pitches they report and fall at
// the rates the envelopes assume; the font holds a preset for every program and drum key,
// zones that cover the keyboard, loops over whole periods; FluidSynth plays each voice at
// its note's pitch, and libInstPatch reads the file back.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "voices/ChipRender.hpp"
#include "voices/Sf2Voices.hpp"

namespace orvelant {
namespace {

// Frequency from the upward zero crossings (interpolated) between two points.
double Pitch(const std::vector<std::int16_t>& v, double rate, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t n = from + 1; n < to && n < v.size(); ++n)
    if (v[n - 1] < 0 && v[n] >= 0) {
      const double at = double(n - 1) + double(-v[n - 1]) / double(v[n] - v[n - 1]);
      if (crossings++ == 0) first = at;
      last = at;
    }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double Cents(double measured, double expected) { return 1200 * std::log2(measured / expected); }

double Rms(const std::vector<std::int16_t>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += double(v[n]) * v[n];
  return std::sqrt(sum / double(to - from));
}

// A four-operator voice whose fourth operator alone sounds (algorithm 7, the others
// silent): a sine at the base frequency.
TVoice OpnSine() {
  TVoice v;
  v.Chip = TVoiceChip::YM2612;
  v.Algorithm = 7;
  for (auto& op : v.Operator) {
    op.Multiple = 1;
    op.AttackRate = 31;
    op.ReleaseRate = 15;
    op.TotalLevel = 127;
  }
  v.Operator[3].TotalLevel = 0;
  return v;
}

// A sustained two-operator voice: multiples 1, the modulator at the level given.
TVoice TwoOperatorVoice(TVoiceChip chip, std::uint8_t releaseRate, std::uint8_t modulatorLevel) {
  TVoice v;
  v.Chip = chip;
  v.Algorithm = kTwoOperator;
  for (unsigned k = 0; k < 2; ++k) {
    v.Operator[k].Multiple = 1;
    v.Operator[k].AttackRate = 15;
    v.Operator[k].ReleaseRate = releaseRate;
    v.Operator[k].EnvelopeType = 1;
  }
  v.Operator[0].TotalLevel = modulatorLevel;
  return v;
}

// A two-operator OPL voice whose carrier alone sounds.
TVoice OplSine() { return TwoOperatorVoice(TVoiceChip::YMF262, 15, 63); }

TEST(ChipRender, Ym2612PlaysThePitchItReportsOnEachSide) {
  const TFmNote left{OpnSine(), OpnPitch(440), {}}, right{OpnSine(), OpnPitch(659.26), {}};
  const auto pcm = RenderOpnPair(left, &right, 22050);
  EXPECT_NEAR(Cents(Pitch(pcm[0], kRenderRate, 1000, 22050), left.Pitch.Hz), 0, 0.05);
  EXPECT_NEAR(Cents(Pitch(pcm[1], kRenderRate, 1000, 22050), right.Pitch.Hz), 0, 0.05);
  EXPECT_NEAR(Cents(left.Pitch.Hz, 440), 0, 1);
  // A full-level carrier alone peaks at half the 16-bit range.
  EXPECT_NEAR(Rms(pcm[0], 1000, 22050) * std::sqrt(2.0), 16384, 300);
}

TEST(ChipRender, Ym2612PitchesInEveryBlock) {
  for (const double hz : {27.5, 55.0, 110.0, 440.0, 1760.0, 4186.0}) {
    SCOPED_TRACE(hz);
    const TFmPitch p = OpnPitch(hz);
    EXPECT_LE(p.Fnum, 2047);
    EXPECT_NEAR(Cents(p.Hz, hz), 0, 2);
    const TFmNote note{OpnSine(), p, {}};
    const auto pcm = RenderOpnPair(note, nullptr, 22050);
    EXPECT_NEAR(Cents(Pitch(pcm[0], kRenderRate, 2000, 22050), p.Hz), 0, 0.1);
  }
}

TEST(ChipRender, Sn76489PlaysThePitchItReports) {
  for (const double hz : {55.0, 440.0, 3520.0}) {
    SCOPED_TRACE(hz);
    const TPsgNote note = PsgNote(TPsgSound::Tone, hz);
    EXPECT_GE(note.Period, 1);
    EXPECT_LE(note.Period, 1023);
    const auto pcm = RenderPsg(note, 22050);
    EXPECT_NEAR(Cents(Pitch(pcm, kRenderRate, 2000, 22050), note.ToneHz()), 0, 0.1);
    EXPECT_NEAR(Cents(note.ToneHz(), hz), 0, hz > 2000 ? 30 : 5);
  }
  // Noise sounds and has no period: far more crossings than the tone's.
  const auto noise = RenderPsg(PsgNote(TPsgSound::Noise, 262), 22050);
  EXPECT_GT(Rms(noise, 1000, 22050), 1000);
  EXPECT_GT(Pitch(noise, kRenderRate, 1000, 22050), 1000);
  const auto both = RenderPsg(PsgNote(TPsgSound::ToneAndNoise, 262), 22050);
  EXPECT_GT(Rms(both, 1000, 22050), 1000);
}

TEST(ChipRender, Opl3PlaysThePitchItReportsAndFourOperators) {
  const TFmNote note{OplSine(), OplPitch(440), {}};
  const auto pcm = RenderOpl(note, 24858);
  EXPECT_NEAR(Cents(Pitch(pcm, kRenderOplRate, 1000, 24858), note.Pitch.Hz), 0, 0.05);
  EXPECT_NEAR(Rms(pcm, 1000, 24858) * std::sqrt(2.0), 16384, 300);
  // Four operators added (1 + 2>3 + 4) in an OPL3-only waveform: it sounds.
  TVoice four = OplSine();
  four.Algorithm = kOplFourOperator + 3;
  for (auto& op : four.Operator) {
    op.Multiple = 1;
    op.AttackRate = 15;
    op.EnvelopeType = 1;
    op.TotalLevel = 20;
    op.Waveform = 5;
  }
  const auto loud = RenderOpl({four, OplPitch(220), {}}, 24858);
  EXPECT_GT(Rms(loud, 1000, 24858), 2000);
}

// Time for a carrier alone, not held, to fall 24 dB from its peak.
double SecondsToFall24Db(const std::vector<std::int16_t>& pcm, double rate) {
  const std::size_t block = std::size_t(rate / 100);
  std::vector<double> peaks;
  for (std::size_t b = 0; b + block <= pcm.size(); b += block) {
    int p = 0;
    for (std::size_t n = b; n < b + block; ++n) p = std::max(p, std::abs(int(pcm[n])));
    peaks.push_back(p);
  }
  const double top = *std::max_element(peaks.begin(), peaks.end());
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (peaks[i] < top * std::pow(10, -24.0 / 20)) return double(i) / 100;
  return 1e9;
}

// The SoundFont decay time (timecents for 100 dB) the measured 24 dB fall makes.
double DecayCentsOf(double seconds24) { return 1200 * std::log2(seconds24 * 100 / 24); }

TEST(Envelopes, DecayTimesMatchTheEmulators) {
  for (const int rate : {8, 11, 14}) {
    SCOPED_TRACE(rate);
    TVoice v = OpnSine();
    v.Operator[3].DecayRate = std::uint8_t(rate);
    v.Operator[3].SustainLevel = 15;
    const TFmNote note{v, OpnPitch(440), {}};
    const TSf2Envelope e = CarrierEnvelope(v, note.Pitch);
    const double seconds = std::exp2(e.Decay / 1200.0) * 24 / 100;
    const auto pcm = RenderOpnPair(note, nullptr, std::size_t(seconds * 1.6 * kRenderRate) + 4410);
    EXPECT_NEAR(DecayCentsOf(SecondsToFall24Db(pcm[0], kRenderRate)), e.Decay, 170);  // 10%
    EXPECT_EQ(e.Sustain, 450 * 2 + 30);                                               // SL 15: 93 dB
  }
  for (const int rate : {4, 6, 8}) {
    SCOPED_TRACE(rate);
    TVoice v = OplSine();
    v.Operator[1].DecayRate = std::uint8_t(rate);
    v.Operator[1].SustainLevel = 15;
    const TFmNote note{v, OplPitch(440), {}};
    const TSf2Envelope e = CarrierEnvelope(v, note.Pitch);
    const double seconds = std::exp2(e.Decay / 1200.0) * 24 / 100;
    const auto pcm = RenderOpl(note, std::size_t(seconds * 1.6 * kRenderOplRate) + 4971);
    EXPECT_NEAR(DecayCentsOf(SecondsToFall24Db(pcm, kRenderOplRate)), e.Decay, 170);
  }
}

TEST(Envelopes, AttackTimesMatchTheEmulators) {
  for (const int rate : {8, 10, 12}) {
    SCOPED_TRACE(rate);
    TVoice v = OpnSine();
    v.Operator[3].AttackRate = std::uint8_t(rate);
    const TFmNote note{v, OpnPitch(440), {}};
    const double seconds = std::exp2(CarrierEnvelope(v, note.Pitch).Attack / 1200.0);
    const auto pcm = RenderOpnPair(note, nullptr, std::size_t(seconds * 2 * kRenderRate) + 4410);
    // The chip reaches 90% of its level after 64 of the 73 steps of its attack.
    const double top = Rms(pcm[0], pcm[0].size() - 2205, pcm[0].size()) * std::sqrt(2.0);
    std::size_t n = 0;
    while (n < pcm[0].size() && std::abs(int(pcm[0][n])) < 0.9 * top) ++n;
    EXPECT_NEAR(double(n) / kRenderRate, seconds * 64 / 73, seconds * 0.15);
  }
}

TEST(Envelopes, AShapeNearTheChipsTwoFalls) {
  // An OPL percussive envelope: 9 dB in 1.3 s, then a fast fall: held, then the fast fall.
  TVoice v = OplSine();
  TVoiceOperator& c = v.Operator[1];
  c.EnvelopeType = 0;
  c.DecayRate = 2;
  c.SustainLevel = 3;
  c.ReleaseRate = 8;
  TSf2Envelope e = CarrierEnvelope(v, OplPitch(440));
  EXPECT_GT(e.Hold, 0);
  EXPECT_EQ(e.Sustain, 1000);
  // An OPN piano: a fast fall to 24 dB, then a slow one: the fast fall, then held.
  v = OpnSine();
  v.Operator[3].DecayRate = 18;
  v.Operator[3].SustainLevel = 8;
  v.Operator[3].SustainRate = 3;
  e = CarrierEnvelope(v, OpnPitch(440));
  EXPECT_EQ(e.Hold, -12000);
  EXPECT_EQ(e.Sustain, 240);
  // Held: no decay.
  e = CarrierEnvelope(OpnSine(), OpnPitch(440));
  EXPECT_EQ(e.Sustain, 0);
  EXPECT_EQ(e.Decay, -12000);
}

TEST(Envelopes, AfterAPlayedHeadTheChipsFallGoesOn) {
  // The OPN piano above (24 dB at DR 18, then SR 3): the sample holds the attack and what
  // the head plays; the zone holds for the head, then goes on from the level there.
  TVoice v = OpnSine();
  v.Operator[3].DecayRate = 18;
  v.Operator[3].SustainLevel = 8;
  v.Operator[3].SustainRate = 3;
  struct TCase {
    double Head;
    std::int16_t Hold;
    std::uint16_t Sustain;  // centibels below the level at the head
    std::int16_t Decay;
  };
  // 0.05 s: within the first fall (24 dB in 77 ms at A4), 8.4 dB of it left at its own
  // rate; 0.5 s: in the second fall, 100 dB in 61 s.
  for (const TCase& c : {TCase{0.05, -5186, 84, -1972}, TCase{0.5, -1200, 1000, 7130}}) {
    SCOPED_TRACE(c.Head);
    const TSf2Envelope e = CarrierEnvelope(v, OpnPitch(440), c.Head);
    EXPECT_EQ(e.Attack, -12000);
    EXPECT_EQ(e.Hold, c.Hold);
    EXPECT_EQ(e.Sustain, c.Sustain);
    EXPECT_EQ(e.Decay, c.Decay);
    EXPECT_EQ(e.Release, CarrierEnvelope(v, OpnPitch(440)).Release);
  }
  // A held voice holds after its head too.
  const TSf2Envelope held = CarrierEnvelope(OpnSine(), OpnPitch(440), 0.3);
  EXPECT_EQ(held.Hold, -2084);
  EXPECT_EQ(held.Sustain, 0);
  EXPECT_EQ(held.Decay, -12000);
}

TEST(LoopPoints, WholePeriodsWhereTheEndsMeet) {
  std::vector<std::int16_t> pcm;
  const double period = 100.25;
  for (int n = 0; n < 4000; ++n) pcm.push_back(std::int16_t(10000 * std::sin(2 * M_PI * n / period)));
  const std::uint32_t length = LoopPoints(pcm, 3990, period, 256, 1323);
  const double periods = length / period;
  EXPECT_NEAR(periods, std::round(periods), 0.01);
  EXPECT_GE(length, 256u);
  EXPECT_LE(length, 1323u);
  EXPECT_NEAR(pcm[3990 - length], pcm[3990], 200);
}

// An algorithm-4 voice whose modulator (level 20, 15 dB down) falls on at SR 6, 5 dB a
// second: its timbre changes for seconds.
TVoice FadingModulator() {
  TVoice v = OpnSine();
  v.Algorithm = 4;
  v.Operator[0].TotalLevel = 20;
  v.Operator[0].SustainRate = 6;
  v.Operator[1].TotalLevel = 0;
  v.Operator[3].TotalLevel = 127;
  return v;
}

TEST(Sf2Font, AVoiceWhoseTimbreChangesPlaysItsHeadAsTheChip) {
  TVoiceSet set;
  set.SongName = "heads";
  set.Voices = {FadingModulator(), OpnSine()};
  set.Octaves[0] = set.Octaves[1] = 1 << 5;
  set.TimbreSeconds[0] = set.TimbreSeconds[1] = 0.4f;
  const TSf2Font font = Sf2FontOf(set);
  ASSERT_EQ(font.Samples.size(), 2u);
  const TSf2Sample& fading = font.Samples[0];
  const TSf2Sample& sine = font.Samples[1];
  // Twice the time by which half the notes' sounding time has passed: 0.8 s played, then
  // the loop; the zone holds that long. The sine never changes: its short held sample.
  EXPECT_GT(fading.LoopStart, std::uint32_t(0.8 * kRenderRate));
  EXPECT_LT(fading.Pcm.size(), std::size_t(0.85 * kRenderRate));
  EXPECT_EQ(font.Presets[0].Zones[0].Envelope.Hold, -386);
  EXPECT_LT(sine.Pcm.size(), std::size_t(0.05 * kRenderRate));
  // The head is the chip's own note, point for point, not a held timbre: the modulator
  // fades, the sound with it.
  const TFmNote note{OpnVoice(FadingModulator()), OpnPitch(440 * std::exp2((66 - 69) / 12.0)), {}};
  const auto chip = RenderOpnPair(note, nullptr, fading.LoopStart);
  double diff = 0, energy = 0;
  for (std::size_t n = 0; n < std::size_t(0.8 * kRenderRate); ++n) {
    diff += std::pow(double(fading.Pcm[n]) - chip[0][n], 2);
    energy += std::pow(double(chip[0][n]), 2);
  }
  // (It sounds on the other output, keyed on a few clocks after the sine.)
  EXPECT_LT(diff, energy * 1e-2);
  // Its level every 0.1 s as the chip's, within 0.2 dB; and it changes as the modulator
  // fades (0.9 dB between 0.1 and 0.7 s), where a held timbre would not.
  for (std::size_t b = 0; b + 4410 <= std::size_t(0.8 * kRenderRate); b += 4410)
    EXPECT_NEAR(20 * std::log10(Rms(fading.Pcm, b, b + 4410) / Rms(chip[0], b, b + 4410)), 0, 0.2) << b;
  EXPECT_GT(20 * std::log10(Rms(fading.Pcm, 30870, 35280) / Rms(fading.Pcm, 4410, 8820)), 0.5);
}

TEST(Sf2Font, AYm2612HeadLastsAtMostTwoSeconds) {
  // Notes whose sounding time is half past 2 s would want 4 s played; the YM2612's head
  // stops at 2 s, the loop after it.
  TVoiceSet set;
  set.SongName = "long";
  set.Voices = {FadingModulator()};
  set.Octaves[0] = 1 << 5;
  set.TimbreSeconds[0] = 2.0f;
  const TSf2Font font = Sf2FontOf(set);
  ASSERT_EQ(font.Samples.size(), 1u);
  EXPECT_GT(font.Samples[0].LoopStart, std::uint32_t(1.9 * kRenderRate));
  EXPECT_LT(font.Samples[0].Pcm.size(), std::size_t(2.1 * kRenderRate));
}

TEST(Sf2Font, PlayedHeadsKeepWithinTheEmulatorsBudget) {
  // Programs whose timbre changes, in four octaves each, their notes' sounding time half
  // past 0.3 s: each wants 0.6 s played. Two programs' heads fit five seconds of YM2612
  // sound cut a little; ten programs' do not even at 0.3 s (where the held timbre is
  // taken), so some of them play 0.3 s and the rest are held.
  struct TCase {
    std::size_t Programs, PlayedAtLeast, PlayedAtMost;
  };
  for (const TCase& c : {TCase{2, 8, 8}, TCase{10, 10, 14}}) {
    SCOPED_TRACE(c.Programs);
    TVoiceSet set;
    set.SongName = "budget";
    set.Voices.assign(c.Programs, FadingModulator());
    for (std::size_t p = 0; p < c.Programs; ++p) {
      set.Octaves[p] = 0b1111 << 3;
      set.TimbreSeconds[p] = 0.3f;
    }
    const TSf2Font font = Sf2FontOf(set);
    double seconds = 0;
    std::size_t played = 0;
    for (const TSf2Sample& s : font.Samples) {
      seconds += double(s.Pcm.size()) / s.Rate;
      if (s.Pcm.size() < std::size_t(0.1 * s.Rate)) continue;
      ++played;
      EXPECT_GE(s.LoopStart, std::uint32_t(0.3 * s.Rate));
      EXPECT_LE(s.LoopStart, std::uint32_t(0.64 * s.Rate));
    }
    EXPECT_EQ(font.Samples.size(), 4 * c.Programs);
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 5.1);
    EXPECT_GE(played, c.PlayedAtLeast);
    EXPECT_LE(played, c.PlayedAtMost);
  }
}

TEST(Sf2Font, HeldSamplesPastTheBudgetShareTheNearestOctave) {
  // Three programs whose timbre changes, each in octaves 0-9: 30 held samples of about
  // 0.2 s. Within the budget each zone has its own sample; past a budget lowered to 1 s
  // each program keeps its middle octave (5) and as many others as fit, nearest first,
  // and every zone plays the nearest kept sample of its own program.
  TVoiceSet set;
  set.SongName = "held";
  set.Voices.assign(3, FadingModulator());
  for (std::size_t p = 0; p < 3; ++p) {
    set.Octaves[p] = 0x3FF;
    set.TimbreSeconds[p] = 0.3f;
  }
  const auto seconds = [](const TSf2Font& font) {
    double sum = 0;
    for (const TSf2Sample& s : font.Samples) sum += double(s.Pcm.size()) / s.Rate;
    return sum;
  };
  const TSf2Font whole = Sf2FontOf(set);
  EXPECT_EQ(whole.Samples.size(), 30u);
  EXPECT_GT(seconds(whole), 3.0);  // 30 x at least 0.1 s: over the lowered budget

  const TSf2Font font = Sf2FontOf(set, 1.0);
  EXPECT_LT(font.Samples.size(), 30u);
  EXPECT_LE(seconds(font), 1.0 + 3 * 0.05);  // the budget, and a cheap middle octave per program at most
  // "held 1 o5": the program's name, then the octave.
  const auto split = [](const std::string& name) {
    const auto at = name.rfind(" o");
    return std::make_pair(name.substr(0, at), std::stoi(name.substr(at + 2)));
  };
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const TSf2Preset& preset = font.Presets[p];
    ASSERT_EQ(preset.Zones.size(), 10u);  // the key ranges stay
    std::vector<int> kept;
    std::string program;
    for (const TSf2Zone& z : preset.Zones) {
      ASSERT_LT(z.Sample, font.Samples.size());
      const auto [name, octave] = split(font.Samples[z.Sample].Name);
      if (program.empty()) program = name;
      EXPECT_EQ(name, program);  // a sample of its own program
      if (std::find(kept.begin(), kept.end(), octave) == kept.end()) kept.push_back(octave);
    }
    EXPECT_NE(std::find(kept.begin(), kept.end(), 5), kept.end());  // the middle octave
    for (std::size_t j = 0; j < 10; ++j) {
      const int octave = split(font.Samples[preset.Zones[j].Sample].Name).second;
      for (const int k : kept)  // none kept is nearer; of two as near, the lower
        EXPECT_TRUE(std::abs(k - int(j)) > std::abs(octave - int(j)) ||
                    (std::abs(k - int(j)) == std::abs(octave - int(j)) && k >= octave))
            << "zone " << j << " plays o" << octave << ", o" << k << " is kept";
    }
  }
}

// A song's voices: a YM2612 voice, a YM2151 one with DT2, a YM2413 two-operator one; the
// tone generators' programs; four drum keys.
TVoiceSet Song(bool voiceBank = false) {
  TVoiceSet set;
  set.SongName = "song";
  TVoice opn = OpnSine();
  opn.Operator[0].TotalLevel = 30;  // a modulator on operator 1, into 2 (algorithm 4 below)
  opn.Algorithm = 4;
  opn.Operator[1].TotalLevel = 0;
  TVoice opm = opn;
  opm.Chip = TVoiceChip::YM2151;
  opm.Operator[0].Detune2 = 2;
  const TVoice opll = TwoOperatorVoice(TVoiceChip::YM2413, 7, 20);
  set.Voices = {opn, opm, opll};
  for (const int p : {0, 1, 2, 76, 77, 80}) set.Programs.set(std::size_t(p));
  for (const int k : {36, 38, 42, 43}) set.DrumKeys.set(std::size_t(k));
  set.Octaves[0] = 0b111000;  // octaves 3 to 5
  set.Octaves[80] = 1 << 6;
  set.TimbreSeconds[0] = 0.5f;
  if (voiceBank) {
    set.BankMsb = 124;
    set.BankLsb = 1;
  }
  return set;
}

TEST(Sf2Font, APresetForEveryProgramAndAZoneForEveryKey) {
  for (const bool voiceBank : {false, true}) {
    SCOPED_TRACE(voiceBank);
    const TSf2Font font = Sf2FontOf(Song(voiceBank));
    std::set<std::pair<int, int>> presets;
    for (const TSf2Preset& p : font.Presets) {
      presets.insert({p.Bank, p.Program});
      if (p.Bank == 128) {
        std::set<int> keys;
        for (const TSf2Zone& z : p.Zones) {
          EXPECT_EQ(z.KeyLow, z.KeyHigh);
          EXPECT_EQ(z.ExclusiveClass, 0);
          keys.insert(z.KeyLow);
        }
        EXPECT_EQ(keys, (std::set<int>{36, 38, 42, 43}));
        continue;
      }
      // Melodic zones tile the keyboard, one note at a time on a channel.
      int next = 0;
      for (const TSf2Zone& z : p.Zones) {
        EXPECT_EQ(z.KeyLow, next);
        EXPECT_EQ(z.ExclusiveClass, 1);
        next = z.KeyHigh + 1;
      }
      EXPECT_EQ(next, 128) << p.Name;
      if (p.Program == 0) {
        EXPECT_EQ(p.Zones.size(), 3u);  // octaves 3 to 5
      }
    }
    const int bank = voiceBank ? 124 : 0;
    EXPECT_EQ(presets, (std::set<std::pair<int, int>>{
                           {bank, 0}, {bank, 1}, {bank, 2}, {bank, 76}, {bank, 77}, {bank, 80}, {128, 0}}));
    std::set<std::string> names;
    for (const TSf2Sample& s : font.Samples) {
      names.insert(s.Name);
      EXPECT_LE(s.Name.size(), 19u);
      if (s.LoopEnd <= s.LoopStart) continue;  // a drum
      EXPECT_GE(s.LoopStart, 8u);
      EXPECT_LE(s.LoopEnd + 8, s.Pcm.size());
      EXPECT_GE(s.LoopEnd - s.LoopStart, 32u);
      EXPECT_LE(std::abs(s.Correction), 50);
      // The loop's ends meet: the point after it is the one at its start.
      EXPECT_EQ(s.Pcm[s.LoopEnd], s.Pcm[s.LoopStart]);
    }
    EXPECT_EQ(names.size(), font.Samples.size()) << "sample names are unique";
  }
}

class Sf2Synth : public ::testing::Test {
 protected:
  void Load(const TVoiceSet& set) {
    // One file per test: ctest runs the tests of a file side by side.
    path =
        ::testing::TempDir() + "sf2voices_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sf2";
    const std::vector<std::uint8_t> file = Sf2Bank(set);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    synth = new_fluid_synth(settings);
    id = fluid_synth_sfload(synth, path.c_str(), 1);
  }
  void TearDown() override {
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
    std::remove(path.c_str());
  }
  std::vector<std::int16_t> Play(int channel, int bank, int program, int key, int frames) {
    EXPECT_EQ(fluid_synth_program_select(synth, channel, id, unsigned(bank), unsigned(program)), FLUID_OK);
    fluid_synth_noteon(synth, channel, key, 127);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    fluid_synth_noteoff(synth, channel, key);
    std::vector<float> rest(44100);
    fluid_synth_write_float(synth, 44100, rest.data(), 0, 1, rest.data(), 0, 1);
    std::vector<std::int16_t> out;
    for (const float f : left)
      out.push_back(std::int16_t(std::lround(std::clamp(f * 32767.0f * 4, -32767.0f, 32767.0f))));
    return out;
  }
  std::string path;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int id = -1;
};

TEST_F(Sf2Synth, EachVoicePlaysItsNotesPitch) {
  TVoiceSet set;
  set.SongName = "pitch";
  TVoice sine = OpnSine();
  // The same sine an octave up by its multiple, its notes carrying that octave.
  TVoice octave = OpnSine();
  octave.Operator[3].Multiple = 2;
  octave.NoteOffset = -12;
  TVoice opl = OplSine();
  opl.NoteOffset = 0;
  set.Voices = {sine, octave, opl};
  set.Programs.set(80);
  set.Octaves[0] = set.Octaves[1] = set.Octaves[2] = set.Octaves[80] = 0b11110000;  // octaves 4 to 7
  Load(set);
  ASSERT_NE(id, FLUID_FAILED);
  for (const int program : {0, 1, 2, 80})
    for (const int key : {57, 69, 76, 88}) {
      SCOPED_TRACE(std::to_string(program) + " " + std::to_string(key));
      const auto pcm = Play(0, 0, program, key, 22050);
      const double hz = 440 * std::exp2((key - 69) / 12.0);
      EXPECT_NEAR(Cents(Pitch(pcm, 44100, 4410, 22050), hz), 0, 1);
    }
}

TEST_F(Sf2Synth, DrumsOnTheirKeysOnly) {
  Load(Song());
  ASSERT_NE(id, FLUID_FAILED);
  for (const auto& [key, sounds] :
       {std::pair{36, true}, std::pair{42, true}, std::pair{43, true}, std::pair{37, false}}) {
    SCOPED_TRACE(key);
    const auto pcm = Play(9, 128, 0, key, 4410);
    EXPECT_EQ(Rms(pcm, 0, 4410) > 30, sounds);
  }
}

TEST(Sf2Bank, LibInstPatchReadsItBack) {
  const TSf2Font font = Sf2FontOf(Song(true));
  const std::string path = ::testing::TempDir() + "instpatch.sf2";
  const std::vector<std::uint8_t> file = Sf2File(font);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ipatch_init();
  GError* error = nullptr;
  IpatchSF2File* sf2File = ipatch_sf2_file_new();
  IpatchFileHandle* handle = ipatch_file_open(IPATCH_FILE(sf2File), path.c_str(), "r", &error);
  ASSERT_NE(handle, nullptr);
  IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
  IpatchSF2* sf2 = ipatch_sf2_reader_load(reader, &error);
  ASSERT_NE(sf2, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(ipatch_container_count(IPATCH_CONTAINER(sf2), IPATCH_TYPE_SF2_SAMPLE), font.Samples.size());
  std::set<std::pair<int, int>> read, written;
  IpatchList* presets = ipatch_container_get_children(IPATCH_CONTAINER(sf2), IPATCH_TYPE_SF2_PRESET);
  for (GList* p = presets->items; p != nullptr; p = p->next) {
    int bank = 0, program = 0;
    ipatch_sf2_preset_get_midi_locale(IPATCH_SF2_PRESET(p->data), &bank, &program);
    read.insert({bank, program});
  }
  for (const TSf2Preset& p : font.Presets) written.insert({p.Bank, p.Program});
  EXPECT_EQ(read, written);
  g_object_unref(presets);
  g_object_unref(sf2);
  g_object_unref(reader);  // closes the handle it took over
  g_object_unref(sf2File);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvelant
