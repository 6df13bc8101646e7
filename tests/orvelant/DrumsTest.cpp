// --drums on generated logs: each percussion source gives exactly the expected
// channel-10 notes, keys, velocities and times. 10 ms syncs at bar 192: sync s is tick
// trunc(0.96 s), so syncs 25, 50, 75 ... fall on ticks 24, 48, 72 ...
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "run/Orvelant.hpp"
#include "run/Tracks.hpp"
#include "midi/DrumKit.hpp"
#include "support/MidiReader.hpp"
#include "support/S98Builder.hpp"

using namespace orvelant;

namespace {

struct Hit {
  std::uint32_t On;
  int Key;
  int Velocity;
  std::uint32_t Off;
  bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.On << ", " << h.Key << ", " << h.Velocity << ", " << h.Off << "}";
}

// The MIDI file of one in-memory conversion.
MidiFile Convert(const S98Builder& b, bool drums) {
  TOrvelant run;
  run.Opt.Drums = drums;
  std::vector<TOutputFile> outputs;
  EXPECT_TRUE(run.ConvertImage(b.Build(), "song.s98", outputs)) << run.Message;
  EXPECT_EQ(outputs.size(), 1u);
  return MidiFile::Parse(outputs.at(0).Data);
}

// Channel-10 notes in the order they start, each with the tick of its note-off.
std::vector<Hit> DrumHits(const MidiFile& m) {
  std::vector<Hit> hits;
  std::map<int, std::size_t> open;  // key: index in hits
  for (const MidiEvent& e : m.Events) {
    if (e.Channel() != 9) continue;
    if (e.IsNoteOn()) {
      EXPECT_EQ(open.count(e.Bytes[1]), 0u)
          << "key " << int(e.Bytes[1]) << " struck again before its end at " << e.Tick;
      open[e.Bytes[1]] = hits.size();
      hits.push_back({e.Tick, e.Bytes[1], e.Bytes[2], 0});
    } else if (e.IsNoteOff() && open.count(e.Bytes[1]) != 0) {
      hits[open[e.Bytes[1]]].Off = e.Tick;
      open.erase(e.Bytes[1]);
    }
  }
  EXPECT_TRUE(open.empty());
  return hits;
}

std::size_t NotesOn(const MidiFile& m, int channel) { return m.NoteOns(channel).size(); }

// Moves b to sync `to` (from sync `at`).
void WaitTo(S98Builder& b, std::uint32_t& at, std::uint32_t to) {
  b.Wait(to - at);
  at = to;
}

}  // namespace

