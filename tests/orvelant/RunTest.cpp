#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>
#include <random>

#include "run/Orvelant.hpp"
#include "voices/Voice.hpp"
#include "support/MidiReader.hpp"
#include "support/S98Builder.hpp"

using namespace orvelant;

namespace fs = std::filesystem;

namespace {

struct Run : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orv_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// An FM note on channel 1 of a YM2608 at device number dev: algorithm 7, all operators audible.
void FmNote(S98Builder& b, int dev, int block = 4, int fnum = 1038) {
  b.Write(dev, 0, 0xB0, 0x07);
  for (int slot = 0; slot < 4; ++slot) {
    b.Write(dev, 0, std::uint8_t(0x30 + slot * 4), 0x01);
    b.Write(dev, 0, std::uint8_t(0x40 + slot * 4), 0x00);
  }
  b.Write(dev, 0, 0xA4, std::uint8_t(block << 3 | fnum >> 8));
  b.Write(dev, 0, 0xA0, std::uint8_t(fnum & 0xFF));
  b.Write(dev, 0, 0x28, 0xF0);
}

TEST(RunTicks, ExtendedPrecisionTickFormula) {
  struct Case {
    std::uint32_t syncs, num, den, bar, tick;
  } cases[] = {
      {1, 10, 1000, 192, 0},
      {2, 10, 1000, 192, 1},
      {100, 10, 1000, 192, 96},
      {60, 1, 60, 192, 95},
      {120, 1, 60, 192, 191},
      {3, 1, 60, 192, 4},
      {1000, 10, 1000, 1000, 184},  // 18.432 ticks a second
      {100, 10, 1000, 32, 576},
      // Past 2^32 / 192 syncs the product needs 64 bits: 10 minutes 7 seconds of 1/44100 s.
      {22369621, 1, 44100, 192, 48695},
      {22369622, 1, 44100, 192, 48695},
      {26460001, 1, 44100, 192, 57600},  // 10 minutes
      {26460001, 1, 44100, 1000, 11059},
  };
  for (const auto& c : cases) {
    const double half = double((long double)c.num / (long double)c.den * 0.5L);
    EXPECT_EQ(TTickClock(half, c.bar)(c.syncs), c.tick) << c.syncs << " syncs of " << c.num << "/" << c.den;
  }
}

TEST(RunTicks, FastPathMatchesExtendedPrecision) {
  const auto extended = [](std::uint32_t syncs, double half, std::uint32_t bar) {
    const long double t =
        std::trunc((long double)(std::uint64_t(syncs) * 192u) * (long double)half * (192.0L / (long double)bar));
    return t < 4294967296.0L ? std::uint32_t(t) : std::uint32_t(std::fmod(t, 4294967296.0L));
  };
  const std::uint32_t timers[][2] = {{10, 1000}, {1, 60}, {1, 44100}, {1, 1}, {3, 7}, {4096, 1}, {0, 1}};
  for (const auto& t : timers)
    for (std::uint32_t bar : {32u, 48u, 96u, 192u, 480u, 1000u, 1024u}) {
      const double half = double((long double)t[0] / (long double)t[1] * 0.5L);
      std::vector<std::uint32_t> syncs;
      for (std::uint32_t s = 0; s < 20000; ++s) syncs.push_back(s);
      for (std::uint32_t s = 22369600; s < 22369700; ++s) syncs.push_back(s);  // where syncs x 192 passes 2^32
      for (std::uint32_t s = 0xFFFFFF00u; s != 0; ++s) syncs.push_back(s);
      for (std::uint32_t s : syncs)
        ASSERT_EQ(TTickClock(half, bar)(s), extended(s, half, bar))
            << s << " syncs of " << t[0] << "/" << t[1] << ", bar " << bar;
    }
}

TEST(RunProfiles, CensusMatches) {
  struct Case {
    std::initializer_list<std::pair<int, int>> census;
    int profile;
  } cases[] = {
      {{}, 0},
      {{{1, 1}, {5, 1}}, 2},
      {{{1, 2}}, 3},
      {{{1, 3}}, 3},
      {{{1, 4}}, 1},
      {{{1, 1}}, 4},
      {{{2, 1}}, 5},
      {{{3, 1}}, 6},
      {{{4, 1}}, 7},
      {{{5, 1}}, 8},
      {{{6, 1}}, 9},
      {{{7, 1}}, 10},
      {{{8, 1}}, 11},
      {{{9, 1}}, 12},
      {{{15, 1}}, 13},
      {{{16, 1}}, 14},
      {{{6, 1}, {16, 1}}, 15},
      {{{3, 1}, {16, 1}}, 16},
      {{{4, 1}, {16, 1}}, 1},
      {{{4, 2}}, 1},
      {{{10, 1}}, 1},  // a type the format defines but no row knows: no shared file
      {{{10, 1}, {4, 1}}, 1},
      {{{99, 1}, {4, 1}}, 7},  // a type past the format's last is not counted
  };
  for (const auto& c : cases) {
    TChipCensus census;
    for (auto [type, n] : c.census)
      for (int i = 0; i < n; ++i) census.Add(DefaultChipTable(), std::uint32_t(type));
    EXPECT_EQ(MatchProfile(census), c.profile);
  }
}

TEST_F(Run, VersionOneFirstWaitsAndTrailingText) {
  S98Builder b;
  b.Version = '1';
  FmNote(b, 5);  // versions 0-2 send every write to device 0
  b.Wait().Wait().Wait(100).End();
  const s98::Bytes plain = b.Build();
  s98::Bytes titled = plain;
  const std::string title = "title text \x80\x81";
  titled.insert(titled.end(), title.begin(), title.end());
  S98Builder::SaveBytes(dir / "plain.s98", plain);
  S98Builder::SaveBytes(dir / "titled.s98", titled);

  for (const char* name : {"plain.s98", "titled.s98"}) {
    TOrvelant run;
    const base::Outcome o = run.Convert((dir / name).string());
    ASSERT_EQ(o.Result, base::Outcome::Converted) << o.Text;
    EXPECT_EQ(o.Text, "[Done]");
    EXPECT_EQ(run.Profile, 0);
  }
  const MidiFile m = MidiFile::Load((dir / "plain.mid").string());
  EXPECT_EQ(fs::file_size(dir / "plain.mid"), fs::file_size(dir / "titled.mid"));
  const auto ons = m.NoteOns();
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_EQ(ons[0].Tick, 0u);  // emitted by the second wait, stamped with the first tick
  EXPECT_EQ(ons[0].Bytes[1], 69);
  EXPECT_EQ(m.EndTick, 98u);  // 102 syncs -> tick 97, note-offs one tick later
}

// Devices of no known combination share the one file of --tracks: its piano roll is
// drawn, and the run line names only files that exist.
TEST_F(Run, TracksOfSeveralDevicesAreOneProduct) {
  S98Builder two;
  two.Device(4).Device(16);
  FmNote(two, 0);
  two.Write(1, 0, 0x90, 0x0F).Wait(2).End();  // SN76489 tone 1 at full level: no FM voice
  two.Save(dir / "song.s98");
  TOrvelant run;
  run.Opt.Tracks = run.Opt.Preview = true;
  run.Opt.VoiceFormats = kVoicesWopn;
  const base::Outcome outcome = run.Convert((dir / "song.s98").string());
  ASSERT_EQ(outcome.Result, base::Outcome::Converted) << outcome.Text;
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.mid", "song.png", "song.s98", "song_ID0_TSndYM2608.wopn"}));
  EXPECT_EQ(run.Remarks, (std::vector<std::string>{"no FM voice in song.mid (ID1_TSndSN76489): no bank written"}));
}

TEST_F(Run, TempoIsTheBarLengthToTheMicrosecond) {
  // A bar of N/96 s is four quarter notes of N/384 s: the tempo event holds that in whole
  // microseconds, rounded, not 60,000,000 over a whole number of beats per minute.
  struct Case {
    std::uint32_t bar;
    std::uint8_t tempo[3];
  } cases[] = {
      {192, {0x07, 0xA1, 0x20}},   // 500,000
      {1000, {0x27, 0xBC, 0x87}},  // 2,604,167 (2,608,695 at a rounded-down 23 BPM)
      {332, {0x0D, 0x31, 0x47}},   // 864,583 (869,565 at 69 BPM)
      {96, {0x03, 0xD0, 0x90}},    // 250,000
      {32, {0x01, 0x45, 0x85}},    // 83,333
      {1024, {0x28, 0xB0, 0xAB}},  // 2,666,667
  };
  S98Builder b;
  b.Device(4);
  FmNote(b, 0);
  b.Wait(3).End();
  b.Save(dir / "song.s98");
  for (const auto& c : cases) {
    TOrvelant run;
    run.Opt.BarDeltaTime = c.bar;
    ASSERT_EQ(run.Convert((dir / "song.s98").string()).Result, base::Outcome::Converted) << c.bar;
    const MidiFile m = MidiFile::Load((dir / "song.mid").string());
    ASSERT_FALSE(m.Events.empty());
    EXPECT_EQ(m.Events[0].Bytes, (std::vector<std::uint8_t>{0xFF, 0x51, 0x03, c.tempo[0], c.tempo[1], c.tempo[2]}))
        << "bar " << c.bar;
  }
}

TEST_F(Run, LongSongsKeepTheirNotesPastTheThirtyTwoBitSyncProduct) {
  // Syncs of 1/44100 s: 22,369,622 of them (8 min 27 s) times 192 passes 2^32. A note
  // there sounds at tick 48,695, and the song ends after it, not at its last tick before.
  S98Builder b;
  b.TimerNumerator = 1;
  b.TimerDenominator = 44100;
  b.Device(4);
  FmNote(b, 0);
  b.Wait(22369622).Write(0, 0, 0x28, 0x00).Write(0, 0, 0xA0, 0x20).Write(0, 0, 0x28, 0xF0);
  b.Wait(44100).End();
  b.Save(dir / "long.s98");
  TOrvelant run;
  ASSERT_EQ(run.Convert((dir / "long.s98").string()).Result, base::Outcome::Converted);
  const MidiFile m = MidiFile::Load((dir / "long.mid").string());
  const auto ons = m.NoteOns();
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].Tick, 0u);
  EXPECT_EQ(ons[1].Tick, 48695u);
  EXPECT_EQ(m.EndTick, 48792u);  // 22,413,722 syncs: tick 48,791, the note-offs one later
}

