/*
 * Checks the Standard MIDI File writer, from single numbers to whole images. Events go into a TSmf
 * in whatever order a test needs, are put in stable tick order by SortByTick or by Build, and come
 * out as one track with delta times and a closing end-of-track event. Expected bytes are written
 * by hand or derived from a model list sorted with std::stable_sort. Build can also release the
 * events as it writes, and it refuses a track longer than the given limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <random>
#include <vector>

#include "midi/Smf.hpp"
#include "support/MidiReader.hpp"

using namespace orvelant;

namespace {

// Skips the 14-byte MThd chunk and the 8 bytes of MTrk tag and length. The list must hold at least
// one event: for an empty one Build returns no bytes, and the offset of 22 would lie past the end.
Bytes Track(TSmf& smf) {
  const Bytes file = smf.Build();
  return Bytes(file.begin() + 22, file.end());
}

// The highest group comes first and every byte but the last has its top bit set: 128 is 1 * 128 +
// 0, hence 0x81 0x00. 0x0FFFFFFF is the largest value four bytes hold.
TEST(SmfVarLen, BigEndianSevenBitGroups) {
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {0x3FFF, {0xFF, 0x7F}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const auto& c : cases) {
    // The buffer is longer than the longest case, so the returned pointer, not the buffer's size,
    // tells how much was written.
    Bytes out(5, 0xEE);
    EXPECT_EQ(SmfVarLenSize(c.value), c.bytes.size()) << c.value;
    EXPECT_EQ(PutSmfVarLen(out.data(), c.value) - out.data(), std::ptrdiff_t(c.bytes.size())) << c.value;
    out.resize(c.bytes.size());
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

// Each expected body starts with its delta time. Bend values outside 0 to 127 are clamped, so 200
// gives 0x7F and -5 gives 0, always in the high data byte with the low one 0.
TEST(SmfWriter, EventBodies) {
  struct Case {
    const char* name;
    void (*add)(TSmf&);
    Bytes body;
  } cases[] = {
      {"tempo 500,000 us (120 BPM)",
       [](TSmf& s) { s.AddTempo(0, 500000); },
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {"master volume sysex",
       [](TSmf& s) {
         // The caller passes only the payload. The writer adds 0xF0, the length and the closing
         // 0xF7, which the length counts: six bytes give 0x07.
         s.AddSysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x76});
       },
       {0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x76, 0xF7}},
      {"note on", [](TSmf& s) { s.AddNoteOn(0, 3, 60, 100); }, {0x00, 0x93, 60, 100}},
      {"note off", [](TSmf& s) { s.AddNoteOff(0, 9, 36); }, {0x00, 0x89, 36, 0}},
      {"program", [](TSmf& s) { s.AddProgramChange(0, 15, 87); }, {0x00, 0xCF, 87}},
      {"control", [](TSmf& s) { s.AddControlChange(0, 0, 11, 99); }, {0x00, 0xB0, 11, 99}},
      {"bend above range", [](TSmf& s) { s.AddPitchBend(0, 1, 200); }, {0x00, 0xE1, 0x00, 0x7F}},
      {"bend below range", [](TSmf& s) { s.AddPitchBend(0, 1, -5); }, {0x00, 0xE1, 0x00, 0x00}},
      {"delta 128", [](TSmf& s) { s.AddNoteOn(128, 0, 60, 1); }, {0x81, 0x00, 0x90, 60, 1}},
  };
  for (const auto& c : cases) {
    TSmf smf;
    // With the end at tick 0, the end-of-track event follows the last event at delta 0 in each
    // case, even after the note at tick 128.
    smf.EndTick = 0;
    c.add(smf);
    Bytes want = c.body;
    want.insert(want.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(Track(smf), want) << c.name;
  }
}

TEST(SmfWriter, StableSortKeepsInsertionOrderAtEqualTicks) {
  TSmf smf;
  // Added in decreasing tick order, with runs of equal ticks.
  const int ticks[] = {5, 3, 5, 0, 3, 5, 0};
  // The note number records the insertion order. Tick 0 was given to notes 3 and 6, tick 3 to 1
  // and 4, tick 5 to 0, 2 and 5, which is the order expected below.
  for (int i = 0; i < 7; ++i) smf.AddNoteOn(ticks[i], 0, std::uint8_t(i), 1);
  smf.SortByTick();
  const int wantNotes[] = {3, 6, 1, 4, 0, 2, 5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(smf[i].Data1, wantNotes[i]) << i;
}

TEST(SmfWriter, LongListsKeepTheStableOrderAcrossBlocks) {
  // Enough events to fill several storage blocks, ticks mostly rising with some running
  // ahead, and names put in front: the track must list them as a stable sort would.
  TSmf smf;
  std::vector<std::pair<std::int32_t, std::uint8_t>> model;  // tick, note
  // A fixed seed gives the same sequence on each run.
  std::mt19937 random(7);
  std::int32_t tick = 0;
  for (int i = 0; i < 700000; ++i) {
    tick += int(random() % 4 == 0);
    // An event one tick ahead leaves the following ones behind it until the running tick catches
    // up, so the list is nearly but not fully sorted.
    const std::int32_t t = random() % 50 == 0 ? tick + 1 : tick;
    const auto note = std::uint8_t(i % 128);
    smf.AddNoteOn(t, 0, note, 1);
    model.emplace_back(t, note);
  }
  // Each prepended event goes before the earlier ones, so the track starts with 'b' and then 'a'.
  smf.PrependMeta(0x03, {'a'});
  smf.PrependMeta(0x01, {'b'});
  std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

  const Bytes track = Track(smf);
  const Bytes names = {0x00, 0xFF, 0x01, 0x01, 'b', 0x00, 0xFF, 0x03, 0x01, 'a'};
  ASSERT_TRUE(std::equal(names.begin(), names.end(), track.begin()));
  Bytes want(names);
  // Delta times as seven-bit groups, most significant first.
  const auto putDelta = [&want](std::uint32_t v) {
    // The lowest group has no continuation bit, and each higher one is put in front with 0x80 set:
    // 300 = 2 * 128 + 44 becomes 0x82 0x2C.
    Bytes groups{std::uint8_t(v & 0x7F)};
    while ((v >>= 7) != 0) groups.insert(groups.begin(), std::uint8_t(0x80 | (v & 0x7F)));
    want.insert(want.end(), groups.begin(), groups.end());
  };
  std::int32_t previous = 0;
  for (const auto& [t, note] : model) {
    putDelta(std::uint32_t(t - previous));
    want.insert(want.end(), {0x90, note, 1});
    previous = t;
  }
  want.insert(want.end(), {0x00, 0xFF, 0x2F, 0x00});
  EXPECT_TRUE(track == want);
  EXPECT_EQ(smf.Count(), model.size() + 2);
  EXPECT_EQ(smf[0].Data1, 0x01);
  // Build left the list itself sorted, and the two names shift each note's index by 2.
  EXPECT_EQ(smf[2 + 500000].Data1, model[500000].second);
}

TEST(SmfWriter, LateEventsFarBehindTheLatestKeepTheStableOrder) {
  // Events behind more than a window's worth of later ones, and key-offs a tick ahead of
  // the next key-ons (the rhythm sounds' pattern): the track is the stable sort's.
  TSmf smf;
  std::vector<std::pair<std::int32_t, std::uint8_t>> model;
  const auto add = [&](std::int32_t t, std::uint8_t note) {
    smf.AddNoteOn(t, 0, note, 1);
    model.emplace_back(t, note);
  };
  for (int i = 0; i < 3000; ++i) {
    add(i, 1);
    // Note 2 for tick i + 1 is added before note 1 of that tick, so a stable sort must keep 2
    // ahead of 1.
    add(i + 1, 2);
    // Ticks 499, 999 and 1499 arrive after ticks 1000, 2000 and 3000, and must land behind the
    // notes already at their ticks.
    if (i % 1000 == 999) add(i / 2, 3);  // 1500 events back
  }
  std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  smf.SortByTick();
  ASSERT_EQ(smf.Count(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(smf[i].Tick, model[i].first) << i;
    ASSERT_EQ(smf[i].Data1, model[i].second) << i;
  }
}

TEST(SmfWriter, SortsWhatCameOutOfOrderSinceTheLastSort) {
  // A list known to be in order is not sorted again: events added behind the latest one
  // after a sort, and a name prepended (tick 0) ahead of an event before 0, still are.
  TSmf smf;
  for (int i = 0; i < 3000; ++i) smf.AddNoteOn(i, 0, 1, 1);
  smf.SortByTick();
  // The 2000 rising events that follow must not hide that this one is out of place. It belongs at
  // index 11, right after the first event of tick 10.
  smf.AddNoteOn(10, 0, 2, 1);
  for (int i = 3000; i < 5000; ++i) smf.AddNoteOn(i, 0, 3, 1);
  smf.SortByTick();
  EXPECT_EQ(smf[10].Data1, 1);
  EXPECT_EQ(smf[11].Data1, 2);
  EXPECT_EQ(smf[12].Tick, 11);

  TSmf early;
  early.AddNoteOn(-1, 0, 5, 1);
  early.AddNoteOn(4, 0, 6, 1);
  early.PrependMeta(0x03, {'a'});
  early.SortByTick();
  ASSERT_EQ(early.Count(), 3u);
  EXPECT_EQ(early[0].Tick, -1);
  EXPECT_EQ(early[1].Status, 0xFF);
  EXPECT_EQ(early[2].Data1, 6);
}

TEST(SmfWriter, ReleasedEventsGiveTheSameImageAndKeepTheirSounds) {
  const auto fill = [](TSmf& smf) {
    for (int i = 0; i < 600000; ++i) {  // several blocks
      smf.AddNoteOn(i, 9, 36, 100);
      smf.AddNoteOff(i + 1, 9, 36);
    }
    // Added last but with early ticks, so both images depend on the sort. The count is 2 * 600000
    // notes plus these two events.
    smf.AddProgramChange(5, 0, 42);
    smf.AddMeta(7, 0x06, {'x'});
    smf.EndTick = 600001;
  };
  TSmf kept, released;
  fill(kept);
  fill(released);
  const Bytes image = kept.Build();
  EXPECT_TRUE(released.Build(true) == image);
  EXPECT_EQ(kept.Count(), 1200002u);
  EXPECT_EQ(released.Count(), 0u);
  std::bitset<128> programs, drums;
  // The used programs and drum keys must survive the release, since the events they came from are
  // gone. Notes on channel index 9 count as drums.
  released.UsedSounds(programs, drums);
  EXPECT_TRUE(programs.test(42));
  EXPECT_EQ(programs.count(), 1u);
  EXPECT_TRUE(drums.test(36));
  EXPECT_EQ(drums.count(), 1u);
}

TEST(SmfWriter, TrackLengthLimit) {
  // A track of 12 bytes: note on, note off, end of track, each with a one-byte delta.
  struct Case {
    std::uint64_t limit;
    bool fits;
  } cases[] = {{12, true}, {11, false}, {0, false}};
  for (const auto& c : cases) {
    TSmf smf;
    smf.AddNoteOn(0, 0, 60, 100);
    smf.AddNoteOff(10, 0, 60);
    if (c.fits) {
      // The limit is inclusive: 12 bytes pass a limit of 12.
      EXPECT_EQ(smf.Build(true, c.limit).size(), 22u + 12u) << c.limit;
      continue;
    }
    try {
      smf.Build(true, c.limit);
      ADD_FAILURE() << "a 12-byte track passed the limit " << c.limit;
    } catch (const TSmfTrackTooLong& e) {
      EXPECT_STREQ(e.what(),
                   "a MIDI track of 12 bytes would pass the 4294967295 bytes (4 GiB) its length field holds; "
                   "no file was written");
    }
    // Release was requested, so the length has to be checked before the first event is dropped.
    EXPECT_EQ(smf.Count(), 2u) << "the events stay when the image is refused";
  }
  // The limit itself: a length field holds 2^32 - 1.
  EXPECT_NO_THROW(CheckSmfTrackLength(0xFFFFFFFFu));
  EXPECT_THROW(CheckSmfTrackLength(0x100000000u), TSmfTrackTooLong);
}

TEST(SmfWriter, FileLayout) {
  TSmf smf;
  smf.AddNoteOn(10, 0, 60, 100);
  smf.AddNoteOff(4, 0, 60);
  smf.EndTick = 2;  // earlier than the last event: end of track at delta 0
  const Bytes file = smf.Build();
  // Format 0, one track, 0x30 = 48 ticks per quarter note.
  const Bytes head = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x30, 'M', 'T', 'r', 'k'};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
  const std::uint32_t n = file[18] << 24 | file[19] << 16 | file[20] << 8 | file[21];
  EXPECT_EQ(n, file.size() - 22);
  // The events at ticks 10 and 4 come out sorted, giving deltas 4 and 6.
  const Bytes body = {0x04, 0x80, 60, 0, 0x06, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(Bytes(file.begin() + 22, file.end()), body);
}

TEST(SmfWriter, EmptyListGivesNoImage) {
  TSmf smf;
  EXPECT_TRUE(smf.Build().empty());
}

}  // namespace