TEST(Drums, Sn76489NoiseByRateAndLength) {
  S98Builder b;
  b.Device(s98::kTypeSN76489, 3579545);
  std::uint32_t at = 0;
  // Noise control 0xE0 | white << 2 | rate, then attenuation 0xF0 | att; silent 0xFF.
  const auto hit = [&](std::uint32_t sync, std::initializer_list<std::uint8_t> bytes, std::uint32_t silentAt) {
    WaitTo(b, at, sync);
    for (std::uint8_t byte : bytes) b.Write(0, 0, 0, byte);
    WaitTo(b, at, silentAt);
    b.Write(0, 0, 0, 0xFF);
  };
  hit(0, {0xE4, 0xF0}, 5);                       // white N/512: closed hi-hat, attenuation 0
  hit(25, {0xE5, 0xF2}, 30);                     // white N/1024: snare, attenuation 2
  hit(50, {0xE6, 0xF0}, 55);                     // white N/2048: kick
  hit(75, {0xE4, 0xF0}, 125);                    // high white noise that rings half a second: open hi-hat
  hit(150, {0xE0, 0xF0}, 155);                   // periodic N/512: high tom
  hit(175, {0xC0 | 14, 0x01, 0xE7, 0xF0}, 180);  // white at tone 3's period 30: snare
  hit(225, {0xE4, 0xF0, 0xE5, 0xE6}, 230);       // several writes in one sync: one hit, the last rate
  // A new noise control while audible is a new hit, unless the hit is only 20 ms old;
  // attenuation changes are not.
  WaitTo(b, at, 250);
  b.Write(0, 0, 0, 0xE4).Write(0, 0, 0, 0xF0);
  WaitTo(b, at, 252);
  b.Write(0, 0, 0, 0xF4).Write(0, 0, 0, 0xE5);
  WaitTo(b, at, 260);
  b.Write(0, 0, 0, 0xE6);
  WaitTo(b, at, 262);
  b.Write(0, 0, 0, 0xF8);
  WaitTo(b, at, 270);
  b.Write(0, 0, 0, 0xFF);
  b.Wait(10).End();

  const std::vector<Hit> expected = {
      {0, 42, 114, 4},     {24, 38, 91, 28},    {48, 36, 114, 52},   {72, 46, 114, 120}, {144, 50, 114, 148},
      {168, 38, 114, 172}, {216, 36, 114, 220}, {240, 42, 114, 249}, {249, 36, 72, 259},
  };
  const MidiFile drums = Convert(b, true);
  EXPECT_EQ(DrumHits(drums), expected);
  // Channel 10 starts at expression 0: the first hit raises it, or no synth plays the hits.
  std::vector<std::pair<std::uint32_t, int>> expression;
  for (const MidiEvent& e : drums.Events)
    if (e.Channel() == 9 && (e.Bytes[0] & 0xF0) == 0xB0 && e.Bytes[1] == 11) expression.push_back({e.Tick, e.Bytes[2]});
  EXPECT_EQ(expression, (std::vector<std::pair<std::uint32_t, int>>{{0, 0}, {0, 127}}));
  // Without --drums the noise channel plays nothing, as before.
  EXPECT_TRUE(Convert(b, false).NoteOns().empty());
}

TEST(Drums, SsgNoiseReplacesPitchedNotesOfNoiseOnlyChannels) {
  // The same bytes on an AY-3-8910 (registers at port 0) and on a YM2203's SSG: the noise
  // period picks the key, whatever the chip's clock. MIDI channels of SSG A and C:
  struct Case {
    std::uint32_t type;
    int a, c;
  };
  for (const auto [type, chA, chC] : {Case{s98::kTypeAY38910, 0, 2}, Case{s98::kTypeYM2203, 6, 8}}) {
    S98Builder b;
    b.Device(type, 3993600);
    std::uint32_t at = 0;
    // A: tone only at a fixed pitch; C: noise only, with a tone period that would give notes.
    b.Write(0, 0, 0, 0x00).Write(0, 0, 1, 0x01).Write(0, 0, 4, 0x40).Write(0, 0, 5, 0x00);
    b.Write(0, 0, 7, 0x1C).Write(0, 0, 6, 1).Write(0, 0, 8, 15).Write(0, 0, 10, 15);
    WaitTo(b, at, 5);
    b.Write(0, 0, 10, 0);
    WaitTo(b, at, 25);
    b.Write(0, 0, 6, 8).Write(0, 0, 10, 13).Write(0, 0, 4, 0x80);  // snare; the new period gives no note
    WaitTo(b, at, 30);
    b.Write(0, 0, 10, 0);
    WaitTo(b, at, 50);
    b.Write(0, 0, 6, 31).Write(0, 0, 10, 0x10);  // kick in envelope mode
    WaitTo(b, at, 60);
    b.Write(0, 0, 13, 0x00);  // the envelope restarts: a new hit
    WaitTo(b, at, 70);
    b.Write(0, 0, 10, 0);
    // A takes noise as well while sounding: it keeps its note and adds a hit (period 16: tom).
    WaitTo(b, at, 100);
    b.Write(0, 0, 6, 16).Write(0, 0, 7, 0x14);
    WaitTo(b, at, 105);
    b.Write(0, 0, 8, 0);
    b.Wait(10).End();

    const MidiFile with = Convert(b, true);
    const std::vector<Hit> expected = {
        {0, 42, 114, 4}, {24, 38, 91, 28}, {48, 36, 96, 57}, {57, 36, 96, 67}, {96, 45, 114, 100},
    };
    EXPECT_EQ(DrumHits(with), expected) << "type " << type;
    EXPECT_EQ(NotesOn(with, chC), 0u) << "type " << type;
    // A is struck again where its mix changes, with --drums or without.
    EXPECT_EQ(NotesOn(with, chA), 2u) << "type " << type;
    const MidiFile without = Convert(b, false);
    EXPECT_TRUE(DrumHits(without).empty());
    // Without --drums a noise-only channel has no pitch to play either.
    EXPECT_EQ(NotesOn(without, chC), 0u) << "type " << type;
    EXPECT_EQ(NotesOn(without, chA), 2u) << "type " << type;
  }
}