// Ten notes of one FM voice, two syncs (1.92 ticks) apart: the voice and the first key-on
// take 0x30-0x53, then each of nine more notes a wait, a key-off and a key-on (8 bytes).
S98Builder TenNotes() {
  S98Builder b;
  b.Device(4);
  FmNote(b, 0);
  for (int i = 0; i < 9; ++i) b.Wait(2).Write(0, 0, 0x28, 0x00).Write(0, 0, 0x28, 0xF0);
  return b;
}

TEST_F(Run, TagOffsetWithoutATagInsideTheSongIsIgnoredAndTheSongKeptWhole) {
  // A tag offset is also the end bound of the commands: one that points into the header
  // or the commands, where no "[S98]" stands, would end the song there (no note, or 3 of 10).
  const s98::Bytes tag = {'[', 'S', '9', '8', ']', 0xEF, 0xBB, 0xBF, 't', 'i', 't', 'l', 'e', '=', 'x', '\n', 0};
  const struct {
    std::uint32_t tagOffset;  // 0: the tag right after the end mark
    const char* note;         // the remark, or "" for none
  } cases[] = {
      {0x10, "warning: tag offset 0x10 lies inside the header: ignored"},
      {0x30, "warning: tag offset 0x30 lies inside the commands: ignored"},  // the first command
      {0x5E, "warning: tag offset 0x5E lies inside the commands: ignored"},  // the third note's key-off
      {0, ""},  // a real tag after the commands bounds them as before
  };
  for (const auto& c : cases) {
    S98Builder b = TenNotes();
    b.Wait(2).End();  // the last key-on sounds once time moves on
    const std::uint32_t end = std::uint32_t(s98::kHeaderSize + s98::kDeviceEntrySize + b.Commands.size());
    b.TagOffset = c.tagOffset != 0 ? c.tagOffset : end;
    s98::Bytes image = b.Build();
    image.insert(image.end(), tag.begin(), tag.end());
    S98Builder::SaveBytes(dir / "tagged.s98", image);
    Options o;
    o.TagMeta = true;
    TOrvelant run(o);
    const base::Outcome r = run.Convert((dir / "tagged.s98").string());
    ASSERT_EQ(r.Result, base::Outcome::Converted) << r.Text;
    EXPECT_EQ(r.Notes, c.note[0] != 0 ? std::vector<std::string>{c.note} : std::vector<std::string>{}) << c.tagOffset;
    const MidiFile m = MidiFile::Load((dir / "tagged.mid").string());
    EXPECT_EQ(m.NoteOns().size(), 10u) << c.tagOffset;
  }
}

