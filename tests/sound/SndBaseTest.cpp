/*
 * Checks the helpers that the chip models share: the conversion from frequency to note and fine
 * pitch with its cache, the level curves, the channel maps, the preset voices and the device list.
 * The pitch tests come in two layers, first a few hand-picked frequencies, then a wide sweep that
 * holds FreqToNote and TNoteCache to a long double reference kept here. The remaining tests
 * compare the helpers of TSndDevice with fixed values, using a TSndNothing where an object is
 * needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "midi/StateConv.hpp"
#include "chips/SndBase.hpp"

using namespace orvelant;

namespace {

TEST(FreqToNote, NearestNoteAndFinePitch) {
  struct Case {
    double hz;
    int note, fine;
  } cases[] = {
      {440.0, 69, 32},
      {261.6256, 60, 32},
      {446.4, 69, 40},
      {459.48, 70, 24},
      {1000.0, 83, 39},
      {0.0, 0, 32},
      {-5.0, 0, 32},
      {8.0, 0, 32},
      {8.2, 0, 34},
      {14000.0, 0, 32},
      {13000.0, 127, 52},  // no folding at
                           // note 127
      {13289.0, 0, 32},    // a reaches 4096
  };
  for (const auto& c : cases) {
    // No case expects 99, so an output that FreqToNote leaves unwritten makes the test fail.
    std::uint8_t note = 99, fine = 99;
    FreqToNote(note, fine, c.hz);
    EXPECT_EQ(note, c.note) << c.hz;
    EXPECT_EQ(fine, c.fine) << c.hz;
  }
}

// The extended-precision formula the double fast path must reproduce exactly.
void FreqToNoteExtended(std::uint8_t& note, std::uint8_t& fine, double hz) {
  long double a = 0;
  // Zero, negative and NaN input fail the comparison and leave a at 0. In the default rounding
  // mode nearbyint takes ties to the even step, which settles the tie pitches in the sweep.
  if (hz > 0) a = std::nearbyint((std::log2((long double)hz / 440.0L) * 12.0L + 69.0L) * 32.0L);
  // Infinity has to be caught before the casts below, since int32_t cannot hold it. Staying under
  // 4096 = 128 * 32 keeps the note within 0-127.
  if (a <= 0 || a >= 4096) {
    note = 0;
    fine = 32;
  } else {
    note = std::uint8_t(std::int32_t(a) / 32);
    fine = std::uint8_t(std::int32_t(a) % 32 + 32);
  }
  // From half a semitone up the pitch is given as the next note, which keeps fine within 16-47.
  // Note 127 has no next note, so its fine can reach 63.
  if (fine >= 48 && note < 127) ++note, fine = std::uint8_t(fine - 32);
}

TEST(FreqToNote, MatchesExtendedPrecisionEverywhere) {
  std::vector<double> hz;
  // Every OPN F-number and block at common clocks, every PSG period, and pitches that sit
  // on (or one ulp beside) a rounding tie between two 1/32 steps.
  for (double clock : {3579545.0, 3993600.0, 7670453.0, 7987200.0, 8000000.0})
    for (int block = 0; block < 8; ++block)
      for (int fnum = 0; fnum < 2048; ++fnum) hz.push_back(clock / 72 * fnum / std::ldexp(1.0, 20 - block));
  for (double clock : {1789772.0, 3579545.0, 4000000.0})
    for (int period = 1; period < 4096; ++period) hz.push_back(clock / 2 / period / 32);
  // The usable steps are 1 to 4095, so this range crosses both cutoffs, below note 0 and past note
  // 127.
  for (int k = -400; k < 4500; ++k) {
    const double tie = double(440.0L * std::exp2(((k + 0.5L) / 32 - 69) / 12));
    hz.insert(hz.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)});
  }
  hz.insert(hz.end(), {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::denorm_min(), 1e300, -1.0});
  // The cache sees every value twice, with many sharing a slot, and 0 Hz first.
  hz.insert(hz.begin(), 0.0);
  TNoteCache cache;
  // The second pass asks again for values whose slot may since have gone to another frequency, so
  // an entry returned for the wrong one shows up as a wrong note.
  for (int pass = 0; pass < 2; ++pass)
    for (double h : hz) {
      std::uint8_t note = 0, fine = 0, cachedNote = 0, cachedFine = 0, wantNote = 0, wantFine = 0;
      FreqToNote(note, fine, h);
      cache.Lookup(cachedNote, cachedFine, h);
      FreqToNoteExtended(wantNote, wantFine, h);
      ASSERT_EQ(note, wantNote) << h;
      ASSERT_EQ(fine, wantFine) << h;
      ASSERT_EQ(cachedNote, wantNote) << h;
      ASSERT_EQ(cachedFine, wantFine) << h;
    }
}

TEST(LevelCurves, Tables) {
  const std::pair<int, int> tl[] = {{0, 127}, {1, 123}, {2, 119}, {4, 112}, {8, 98}, {16, 76},
                                    {32, 46}, {63, 17}, {64, 17}, {96, 6},  {127, 2}};
  for (auto [in, out] : tl) EXPECT_EQ(TSndDevice::TotalLevelToVolume(std::uint8_t(in)), out) << in;
  const int att[16] = {114, 102, 91, 81, 72, 64, 57, 51, 45, 40, 36, 32, 28, 25, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(TSndDevice::AttenuationToVolume(std::uint8_t(i)), att[i]) << i;
  const std::pair<int, int> rhythm[] = {{0, 0}, {1, 126}, {31, 114}, {63, 102}};
  for (auto [in, out] : rhythm) EXPECT_EQ(TSndDevice::RhythmLevelToVolume(std::uint8_t(in)), out) << in;
}

TEST(DeviceHelpers, CarrierLevelAndMultiples) {
  // Algorithm 4 has its carriers in the second and fourth place: (10 + 21 + 1) / 2 = 16. The 99s
  // belong to modulators and do not count.
  EXPECT_EQ(TSndDevice::CarrierLevel(4, 99, 10, 99, 21), 16);
  EXPECT_EQ(TSndDevice::CarrierLevel(7, 127, 127, 127, 127), 127);
  EXPECT_EQ(TSndDevice::CarrierLevel(2, 1, 2, 3, 40), 40);
  EXPECT_EQ(TSndDevice::CarrierLevel(5, 0, 10, 20, 31), 20);
  EXPECT_EQ(TSndDevice::CarrierLevel(8, 0, 10, 20, 31), 31);
  // Muted carriers (level 127) add nothing: Comix Zone's bass, algorithm 6 at 2, 127, 127,
  // is as loud as its one sounding carrier, not the mean 85.
  EXPECT_EQ(TSndDevice::CarrierLevel(6, 30, 2, 127, 127), 2);
  EXPECT_EQ(TSndDevice::CarrierLevel(7, 127, 10, 127, 21), 16);
  // When the only carrier is muted, the result is still 127.
  EXPECT_EQ(TSndDevice::CarrierLevel(3, 0, 0, 0, 127), 127);
  EXPECT_EQ(TSndDevice::MinMultiple4(0, 3, 5, 20), 0);
  // Multiples are four-bit values, so the minimum is capped at 15.
  EXPECT_EQ(TSndDevice::MinMultiple4(16, 17, 18, 19), 15);
  EXPECT_EQ(TSndDevice::MinMultiple2(7, 3), 3);
  EXPECT_EQ(TSndDevice::MinMultiple2(20, 30), 15);
}

TEST(DeviceHelpers, ChannelMapVariants) {
  TSndNothing d;
  d.SetChannelMap(1);
  EXPECT_EQ(d.MapChannel(2), 12);
  EXPECT_EQ(d.MapChannel(3), 16);
  d.SetChannelMap(9);  // above the last layout (8) selects the identity
  for (int c = 0; c < 16; ++c) EXPECT_EQ(d.MapChannel(std::uint8_t(c)), c);
  d.SetChannelMap(8);  // the SCC beside a PSG on MIDI 1-3: its five channels on 4-8
  EXPECT_EQ(d.MapChannel(0), 3);
  EXPECT_EQ(d.MapChannel(4), 7);
  EXPECT_EQ(d.MapChannel(5), 16);
  d.SetChannelMap(7);
  EXPECT_EQ(d.MapChannel(3), 13);
  d.SetChannelMap(6);
  EXPECT_EQ(d.MapChannel(9), 9);
  EXPECT_EQ(d.MapChannel(10), 16);
}

TEST(DeviceHelpers, PresetsTouchOnlyVoiceFields) {
  TStateConv conv;
  // r refers to the stored record, so the checks below see what the presets write to channel 3.
  ChannelState& r = conv.Current.Write(3);
  r.ProgramPending = 1;
  r.Note = 60;
  r.Volume = 77;
  r.Pan = 5;
  r.Operator[0].AmEnable = 1;
  r.Operator[2].Multiple = 9;
  TSndDevice::PresetTone(conv, 3);
  EXPECT_EQ(r.Algorithm, 8);
  EXPECT_EQ(r.Feedback, 0);
  EXPECT_EQ(r.Operator[0].TotalLevel, 127);
  EXPECT_EQ(r.Operator[0].Waveform, 9);
  EXPECT_EQ(r.Operator[1].ReleaseRate, 31);
  EXPECT_EQ(r.Operator[1].Waveform, 6);
  EXPECT_EQ(r.Operator[0].AmEnable, 1);  // not a preset field
  EXPECT_EQ(r.Operator[2].Multiple, 9);  // operator 2 untouched
  EXPECT_EQ(r.ProgramPending, 1);
  EXPECT_EQ(r.Note, 60);
  EXPECT_EQ(r.Volume, 77);
  EXPECT_EQ(r.Pan, 5);
  // This runs on the result of PresetTone, so it must replace the total level 127 and feedback 0
  // left there.
  TSndDevice::PresetToneNoise(conv, 3);
  EXPECT_EQ(r.Algorithm, 4);
  EXPECT_EQ(r.Feedback, 7);
  EXPECT_EQ(r.Operator[0].TotalLevel, 0);
  EXPECT_EQ(r.Operator[2].TotalLevel, 127);
  EXPECT_EQ(r.Operator[3].DecayRate, 5);
}

TEST(DeviceList, AddGetAndIndexError) {
  TSndDeviceList list;
  TSndDevice& d = list.Add(TSndNothing::Class);
  EXPECT_STREQ(d.ModelClass->Name, "TSndNothing");
  EXPECT_EQ(list.Count(), 1);
  // Get hands back the same object that Add returned. An index of -1 quietly gives nullptr, while
  // one past the end throws.
  EXPECT_EQ(list.Get(0), &d);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_THROW(list.Get(1), TListIndexError);
}

}  // namespace