namespace {

// Two samples of known sound: a slow sine (kick) and full-scale random signs (hi-hat).
std::vector<std::uint8_t> KickSample(std::size_t n) {
  std::vector<std::uint8_t> s;
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(std::uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * double(i) / 133))));
  return s;
}
std::vector<std::uint8_t> HatSample(std::size_t n) {
  std::vector<std::uint8_t> s;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s.push_back((x >> 16) & 1 ? 228 : 28);
  }
  return s;
}

// DAC bytes, 80 to a sync (8 kHz), from the current sync on.
void DacRun(S98Builder& b, std::uint32_t& at, const std::vector<std::uint8_t>& sample) {
  for (std::size_t i = 0; i < sample.size(); ++i) {
    b.Write(0, 0, 0x2A, sample[i]);
    if (i % 80 == 79) WaitTo(b, at, at + 1);
  }
}

}  // namespace

TEST(Drums, Ym2612DacRunsOfTwoSamples) {
  S98Builder b;
  b.Device(s98::kTypeYM2612, 7670453);
  std::uint32_t at = 0;
  b.Write(0, 0, 0x2A, 0x80);  // the DAC is still off: not heard
  b.Write(0, 0, 0x2B, 0x80);
  DacRun(b, at, KickSample(200));  // syncs 0-2
  WaitTo(b, at, 25);
  DacRun(b, at, HatSample(150));  // syncs 25-26
  WaitTo(b, at, 52);
  DacRun(b, at, KickSample(200));  // the same sample again: the same key
  // Switched off and on: a new sample without a gap.
  WaitTo(b, at, 77);
  DacRun(b, at, KickSample(100));
  b.Write(0, 0, 0x2B, 0x00).Write(0, 0, 0x2B, 0x80);
  WaitTo(b, at, 78);
  DacRun(b, at, HatSample(100));
  // Writes that never pause: one long hit, no flood of notes.
  WaitTo(b, at, 102);
  DacRun(b, at, HatSample(80 * 40));
  // A few bytes setting the level: no hit. Silence before a sample: the sample's key.
  WaitTo(b, at, 150);
  DacRun(b, at, {0x80, 0x90, 0x70, 0x80});
  WaitTo(b, at, 160);
  DacRun(b, at, std::vector<std::uint8_t>(200, 0x87));
  DacRun(b, at, KickSample(200));
  // The DAC off: its bytes are not heard.
  WaitTo(b, at, 177);
  b.Write(0, 0, 0x2B, 0x00);
  DacRun(b, at, KickSample(200));
  b.Wait(10).End();

  const std::vector<Hit> expected = {
      {0, 36, 100, 2},   {24, 42, 100, 25},  {49, 36, 100, 52},   {73, 36, 100, 75},
      {75, 42, 100, 76}, {97, 42, 100, 136}, {153, 36, 100, 158},
  };
  EXPECT_EQ(DrumHits(Convert(b, true)), expected);
  EXPECT_TRUE(Convert(b, false).NoteOns().empty());
}