TEST_F(Run, TicksPastTwoToTheThirtyOneAreRefusedNotWrapped) {
  // Syncs of 1000 s: a first note, then a key-off and a key-on after every 1000 syncs (9
  // bytes from 0x54 on). At bar 192 a sync is 96,000 ticks (192 x 500 s x 192 / 192), so
  // the 23rd wait (23,000 syncs: tick 2,208,000,000) passes 2^31 - 1; at bar 32 a sync is
  // 576,000 ticks and the 4th wait (tick 2,304,000,000) does. At bar 1024 (18,000 ticks a
  // sync) the 40 waits end at tick 720,000,000: every note on a tick of its own.
  S98Builder b;
  b.TimerNumerator = 1000;
  b.TimerDenominator = 1;
  b.Device(4);
  FmNote(b, 0);
  for (int i = 0; i < 40; ++i) b.Wait(1000).Write(0, 0, 0x28, 0x00).Write(0, 0, 0x28, 0xF0);
  b.Wait().End();
  b.Save(dir / "long.s98");
  const struct {
    std::uint32_t bar;
    const char* offset;  // of the wait refused, or nullptr: converted
  } cases[] = {{192, "byte offset 0x11A"}, {32, "byte offset 0x6F"}, {1024, nullptr}};
  for (const auto& c : cases) {
    Options o;
    o.BarDeltaTime = c.bar;
    TOrvelant run(o);
    const base::Outcome r = run.Convert((dir / "long.s98").string());
    if (c.offset != nullptr) {
      EXPECT_EQ(r.Result, base::Outcome::Failed) << c.bar;
      for (const char* part : {"long.s98", c.offset, "past MIDI tick 2147483647"})
        EXPECT_NE(r.Text.find(part), std::string::npos) << r.Text;
      EXPECT_EQ(Files(), std::vector<std::string>{"long.s98"});
      continue;
    }
    ASSERT_EQ(r.Result, base::Outcome::Converted) << r.Text;
    const auto ons = MidiFile::Load((dir / "long.mid").string()).NoteOns();
    ASSERT_EQ(ons.size(), 41u);
    for (std::size_t i = 0; i < ons.size(); ++i) EXPECT_EQ(ons[i].Tick, std::uint32_t(i) * 18000000u) << i;
  }
}

