// The tempo finder, the note reader and the piano roll, each on small made-up inputs;
// --bar auto on the corpus logs.
#include <algorithm>
#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "run/BarAuto.hpp"
#include "run/Orvelant.hpp"
#include "midi/NoteList.hpp"
#include "midi/Quantize.hpp"
#include "midi/Smf.hpp"
#include "midi/Tempo.hpp"
#include "preview/PianoRoll.hpp"
#include "voices/Voice.hpp"

using namespace orvelant;

namespace {

// Onsets of a song whose row lasts rowSeconds: every row (a hi-hat), plus one more on
// every beat of rowsPerBeat rows (a kick), written in the sync a driver's frame falls in.
std::vector<std::uint32_t> Rows(double rowSeconds, int rowsPerBeat, double syncSeconds, int count) {
  std::vector<std::uint32_t> onsets;
  for (int r = 0; r < count; ++r) {
    const auto sync = std::uint32_t(std::floor((0.25 + r * rowSeconds) / syncSeconds + 1e-9));
    onsets.push_back(sync);
    if (r % rowsPerBeat == 0) onsets.push_back(sync);
  }
  return onsets;
}

struct TempoCase {
  const char* Name;
  double RowSeconds, SyncSeconds;
  int RowsPerBeat;
  std::uint32_t Lo, Hi;  // the bar expected
};

TEST(ChooseBar, FindsTheBeatOfRowsAndFrames) {
  const TempoCase cases[] = {
      // 0.125 s rows, 4 to the beat: 120 BPM, exactly the default.
      {"1 ms syncs", 0.125, 0.001, 4, 192, 192},
      // Six frames of 1/60 s, 4 to the beat: 150 BPM; 384 x 0.4 s = 153.6.
      {"frame syncs", 0.1, 1 / 60.0, 4, 153, 154},
      // Ten frames of 1/60 s in 10 ms syncs (onsets a sync early or late), 4 to the beat: 90 BPM.
      {"10 ms syncs", 10 / 60.0, 0.01, 4, 256, 256},
      // Three rows of 0.2 s to the beat: 100 BPM.
      {"triple", 0.2, 0.01, 3, 230, 231},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempoChoice t = ChooseBar(Rows(c.RowSeconds, c.RowsPerBeat, c.SyncSeconds, 400), c.SyncSeconds / 2);
    EXPECT_FALSE(t.TooFew);
    EXPECT_GE(t.Bar, c.Lo);
    EXPECT_LE(t.Bar, c.Hi);
    EXPECT_NEAR(t.RowSeconds, c.RowSeconds, 1e-3);
    EXPECT_GE(t.Share, t.DefaultShare);
  }
}

TEST(ChooseBar, KeepsTheDefaultWithoutABeat) {
  // Fewer than eight notes.
  TTempoChoice t = ChooseBar({10, 20, 30, 40, 50, 60, 70}, 0.005);
  EXPECT_TRUE(t.TooFew);
  EXPECT_EQ(t.Bar, 192u);
  EXPECT_EQ(t.Notes, 7u);
  EXPECT_EQ(DescribeTempo(t), "fewer than 8 notes: bar 192 kept");
  // Eight notes struck together: no interval to find a row in.
  t = ChooseBar(std::vector<std::uint32_t>(8, 100), 0.005);
  EXPECT_FALSE(t.TooFew);
  EXPECT_EQ(t.RowSeconds, 0);
  EXPECT_EQ(t.Bar, 192u);
  EXPECT_EQ(DescribeTempo(t), "no beat in the notes: bar 192 kept");
}

TEST(ChooseBar, FoldsTheBeatIntoTheRange) {
  // Rows of 1.5 s, every one a beat: 40 BPM would need a bar of 576 x ... beyond 1024.
  const TTempoChoice slow = ChooseBar(Rows(1.5, 1, 0.01, 60), 0.005);
  EXPECT_GE(slow.Bar, 32u);
  EXPECT_LE(slow.Bar, 1024u);
  const double beats = 60.0 / 1.5;
  const double ratio = slow.Bpm() / beats;
  EXPECT_NEAR(ratio, std::round(ratio), 0.03) << slow.Bpm();
}

// Rows of 12 ticks in both times. Short notes last half a row; the lengthened ends rejoin
// the list in tick order, in their own order, before the next row's events.
TEST(QuantizeToRows, LengthenedEndsKeepTheListInTickOrder) {
  TSmf smf;
  smf.AddNoteOn(0, 0, 60, 100);
  smf.AddNoteOff(2, 0, 60);           // snaps to 0: ends at 6, half a row
  smf.AddNoteOn(3, 1, 64, 100);       // snaps to 0
  smf.AddNoteOff(4, 1, 64);           // snaps to 0: ends at 6, after the first end
  smf.AddControlChange(7, 2, 7, 90);  // snaps to 12
  smf.AddNoteOn(11, 0, 62, 100);      // snaps to 12
  smf.AddNoteOff(13, 0, 62);          // snaps to 12: ends where the next note starts, at 18
  smf.AddNoteOn(17, 0, 65, 100);      // snaps to 12, held by 62: 6 ticks after it, as in the song
  smf.AddNoteOff(29, 0, 65);          // snaps to 24
  smf.EndTick = 31;
  const TRowGridTicks grid{0, 12, 0, 12};
  TQuantizeStats stats;
  QuantizeToRows(smf, grid, stats);
  std::vector<std::array<int, 3>> got;
  smf.ForEach([&](const TSmfEvent& e) { got.push_back({e.Tick, e.Status, e.Data1}); });
  const std::vector<std::array<int, 3>> want{{0, 0x90, 60},  {0, 0x91, 64},  {6, 0x80, 60},
                                             {6, 0x81, 64},  {12, 0xB2, 7},  {12, 0x90, 62},
                                             {18, 0x80, 62}, {18, 0x90, 65}, {24, 0x80, 65}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(stats.Onsets, 4u);
  EXPECT_EQ(stats.OnGrid, 3u);  // 65 is off its row
  EXPECT_EQ(stats.LargestShift, 5);
  EXPECT_EQ(smf.EndTick, 36);
}

// No note ends at or before its start, none is lost, and a channel's notes keep their
// order: a note-on whose row already holds a start of its channel (on channel 10, of its
// key) keeps its distance in the song from the row's first start, at least a tick after
// the one before; an end never comes before its start plus a tick.
TEST(QuantizeToRows, NoNoteShortenedToNothingOrLost) {
  using Note = std::array<int, 4>;  // channel, key, start, end (ticks)
  struct Case {
    const char* Name;
    TRowGridTicks Grid;
    std::vector<Note> In, Want;
  };
  const Case cases[] = {
      // Four notes of one tick in one row of 12: each its own tick; the last, with no next
      // note, lasts half a row.
      {"a run in one row",
       {0, 12, 0, 12},
       {{0, 60, 0, 1}, {0, 62, 1, 2}, {0, 64, 2, 3}, {0, 65, 3, 4}},
       {{0, 60, 0, 1}, {0, 62, 1, 2}, {0, 64, 2, 3}, {0, 65, 3, 9}}},
      // A row of a whole beat (40 ticks of the run, 48 of the file): the run keeps its
      // shape at 1.2 file ticks a tick; the last note lasts half a row (24) from its start.
      {"a run in a row of a beat",
       {0, 40, 0, 48},
       {{1, 50, 0, 5}, {1, 52, 5, 10}, {1, 53, 10, 15}},
       {{1, 50, 0, 6}, {1, 52, 6, 12}, {1, 53, 12, 36}}},
      // The same key twice in a row: two notes, the first ending before the second starts.
      {"one key struck twice", {0, 12, 0, 12}, {{2, 60, 0, 1}, {2, 60, 2, 3}}, {{2, 60, 0, 2}, {2, 60, 2, 8}}},
      // Two notes closer than a tick of the file (rows of 12 run ticks, 3 file ticks): the
      // second a tick after the first, lasting half a row (2 ticks, 1.5 rounded).
      {"closer than a tick of the file", {0, 12, 0, 3}, {{3, 60, 0, 1}, {3, 62, 1, 2}}, {{3, 60, 0, 1}, {3, 62, 1, 3}}},
      // Channel 10: two drums of one row sound together, ending a tick on (the channel's
      // next hit starts on their row); one drum twice is two hits, the second 3 ticks on.
      {"drums",
       {0, 12, 0, 12},
       {{9, 36, 0, 2}, {9, 42, 1, 2}, {9, 36, 3, 4}},
       {{9, 36, 0, 1}, {9, 42, 0, 1}, {9, 36, 3, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSmf smf;
    for (const Note& n : c.In) {
      smf.AddNoteOn(n[2], std::uint8_t(n[0]), std::uint8_t(n[1]), 100);
      smf.AddNoteOff(n[3], std::uint8_t(n[0]), std::uint8_t(n[1]));
    }
    TQuantizeStats stats;
    QuantizeToRows(smf, c.Grid, stats);
    // Pairs each note-off with the open note-on of its key, in list order.
    std::vector<Note> got;
    std::map<std::pair<int, int>, std::size_t> open;
    std::int32_t last = 0;
    smf.ForEach([&](const TSmfEvent& e) {
      EXPECT_GE(e.Tick, last) << "out of tick order";
      last = e.Tick;
      const std::pair<int, int> key{e.Status & 0x0F, e.Data1};
      if ((e.Status & 0xF0) == 0x90) {
        EXPECT_EQ(open.count(key), 0u) << "key " << e.Data1 << " struck while sounding at " << e.Tick;
        open[key] = got.size();
        got.push_back({key.first, key.second, e.Tick, -1});
      } else if (open.count(key) != 0) {
        got[open[key]][3] = e.Tick;
        open.erase(key);
      }
    });
    EXPECT_EQ(got, c.Want);
    EXPECT_EQ(stats.Onsets, c.In.size());
  }
}

// Several storage blocks of events, some added out of order and a name in front, on rows
// of 12.5 ticks of the run and 12 of the file: each event lands where the grid puts its
// own tick, in the stable order of the original ticks.
TEST(QuantizeToRows, LongListsSnapEveryEventAsTheGridDoes) {
  TSmf smf;
  std::vector<std::pair<std::int32_t, std::uint8_t>> model;  // tick, controller value
  for (int i = 0; i < 700000; ++i) {
    const std::int32_t tick = i / 3 - (i % 1000 == 999 ? 40 : 0);
    const auto value = std::uint8_t(i % 128);
    smf.AddControlChange(tick, 0, 7, value);
    model.emplace_back(tick, value);
  }
  smf.PrependMeta(0x03, {'a'});
  smf.EndTick = 233333;
  std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  const TRowGridTicks grid{0, 12.5, 0, 12};
  TQuantizeStats stats;
  QuantizeToRows(smf, grid, stats);
  ASSERT_EQ(smf.Count(), model.size() + 1);
  EXPECT_EQ(smf[0].Status, 0xFF);
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(smf[i + 1].Tick, grid.Snap(model[i].first)) << i;
    ASSERT_EQ(smf[i + 1].Data2, model[i].second) << i;
  }
  EXPECT_EQ(smf[1 + 18].Tick, 0);   // tick 6: row 0.48
  EXPECT_EQ(smf[1 + 21].Tick, 12);  // tick 7: row 0.56
  EXPECT_EQ(smf[1 + 57].Tick, 24);  // tick 19: row 1.52
  EXPECT_EQ(smf.EndTick, 224004);   // tick 233333: row 18666.64
}

TEST(TickGridShare, CountsOnsetsOnWholeTicks) {
  // Syncs of 1/192 s: half a tick a sync at 192, a whole one at 96, three quarters at 128;
  // the song starts a third of a tick late, which the phase takes up.
  const auto steps = [](double every) {
    std::vector<double> syncs;
    for (int i = 0; i < 96; ++i) syncs.push_back(i * every + 2.0 / 3);
    return syncs;
  };
  const double half = 1 / 384.0;
  EXPECT_DOUBLE_EQ(TickGridShare(steps(2), half, 192), 1.0);
  EXPECT_DOUBLE_EQ(TickGridShare(steps(1), half, 192), 0.5);
  EXPECT_DOUBLE_EQ(TickGridShare(steps(1), half, 96), 1.0);
  EXPECT_DOUBLE_EQ(TickGridShare(steps(3), half, 128), 0.25);
  EXPECT_DOUBLE_EQ(TickGridShare({}, half, 192), 0.0);
}

TEST(NoteList, PairsNotesAndRejectsCutFiles) {
  TSmf smf;
  smf.AddTempo(0, 500000);
  smf.AddNoteOn(0, 0, 60, 100);
  smf.AddNoteOn(5, 0, 60, 90);  // the same key again: the first note-off ends the first
  smf.AddNoteOff(10, 0, 60);
  smf.AddNoteOn(12, 9, 36, 127);
  smf.AddNoteOff(13, 9, 36);
  smf.AddNoteOff(20, 0, 60);
  smf.EndTick = 30;
  const auto image = smf.Build();
  const TNoteList list = ReadNoteList(image, "a.mid");
  ASSERT_EQ(list.Notes.size(), 3u);
  EXPECT_EQ(list.Notes[0].Start, 0);
  EXPECT_EQ(list.Notes[0].End, 10);
  EXPECT_EQ(list.Notes[1].Start, 5);
  EXPECT_EQ(list.Notes[1].End, 20);
  EXPECT_EQ(list.Notes[2].Channel, 9);
  EXPECT_EQ(list.Notes[2].End, 13);
  EXPECT_EQ(list.EndTick, 30);
  EXPECT_EQ(list.Division, 48);

  auto cut = image;
  cut.resize(cut.size() - 5);
  try {
    ReadNoteList(cut, "a.mid");
    FAIL() << "a cut file was read";
  } catch (const base::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("a.mid: offset 0x", 0), 0u) << e.what();
  }
  EXPECT_THROW(ReadNoteList({'M', 'T', 'h', 'x'}, "b.mid"), base::ConvertError);
}

// The notes taken from a converter's events are the notes its MIDI file holds: each list
// of events below, read back from the built image, gives the same spans.
TEST(NoteList, EventsGiveTheNotesOfTheirFile) {
  struct Ev {
    std::int32_t tick;
    int kind;  // 1 note-on, 0 note-off, 2 controller
    std::uint8_t channel, key, velocity;
  };
  struct Case {
    const char* name;
    std::vector<Ev> events;
    std::int32_t endTick;
  } cases[] = {
      {"same key twice, oldest ends first",
       {{0, 1, 0, 60, 100}, {5, 1, 0, 60, 90}, {10, 0, 0, 60, 0}, {20, 0, 0, 60, 0}},
       30},
      {"added out of tick order", {{40, 1, 2, 64, 80}, {10, 1, 1, 62, 70}, {50, 0, 2, 64, 0}, {20, 0, 1, 62, 0}}, 60},
      {"ticks before 0 count as 0", {{-6, 1, 3, 50, 90}, {-2, 2, 3, 7, 100}, {4, 0, 3, 50, 0}}, 10},
      {"a note-on at velocity 0 ends a note", {{0, 1, 9, 36, 127}, {3, 1, 9, 36, 0}, {6, 1, 9, 36, 127}}, 12},
      {"still sounding at the end, end before the last event", {{0, 1, 0, 70, 100}, {25, 2, 0, 11, 90}}, 8},
  };
  for (const auto& c : cases) {
    TSmf smf;
    for (const Ev& e : c.events) {
      if (e.kind == 1)
        smf.AddNoteOn(e.tick, e.channel, e.key, e.velocity);
      else if (e.kind == 0)
        smf.AddNoteOff(e.tick, e.channel, e.key);
      else
        smf.AddControlChange(e.tick, e.channel, e.key, e.velocity);
    }
    smf.EndTick = c.endTick;
    const TNoteList fromEvents = NotesOf(smf);
    const TNoteList fromFile = ReadNoteList(smf.Build(), "a.mid");
    ASSERT_EQ(fromEvents.Notes.size(), fromFile.Notes.size()) << c.name;
    for (std::size_t i = 0; i < fromFile.Notes.size(); ++i) {
      const TNoteSpan &a = fromEvents.Notes[i], &b = fromFile.Notes[i];
      EXPECT_EQ(std::tie(a.Start, a.End, a.Channel, a.Key, a.Velocity, a.Track),
                std::tie(b.Start, b.End, b.Channel, b.Key, b.Velocity, b.Track))
          << c.name << ", note " << i;
    }
    EXPECT_EQ(fromEvents.EndTick, fromFile.EndTick) << c.name;
    EXPECT_EQ(fromEvents.Division, fromFile.Division) << c.name;
  }
  // The spans of the first case, literally: 0-10 and 5-20 on key 60.
  TSmf smf;
  smf.AddNoteOn(0, 0, 60, 100);
  smf.AddNoteOn(5, 0, 60, 90);
  smf.AddNoteOff(10, 0, 60);
  smf.AddNoteOff(20, 0, 60);
  const TNoteList list = NotesOf(smf);
  ASSERT_EQ(list.Notes.size(), 2u);
  EXPECT_EQ(list.Notes[0].End, 10u);
  EXPECT_EQ(list.Notes[1].Start, 5u);
  EXPECT_EQ(list.Notes[1].End, 20u);
}

std::uint32_t Be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

TEST(PianoRoll, DrawsAPngOfThePreviewWidth) {
  TNoteList list;
  list.EndTick = 192 * 8;
  for (std::uint32_t i = 0; i < 32; ++i) {
    list.Notes.push_back({i * 48, i * 48 + 40, std::uint8_t(i % 3), std::uint8_t(48 + i), 127, 0});
    list.Notes.push_back({i * 48, i * 48 + 1, 9, std::uint8_t(i % 2 ? 36 : 42), 127, 0});
  }
  TChannelChips chips;
  chips[0] = chips[1] = "YM2612";
  chips[2] = "PSG";
  const auto png = RenderPianoRoll(list, chips, "song.mid");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(Be32(png, 16), std::uint32_t(kPreviewWidth));
  const std::uint32_t height = Be32(png, 20);
  EXPECT_GE(height, 200u);
  EXPECT_LE(height, 1000u);
  // Nothing to draw still gives a picture.
  const auto empty = RenderPianoRoll({}, {}, "");
  EXPECT_EQ(Be32(empty, 16), std::uint32_t(kPreviewWidth));
}

// The probe plays every note as the run does: voice banks switch program changes on, and
// in voice-bank mode they fix the YM2612's multiple and so its pitch.
TEST(BarAutoProbe, ConvertsWithTheRunsNoteOptions) {
  Options run;
  run.BarAuto = run.Tracks = run.Preview = true;
  run.VoiceBank = run.Velocity = run.Opl = run.TagMeta = true;
  run.PitchBend = run.PitchBendVib = run.Panpot = false;
  run.VoiceFormats = kVoicesWopn;
  run.BarDeltaTime = 300;
  const Options probe = ProbeOptions(run);
  EXPECT_TRUE(probe.ProgramChange);
  EXPECT_TRUE(probe.VoiceBank);
  EXPECT_TRUE(probe.Velocity);
  EXPECT_TRUE(probe.Opl);
  EXPECT_FALSE(probe.PitchBend);
  EXPECT_FALSE(probe.PitchBendVib);
  EXPECT_FALSE(probe.Panpot);
  // Nothing of the probe is written, and it chooses no bar of its own.
  EXPECT_FALSE(probe.BarAuto);
  EXPECT_FALSE(probe.Tracks);
  EXPECT_FALSE(probe.Preview);
  EXPECT_EQ(probe.VoiceFormats, 0u);
}

TEST(BarAutoCorpus, ChosenValueConvertsAsIfGiven) {
  namespace fs = std::filesystem;
  const fs::path dir = ORV_CORPUS_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".s98") continue;
    SCOPED_TRACE(entry.path().string());
    const s98::Bytes file = base::LoadFile(entry.path().string(), TOrvelant::kMaxFileSize);
    TOrvelant autoRun;
    autoRun.Opt.BarAuto = true;
    std::vector<TOutputFile> chosen, given;
    if (!autoRun.ConvertImage(file, "song.s98", chosen)) continue;
    ++seen;
    // The tempo chosen, and a file without notes says why.
    const auto silent = std::count_if(autoRun.Remarks.begin(), autoRun.Remarks.end(),
                                      [](const std::string& r) { return r.starts_with("no notes"); });
    ASSERT_EQ(autoRun.Remarks.size() - std::size_t(silent), 1u);
    TOrvelant fixed;
    fixed.Opt.BarDeltaTime = autoRun.BarDeltaTime;
    ASSERT_TRUE(fixed.ConvertImage(file, "song.s98", given));
    ASSERT_EQ(chosen.size(), given.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_TRUE(chosen[i].Data == given[i].Data) << chosen[i].Name;
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