TEST(Drums, Ym2608AdpcmStartsByAddress) {
  S98Builder b;
  b.Device(s98::kTypeYM2608, 7987200);
  std::uint32_t at = 0;
  const auto start = [&](std::uint32_t sync, std::uint16_t address, std::uint8_t control = 0xA0) {
    WaitTo(b, at, sync);
    b.Write(0, 1, 0x00, 0x01);  // reset
    b.Write(0, 1, 0x02, std::uint8_t(address)).Write(0, 1, 0x03, std::uint8_t(address >> 8));
    b.Write(0, 1, 0x00, control);
  };
  b.Write(0, 1, 0x0B, 200);
  start(0, 0x0000);
  WaitTo(b, at, 10);
  b.Write(0, 1, 0x00, 0x01);  // reset ends it
  start(25, 0x0100);
  start(50, 0x0000);  // the first sample again
  start(75, 0x0200);
  start(100, 0x0300, 0xE0);  // recording: no hit
  WaitTo(b, at, 102);
  b.Write(0, 0, 0x10, 0x01);  // the rhythm part's bass drum keeps its note
  b.Wait(10).End();

  const std::vector<Hit> expected = {
      {0, 36, 100, 9}, {24, 38, 100, 48}, {48, 36, 100, 72}, {72, 42, 100, 96}, {97, 36, 127, 98},
  };
  EXPECT_EQ(DrumHits(Convert(b, true)), expected);
  const std::vector<Hit> rhythmOnly = {{97, 36, 127, 98}};
  EXPECT_EQ(DrumHits(Convert(b, false)), rhythmOnly);
}

TEST(Drums, SampleSoundAndKit) {
  // Kinds by how the first bytes sound; a table of signals and the kind each gives.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    TDrumKind kind;
  };
  std::vector<std::uint8_t> square, tom;
  for (int i = 0; i < 128; ++i) square.push_back(i % 10 < 5 ? 200 : 56);
  for (int i = 0; i < 128; ++i) tom.push_back(std::uint8_t(128 + std::lround(90 * std::sin(2 * M_PI * i / 24.0))));
  const Case cases[] = {
      {"slow sine", KickSample(128), TDrumKind::Kick},
      {"sine of 24 samples", tom, TDrumKind::Tom},
      {"square of 10 samples", square, TDrumKind::Snare},
      {"random signs", HatSample(128), TDrumKind::HiHat},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(Listen(c.bytes.data(), c.bytes.size())), c.kind) << c.name;

  // Distinct samples of one kind take the kind's other keys, then the other kinds' keys
  // in the order kick, snare, hi-hat, toms, crash; the same bytes keep their key.
  TDrumKit kit;
  std::vector<int> keys;
  for (int n = 0; n < 5; ++n) {
    std::vector<std::uint8_t> s = KickSample(128);
    s[0] = std::uint8_t(s[0] + n);  // a sample of its own
    keys.push_back(kit.SampleKey(SampleHash(s.data(), kDacHashBytes), Listen(s.data(), s.size())));
  }
  const std::vector<std::uint8_t> again = KickSample(128);
  keys.push_back(kit.SampleKey(SampleHash(again.data(), kDacHashBytes), Listen(again.data(), again.size())));
  EXPECT_EQ(keys, (std::vector<int>{36, 35, 38, 40, 39, 36}));
  // ADPCM addresses take the kinds in order, sharing the kit's keys.
  EXPECT_EQ(kit.AdpcmKey(0x10), 42);
  EXPECT_EQ(kit.AdpcmKey(0x20), 44);  // snare keys all taken: the next free key in order
  EXPECT_EQ(kit.AdpcmKey(0x10), 42);
}