TEST_F(Run, ProgramChangesLeaveTheLevelsAlone) {
  // Algorithm 4 with every operator at total level 40; after the key-on a modulator level
  // is written again, which makes the model read the carriers' levels anew. The voice
  // capture of --program-change must not have zeroed them: the expression stays 40's.
  S98Builder b;
  b.Device(4);
  b.Write(0, 0, 0xB0, 0x04);
  for (int slot = 0; slot < 4; ++slot) {
    b.Write(0, 0, std::uint8_t(0x30 + slot * 4), 0x01);
    b.Write(0, 0, std::uint8_t(0x40 + slot * 4), 40);
  }
  b.Write(0, 0, 0xA4, 0x24).Write(0, 0, 0xA0, 0x0E).Write(0, 0, 0x28, 0xF0);
  b.Wait(2).Write(0, 0, 0x40, 40).Wait(2).Write(0, 0, 0x28, 0x00).Wait(2).End();
  b.Save(dir / "song.s98");
  struct Case {
    bool programChange, voiceBank;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    TOrvelant run;
    run.Opt.ProgramChange = c.programChange;
    run.Opt.VoiceBank = c.voiceBank;
    ASSERT_EQ(run.Convert((dir / "song.s98").string()).Result, base::Outcome::Converted);
    // Channel 1's expression after the set-up value 0.
    std::vector<std::pair<std::uint32_t, int>> expression;
    for (const auto& e : MidiFile::Load((dir / "song.mid").string()).Events)
      if (e.IsControl(11) && e.Channel() == 0 && e.Bytes[2] != 0) expression.push_back({e.Tick, e.Bytes[2]});
    EXPECT_EQ(expression, (std::vector<std::pair<std::uint32_t, int>>{{0, 36}}))
        << "program changes " << c.programChange << ", voice bank " << c.voiceBank;
  }
  // The bank's voice still has its carriers (operators 2 and 4) at full level.
  const s98::Bytes vm3 = base::LoadFile((dir / "song.vm3").string(), 1 << 20);
  ASSERT_EQ(vm3.size(), 8u + 2 * 55);  // the voice and the closing one
  for (int k = 0; k < 4; ++k) EXPECT_EQ(vm3[8 + 27 + 7 * k + 3] >> 2, k % 2 == 0 ? 40 : 0) << "operator " << k + 1;
}

