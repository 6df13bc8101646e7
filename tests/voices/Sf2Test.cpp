// The SoundFont writer read back by FluidSynth: presets found by bank and program, a
// looped sample that sustains at the pitch of its root key, drums by key range.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "voices/Sf2.hpp"

namespace orvelant {
namespace {

constexpr double kRate = 44100;

// One period of a square at 44100 / 100 = 441 Hz, repeated: a loop over whole periods.
TSf2Sample Square() {
  TSf2Sample s;
  s.Name = "square";
  for (int n = 0; n < 2000; ++n) s.Pcm.push_back(n % 100 < 50 ? 8000 : -8000);
  s.Rate = 44100;
  s.RootKey = 69;     // 440 Hz
  s.Correction = -4;  // 441 Hz is 3.9 cents above 440
  s.LoopStart = 1000;
  s.LoopEnd = 2000;
  return s;
}

// A decaying noise burst with no loop.
TSf2Sample Burst() {
  TSf2Sample s;
  s.Name = "a burst with a name far too long";
  unsigned x = 1;
  for (int n = 0; n < 4000; ++n) {
    x = x * 1103515245u + 12345u;
    s.Pcm.push_back(std::int16_t(int((x >> 16) % 16000) - 8000) * (4000 - n) / 4000);
  }
  return s;
}

TSf2Font Font() {
  TSf2Font f;
  f.Name = "test font";
  f.Samples = {Square(), Burst()};
  TSf2Preset square{"PSG square", 0, 80, {TSf2Zone{0, 0, 127, {}}}};
  square.Zones[0].Envelope.Release = -2400;  // 0.25 s
  TSf2Preset kit{"kit", 128, 0, {TSf2Zone{1, 36, 36, {}}, TSf2Zone{1, 38, 38, {}}}};
  f.Presets = {square, kit};
  return f;
}

class Sf2Synth : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test: ctest runs the tests of a file side by side.
    path = ::testing::TempDir() + "sf2test_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sf2";
    const std::vector<std::uint8_t> file = Sf2File(Font());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    synth = new_fluid_synth(settings);
    id = fluid_synth_sfload(synth, path.c_str(), 1);
  }
  void TearDown() override {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    std::remove(path.c_str());
  }
  std::vector<float> Render(int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    return left;
  }
  static double Rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t n = from; n < to; ++n) sum += double(v[n]) * v[n];
    return std::sqrt(sum / double(to - from));
  }
  // Frequency from the upward zero crossings between two positions.
  static double Pitch(const std::vector<float>& v, std::size_t from, std::size_t to) {
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < to; ++n)
      if (v[n - 1] < 0 && v[n] >= 0) {
        if (crossings++ == 0) first = n;
        last = n;
      }
    return crossings > 1 ? (crossings - 1) * kRate / double(last - first) : 0;
  }
  std::string path;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int id = -1;
};

TEST_F(Sf2Synth, PresetsByBankAndProgram) {
  ASSERT_NE(id, FLUID_FAILED);
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
  ASSERT_NE(font, nullptr);
  fluid_preset_t* square = fluid_sfont_get_preset(font, 0, 80);
  ASSERT_NE(square, nullptr);
  EXPECT_STREQ(fluid_preset_get_name(square), "PSG square");
  ASSERT_NE(fluid_sfont_get_preset(font, 128, 0), nullptr);
  EXPECT_EQ(fluid_sfont_get_preset(font, 0, 0), nullptr);
}

TEST_F(Sf2Synth, LoopSustainsAtTheRootKeysPitch) {
  ASSERT_NE(id, FLUID_FAILED);
  ASSERT_EQ(fluid_synth_program_select(synth, 0, id, 0, 80), FLUID_OK);
  // (key, expected frequency): the root key, and an octave up.
  for (const auto& [key, hz] : {std::pair{69, 440.0}, std::pair{81, 880.0}}) {
    SCOPED_TRACE(key);
    fluid_synth_noteon(synth, 0, key, 127);
    const std::vector<float> held = Render(44100);  // a second: far past the 2000-point sample
    EXPECT_GT(Rms(held, 40000, 44100), 0.5 * Rms(held, 2000, 6000)) << "the loop sustains";
    EXPECT_NEAR(Pitch(held, 20000, 44100), hz, hz * 0.003);
    fluid_synth_noteoff(synth, 0, key);
    const std::vector<float> after = Render(44100);
    EXPECT_LT(Rms(after, 30000, 44100), 1e-4) << "released within the release time";
  }
}

TEST_F(Sf2Synth, DrumsSoundOnlyOnTheirKeys) {
  ASSERT_NE(id, FLUID_FAILED);
  ASSERT_EQ(fluid_synth_program_select(synth, 9, id, 128, 0), FLUID_OK);
  for (const auto& [key, sounds] : {std::pair{36, true}, std::pair{38, true}, std::pair{37, false}}) {
    SCOPED_TRACE(key);
    fluid_synth_noteon(synth, 9, key, 127);
    const std::vector<float> hit = Render(2000);
    fluid_synth_noteoff(synth, 9, key);
    Render(44100);
    EXPECT_EQ(Rms(hit, 0, 2000) > 1e-3, sounds);
  }
}

// The RIFF frame: sizes that add up, the record lengths of each list, names cut to 19
// bytes with their terminating zero.
TEST(Sf2File, RiffFrame) {
  const std::vector<std::uint8_t> f = Sf2File(Font());
  auto u32 = [&](std::size_t at) { return std::uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), f.size() - 8);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "sfbk");
  // Walk every chunk inside the three lists and note the pdta record counts.
  std::vector<std::pair<std::string, std::uint32_t>> chunks;
  for (std::size_t at = 12; at < f.size();) {
    const std::string list(f.begin() + std::ptrdiff_t(at + 8), f.begin() + std::ptrdiff_t(at + 12));
    const std::size_t end = at + 8 + u32(at + 4);
    for (std::size_t c = at + 12; c < end; c += 8 + ((u32(c + 4) + 1) & ~1u))
      chunks.push_back({std::string(f.begin() + std::ptrdiff_t(c), f.begin() + std::ptrdiff_t(c + 4)), u32(c + 4)});
    at = end;
  }
  const std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"ifil", 4},      {"isng", 8},     {"INAM", 10}, {"smpl", 2 * (2000 + 46 + 4000 + 46)},
      {"phdr", 38 * 3}, {"pbag", 4 * 3}, {"pmod", 10}, {"pgen", 4 * 3},
      {"inst", 22 * 3}, {"ibag", 4 * 4}, {"imod", 10}, {"igen", 4 * (7 + 6 + 6 + 1)},
      {"shdr", 46 * 3}};
  EXPECT_EQ(chunks, want);
  // The burst's sample header: its name cut to 19 bytes, start after the square and its gap.
  const std::size_t shdr = f.size() - 46 * 3;
  const std::size_t burst = shdr + 46;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[burst])), "a burst with a name");
  EXPECT_EQ(u32(burst + 20), 2046u);
  EXPECT_EQ(u32(burst + 24), 6046u);
}

}  // namespace
}  // namespace orvelant