TEST(Drums, TrackNamedAfterItsSources) {
  S98Builder b;
  b.Device(s98::kTypeYM2612, 7670453).Device(s98::kTypeSN76489, 3579545);
  std::uint32_t at = 0;
  b.Write(0, 0, 0x2B, 0x80);
  DacRun(b, at, KickSample(200));
  WaitTo(b, at, 25);
  b.Write(1, 0, 0, 0xE4).Write(1, 0, 0, 0xF0);
  b.Wait(10).End();
  TOrvelant run;
  run.Opt.Drums = true;
  run.Opt.Tracks = true;
  std::vector<TOutputFile> outputs;
  ASSERT_TRUE(run.ConvertImage(b.Build(), "song.s98", outputs));
  ASSERT_EQ(outputs.size(), 1u);
  const std::string image(outputs[0].Data.begin(), outputs[0].Data.end());
  EXPECT_NE(image.find("Drums: YM2612 DAC, SN76489 Noise"), std::string::npos);
}

// Channel 10 starts at expression 0 (CC11 0 at tick 0) and no rhythm part raises it here:
// whichever hit starts first raises it at its own tick, though a noise hit's key is chosen
// only at its end or after a quarter of a second and a DAC sample's after its first bytes.
TEST(Drums, ChannelTenAudibleFromItsFirstHit) {
  struct Case {
    const char* Name;
    void (*Log)(S98Builder&);
    std::uint32_t FirstHit;  // tick of the first channel-10 note
    std::size_t Hits;
  };
  const Case cases[] = {
      {"DAC samples only, the first at sync 50",
       [](S98Builder& b) {
         b.Device(s98::kTypeYM2612, 7670453);
         std::uint32_t at = 0;
         WaitTo(b, at, 50);
         b.Write(0, 0, 0x2B, 0x80);
         DacRun(b, at, KickSample(200));
         WaitTo(b, at, 75);
         DacRun(b, at, HatSample(150));
         b.Wait(10).End();
       },
       48, 2},
      {"a DAC sample at sync 0, the first noise hit at sync 25",
       [](S98Builder& b) {
         b.Device(s98::kTypeYM2612, 7670453).Device(s98::kTypeSN76489, 3579545);
         std::uint32_t at = 0;
         b.Write(0, 0, 0x2B, 0x80);
         DacRun(b, at, KickSample(200));
         WaitTo(b, at, 25);
         b.Write(1, 0, 0, 0xE4).Write(1, 0, 0, 0xF0);
         WaitTo(b, at, 30);
         b.Write(1, 0, 0, 0xFF);
         b.Wait(10).End();
       },
       0, 2},
      {"a noise hit from sync 25 ringing to 90, a DAC sample at sync 30",
       [](S98Builder& b) {
         b.Device(s98::kTypeYM2612, 7670453).Device(s98::kTypeSN76489, 3579545);
         std::uint32_t at = 0;
         b.Write(0, 0, 0x2B, 0x80);
         WaitTo(b, at, 25);
         b.Write(1, 0, 0, 0xE4).Write(1, 0, 0, 0xF0);
         WaitTo(b, at, 30);
         DacRun(b, at, KickSample(200));
         WaitTo(b, at, 90);
         b.Write(1, 0, 0, 0xFF);
         b.Wait(10).End();
       },
       24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    S98Builder b;
    c.Log(b);
    const MidiFile m = Convert(b, true);
    int expression = -1;  // unset until the set-up events
    std::size_t hits = 0;
    std::uint32_t first = UINT32_MAX;
    for (const MidiEvent& e : m.Events) {
      if (e.Channel() != 9) continue;
      if (e.IsControl(11)) expression = e.Bytes[2];
      if (!e.IsNoteOn()) continue;
      EXPECT_EQ(expression, 127) << "a hit at tick " << e.Tick << " sounds at expression " << expression;
      first = std::min(first, e.Tick);
      ++hits;
    }
    EXPECT_EQ(first, c.FirstHit);
    EXPECT_EQ(hits, c.Hits);
  }
}