TEST_F(Run, SharedAndPerDeviceConverters) {
  // YM2608 + YM2203 matches no profile: a file per device, named after its class.
  S98Builder two;
  two.Device(4).Device(2, 3993600);
  FmNote(two, 0);
  FmNote(two, 1);  // a YM2203 at half a YM2608's clock plays the same registers at the same pitch
  two.Wait(2).End();
  two.Save(dir / "a.b.s98");
  TOrvelant run;
  ASSERT_EQ(run.Convert((dir / "a.b.s98").string()).Result, base::Outcome::Converted);
  EXPECT_EQ(run.Profile, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.b.s98", "a.b_ID0_TSndYM2608.mid", "a.b_ID1_TSndYM2203.mid"}));
  for (const char* name : {"a.b_ID0_TSndYM2608.mid", "a.b_ID1_TSndYM2203.mid"}) {
    const auto ons = MidiFile::Load((dir / name).string()).NoteOns();
    ASSERT_EQ(ons.size(), 1u) << name;
    EXPECT_EQ(ons[0].Bytes[1], 69) << name;
  }
}

// A chip of the table's rows but of no profile beside an SN76489: the census counts it, so
// the two do not share one file and MIDI channels, and each keeps its own note. The row is
// this test's own: a YM2608-like FM chip at an S98 type the format does not define.
TEST_F(Run, AChipOfANewRowKeepsItsOwnChannelsBesideAnSN76489) {
  std::vector<TChipInfo> rows(DefaultChipTable().begin(), DefaultChipTable().end());
  TChipInfo fake = *ChipRow(DefaultChipTable(), s98::kTypeYM2608);
  fake.Id = base::ChipId::K051649;  // an id of no profile beside an SN76489
  fake.Type = 0x40;
  fake.Name = "Fake";
  fake.FileSuffix = "Fake";
  rows.push_back(fake);

  S98Builder b;
  b.Device(0x40).Device(16, 3579545);
  FmNote(b, 0);            // FM channel 1 at A4 (fnum 1038, block 4 at 7987200 Hz)
  b.Write(1, 0, 0, 0x8E);  // SN76489: latch tone 1, period bits 3-0 = 0xE
  b.Write(1, 0, 0, 0x0F);  // period bits 9-4 = 0x0F: period 254
  b.Write(1, 0, 0, 0x90);  // tone 1 attenuation 0: full level
  b.Wait(3).End();
  b.Save(dir / "pair.s98");
  TOrvelant run;
  run.Chips = rows;
  ASSERT_EQ(run.Convert((dir / "pair.s98").string()).Result, base::Outcome::Converted);
  EXPECT_EQ(run.Profile, kProfileNone);
  EXPECT_EQ(Files(), (std::vector<std::string>{"pair.s98", "pair_ID0_Fake.mid", "pair_ID1_TSndSN76489.mid"}));
  const auto fm = MidiFile::Load((dir / "pair_ID0_Fake.mid").string()).NoteOns();
  ASSERT_EQ(fm.size(), 1u);
  EXPECT_EQ(fm[0].Bytes[0], 0x90);  // MIDI channel 1, as FM 1 of a YM2608 alone
  EXPECT_EQ(fm[0].Bytes[1], 69);
  const auto psg = MidiFile::Load((dir / "pair_ID1_TSndSN76489.mid").string()).NoteOns();
  ASSERT_EQ(psg.size(), 1u);
  EXPECT_EQ(psg[0].Bytes[0], 0x90);  // tone 1 on MIDI channel 1 of its own file
  // 3579545 Hz / (32 x 254) = 440.4 Hz: A4
  EXPECT_EQ(psg[0].Bytes[1], 69);
}

TEST_F(Run, UnaddressedEntriesAndOplOnly) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint32_t> types;
    int writeTo;  // -1: no writes
    int profile;
    std::size_t notes;
  } cases[] = {
      {"unused entry", {4, 3}, 0, 7, 1},
      {"nothing addressed", {4, 3}, -1, 0, 0},
      {"ymf262 alone", {9}, 0, 12, 0},
      {"clock 0 runs at 7987200", {4}, 0, 7, 1},
  };
  for (const auto& c : cases) {
    S98Builder b;
    for (auto t : c.types) b.Device(t, 0);
    if (c.writeTo >= 0) FmNote(b, c.writeTo);
    b.Wait(3).End();
    const auto path = dir / (std::string(c.name) + ".s98");
    b.Save(path);
    TOrvelant run;
    const base::Outcome o = run.Convert(path.string());
    ASSERT_EQ(o.Result, base::Outcome::Converted) << c.name;
    EXPECT_EQ(run.Profile, c.profile) << c.name;
    ASSERT_EQ(o.Written.size(), 1u) << c.name;
    const auto ons = MidiFile::Load(o.Written[0]).NoteOns();
    ASSERT_EQ(ons.size(), c.notes) << c.name;
    if (c.notes) {
      EXPECT_EQ(ons[0].Bytes[1], 69) << c.name;  // 1038 at block 4 and 7987200 Hz
    }
  }
}

