// What an SSG channel sounds by its mixer (AY-3-8910, YM2149, the YM2203's and YM2608's
// SSG): tone on, its tone; noise only, no pitch; tone and noise off, the envelope's wave
// when the shape repeats, else silence. Generated logs at 10 ms syncs, bar 192.
#include <gtest/gtest.h>

#include <vector>

#include "run/Orvelant.hpp"
#include "support/MidiReader.hpp"
#include "support/S98Builder.hpp"

using namespace orvelant;

namespace {

struct Mixed {
  const char* what;
  std::uint32_t type;
  int channel;  // MIDI channel of SSG A
  std::uint8_t mixer, level, shape;
  std::uint16_t envelopePeriod;
  bool voiceBank;
  std::vector<int> keys;  // keys struck on SSG A after the mixer write
};

// SSG A plays period 0x11C (a tone of 124800 / 284 = 439.4 Hz, A4, at this clock: the
// AY and YM2203 give clock / 32 / period), then the mixer, level and envelope of the case.
std::vector<int> KeysAfterMixer(const Mixed& c) {
  S98Builder b;
  b.Device(c.type, 3993600);
  b.Write(0, 0, 0, 0x1C).Write(0, 0, 1, 0x01).Write(0, 0, 7, 0x3E).Write(0, 0, 8, 15).Wait(10);
  b.Write(0, 0, 11, std::uint8_t(c.envelopePeriod)).Write(0, 0, 12, std::uint8_t(c.envelopePeriod >> 8));
  b.Write(0, 0, 13, c.shape).Write(0, 0, 8, c.level).Write(0, 0, 7, c.mixer).Wait(10);
  b.Write(0, 0, 7, 0x3E).Wait(10).End();  // tone again
  TOrvelant run;
  run.Opt.VoiceBank = c.voiceBank;
  std::vector<TOutputFile> outputs;
  EXPECT_TRUE(run.ConvertImage(b.Build(), "song.s98", outputs)) << run.Message;
  std::vector<int> keys;
  for (const MidiEvent& e : MidiFile::Parse(outputs.at(0).Data).NoteOns(c.channel)) keys.push_back(e.Bytes[1]);
  return keys;
}

TEST(Ssg, MixerDecidesWhatSounds) {
  // Each list: the first tone (A4 = 69), what the mixer write strikes, the tone back (69).
  const Mixed cases[] = {
      {"tone only stays", s98::kTypeAY38910, 0, 0x3E, 15, 0, 0, false, {69}},
      // Noise only: no stale tone pitch (it sounded as a held A4 before).
      {"noise only", s98::kTypeAY38910, 0, 0x37, 15, 0, 0, false, {69, 69}},
      {"noise only, YM2203", s98::kTypeYM2203, 6, 0x37, 15, 0, 0, false, {69, 69}},
      // Tone and noise off at a fixed level: nothing sounds.
      {"both off", s98::kTypeAY38910, 0, 0x3F, 15, 0, 0, false, {69, 69}},
      // Envelope bass: triangle 0x0E, period 35: 124800 / 32 / 35 = 111.4 Hz, A2 = 45.
      {"triangle envelope", s98::kTypeAY38910, 0, 0x3F, 0x10, 0x0E, 35, false, {69, 45, 69}},
      // Saw 0x08, period 71: 124800 / 16 / 71 = 109.9 Hz, A2 = 45.
      {"saw envelope", s98::kTypeAY38910, 0, 0x3F, 0x10, 0x08, 71, false, {69, 45, 69}},
      // The YM2608 halves the SSG clock: the tone is A3 = 57, triangle period 35 gives
      // 55.7 Hz, A1 = 33.
      {"triangle envelope, YM2608", s98::kTypeYM2608, 6, 0x3F, 0x10, 0x0A, 35, false, {57, 33, 57}},
      // A shape that decays once and holds is a click, not a note.
      {"one-shot envelope", s98::kTypeAY38910, 0, 0x3F, 0x10, 0x00, 35, false, {69, 69}},
      // In voice-bank mode the preset voices play the tone period, as before: the noise
      // preset strikes it again, and the tone preset after it.
      {"noise only, voice bank", s98::kTypeAY38910, 0, 0x37, 15, 0, 0, true, {69, 69, 69}},
  };
  for (const Mixed& c : cases) EXPECT_EQ(KeysAfterMixer(c), c.keys) << c.what;
}

}  // namespace