TEST_F(Run, RefusalsAndErrorsWriteNothing) {
  S98Builder bad;
  bad.Device(4).Raw({0x90, 0xFD});
  bad.Save(dir / "bad.s98");
  S98Builder missing;
  missing.Device(4).Device(4).Device(4).Write(0, 0, 0x28, 0).Wait().Write(3, 0, 0x28, 0xF0).Wait().End();
  missing.Save(dir / "missing.s98");

  TOrvelant refused;
  const base::Outcome r = refused.Convert((dir / "bad.s98").string());
  EXPECT_EQ(r.Result, base::Outcome::Refused);
  EXPECT_EQ(r.Text, s98::StructureMessage(0x31));

  // Errors name the file, and for bad data the offset and what was wrong.
  const struct {
    const char* file;
    std::initializer_list<const char*> parts;
  } errors[] = {
      {"missing.s98", {"missing.s98", "device 3", "0x54", "lists 3"}},
      {"absent.s98", {"absent.s98"}},
  };
  for (const auto& c : errors) {
    TOrvelant run;
    const base::Outcome o = run.Convert((dir / c.file).string());
    EXPECT_EQ(o.Result, base::Outcome::Failed) << c.file;
    for (const char* part : c.parts) EXPECT_NE(o.Text.find(part), std::string::npos) << o.Text;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.s98", "missing.s98"}));
}

TEST_F(Run, DebugSwitchTurnsOnVoiceBankMode) {
  fs::create_directories(dir / "bin");
  EXPECT_FALSE(VoiceBankSwitchIn((dir / "bin").string()));
  std::ofstream(dir / "bin" / "debug.txt") << "";
  EXPECT_TRUE(VoiceBankSwitchIn((dir / "bin").string()));
  EXPECT_FALSE(VoiceBankSwitchIn(""));
  S98Builder b;
  b.Device(4);
  FmNote(b, 0);
  b.Write(0, 0, 0x00, 0x10).Write(0, 0, 0x08, 0x0F).Write(0, 0, 0x07, 0x3E);  // SSG A tone
  b.Wait(3).End();
  b.Save(dir / "song.s98");

  TOrvelant withoutPrograms;
  withoutPrograms.Opt.VoiceBank = VoiceBankSwitchIn((dir / "bin").string());
  const base::Outcome o = withoutPrograms.Convert((dir / "song.s98").string());
  EXPECT_TRUE(withoutPrograms.Opt.VoiceBank);
  EXPECT_EQ(o.Written, (std::vector<std::string>{(dir / "song.mid").string()}));
  // In voice-bank mode the SSG channel is an FM voice: program 87, like FM.
  for (const auto& e : MidiFile::Load((dir / "song.mid").string()).Events) {
    if ((e.Status() & 0xF0) == 0xC0) {
      EXPECT_EQ(e.Bytes[1], 87);
    }
  }

  TOrvelant withPrograms;
  withPrograms.Opt.VoiceBank = true;
  withPrograms.Opt.ProgramChange = true;
  withPrograms.Opt.OutputDir = (dir / "out").string();
  fs::create_directories(dir / "out");
  ASSERT_EQ(withPrograms.Convert((dir / "song.s98").string()).Result, base::Outcome::Converted);
  EXPECT_TRUE(fs::exists(dir / "out" / "song.mid"));
  ASSERT_TRUE(fs::exists(dir / "out" / "song.vm3"));
  EXPECT_EQ(fs::file_size(dir / "out" / "song.vm3"), 8u + 3 * 55);  // FM voice, SSG preset, closing voice
}

TEST_F(Run, UnwritableBankIsAnError) {
  S98Builder b;
  b.Device(4);
  FmNote(b, 0);
  b.Wait(3).End();
  b.Save(dir / "song.s98");
  fs::create_directories(dir / "song.vm3");  // a folder where the bank would go
  TOrvelant run;
  run.Opt.VoiceBank = true;
  run.Opt.ProgramChange = true;
  const base::Outcome o = run.Convert((dir / "song.s98").string());
  EXPECT_EQ(o.Result, base::Outcome::Failed);
  // The MIDI file and the bank go together or not at all.
  EXPECT_NE(o.Text.find("song.vm3"), std::string::npos) << o.Text;
  EXPECT_NE(o.Text.find("no file was written"), std::string::npos) << o.Text;
  EXPECT_FALSE(fs::exists(dir / "song.mid"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.s98", "song.vm3"}));
}

TEST_F(Run, NestedConversionFromThePump) {
  S98Builder b;
  b.Device(4);
  FmNote(b, 0);
  b.Wait(3).End();
  b.Save(dir / "outer.s98");
  b.Save(dir / "inner.s98");
  TOrvelant outer;
  int pumped = 0;
  bool nestedDone = false;
  outer.Pump = [&] {
    if (++pumped != 5) return;
    TOrvelant inner;
    nestedDone = inner.Convert((dir / "inner.s98").string()).Result == base::Outcome::Converted;
  };
  ASSERT_EQ(outer.Convert((dir / "outer.s98").string()).Result, base::Outcome::Converted);
  EXPECT_TRUE(nestedDone);
  EXPECT_EQ(fs::file_size(dir / "outer.mid"), fs::file_size(dir / "inner.mid"));
}

TEST_F(Run, DamagedFilesNeverCrashAndRefusalsWriteNothing) {
  S98Builder b;
  b.Device(4).Device(16);
  FmNote(b, 0);
  b.Wait(5).Write(0, 0, 0x28, 0).Wait(300).End();
  const s98::Bytes good = b.Build();
  std::mt19937 rng(12345);
  for (int i = 0; i < 300; ++i) {
    s98::Bytes f = good;
    if (i < int(good.size())) {
      f.resize(std::size_t(i));  // every truncation
    } else {
      for (int k = 0; k < 3; ++k) f[rng() % f.size()] = std::uint8_t(rng());
    }
    const auto path = dir / "damaged.s98";
    S98Builder::SaveBytes(path, f);
    fs::remove(dir / "damaged.mid");
    TOrvelant run;
    const bool converted = run.Convert(path.string()).Result == base::Outcome::Converted;
    EXPECT_EQ(fs::exists(dir / "damaged.mid"), converted) << i;
  }
}

}  // namespace

// A YM2413 starts in melody mode: chip channels 7-9 (MIDI 7-9) play notes before, and
// without, any write to register 0x0E.
TEST(RunYM2413, ChannelsSevenToNinePlayWithoutRhythmModeWritten) {
  S98Builder b;
  b.Device(s98::kTypeYM2413, 3579545);
  for (std::uint8_t k = 6; k < 9; ++k) {
    b.Write(0, 0, std::uint8_t(0x30 + k), 0x30);  // piano, loudest
    b.Write(0, 0, std::uint8_t(0x10 + k), 0x20);  // F-number 0x120, block 4, key on: A4
    b.Write(0, 0, std::uint8_t(0x20 + k), 0x19);
  }
  b.Wait(10).End();
  TOrvelant run;
  std::vector<TOutputFile> outputs;
  ASSERT_TRUE(run.ConvertImage(b.Build(), "song.s98", outputs)) << run.Message;
  ASSERT_EQ(outputs.size(), 1u);
  std::vector<std::pair<int, int>> notes;  // channel, key
  for (const MidiEvent& e : MidiFile::Parse(outputs[0].Data).NoteOns()) notes.push_back({e.Channel(), e.Bytes[1]});
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{6, 69}, {7, 69}, {8, 69}}));
}
