// The format-1 writer's bytes, the S98 writer's loop point, and the track names of
// every chip layout.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "run/Tracks.hpp"
#include "midi/NoteList.hpp"
#include "midi/SmfTracks.hpp"
#include "chips/Chips.hpp"
#include "vgm/S98Writer.hpp"
#include "s98/S98.hpp"

using namespace orvelant;
using pellion::TS98Writer;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SmfTracks, ChunksDeltasPerTrackAndDroppedEvents) {
  TSmf smf;
  smf.AddTempo(0, 500000);
  smf.AddNoteOn(10, 0, 60, 100);
  smf.AddNoteOn(20, 1, 62, 90);
  smf.AddNoteOff(200, 0, 60);
  smf.AddNoteOff(210, 1, 62);
  smf.AddControlChange(230, 2, 7, 1);  // a channel with no track: left out
  std::vector<TSmfTrack> tracks(3);
  AppendLeadMeta(tracks[1].Lead, 0x03, {'A'});
  AppendLeadMeta(tracks[2].Lead, 0x21, {1});
  TSmfRouting r;
  r.Source = &smf;
  r.MetaTrack = 0;
  r.ChannelTrack[0] = 1;
  r.ChannelTrack[1] = 2;
  const Bytes file = BuildSmfTracks(tracks, {r}, 300, 48);
  const Bytes want = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 48,
                      // conductor: tempo, end of track at 300 (delta 0x82 0x2C)
                      'M', 'T', 'r', 'k', 0, 0, 0, 12, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x82, 0x2C, 0xFF, 0x2F,
                      0x00,
                      // channel 1: name, note at 10, off at 200 (delta 190 = 0x81 0x3E), end at 300 (delta 100)
                      'M', 'T', 'r', 'k', 0, 0, 0, 18, 0x00, 0xFF, 0x03, 0x01, 'A', 0x0A, 0x90, 60, 100, 0x81, 0x3E,
                      0x80, 60, 0, 0x64, 0xFF, 0x2F, 0x00,
                      // channel 2: port 1, note at 20, off at 210, end at 300 (delta 90)
                      'M', 'T', 'r', 'k', 0, 0, 0, 18, 0x00, 0xFF, 0x21, 0x01, 0x01, 0x14, 0x91, 62, 90, 0x81, 0x3E,
                      0x81, 62, 0, 0x5A, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(file, want);
}

TEST(S98Loop, LoopPointFallsOnTheCommandAtItsTime) {
  struct Case {
    const char* name;
    std::size_t devices;      // entries in the header: more than four move the commands
    std::uint32_t loopTime;   // marked after the write at time 10, before the one at 30
    std::size_t bytesBefore;  // command bytes from the dump offset to the loop point
    std::uint32_t waitAfter;  // syncs from the loop point to the next write
  } cases[] = {
      // FE 08 (the 10 syncs before the first write), then:
      {"on the next write", 4, 30, 2 + 3 + 2, 0},  // write, FE 12 (20 syncs), loop, write
      {"inside the wait", 4, 15, 2 + 3 + 2, 15},   // write, FE 03 (5), loop, FE 0D (15), write
      {"one sync in", 6, 11, 2 + 3 + 1, 19},       // write, FF, loop, FE 11, write; header of six entries
      {"at the last write", 4, 10, 2 + 3, 20},     // write, loop, FE 12, write
  };
  for (const auto& c : cases) {
    TS98Writer w;
    w.Header.assign(s98::kHeaderSize + c.devices * s98::kDeviceEntrySize, 0);
    s98::PutLE32(w.Header.data() + 0x14, std::uint32_t(w.Header.size()));
    w.AddEvent({10, 0, 0, 0x01, 0x02});
    w.MarkLoop(c.loopTime);
    w.AddEvent({30, 0, 0, 0x03, 0x04});
    const Bytes image = w.Build();
    const std::uint32_t dump = s98::GetLE32(image.data() + 0x14);
    const std::uint32_t loop = s98::GetLE32(image.data() + 0x18);
    EXPECT_EQ(loop, dump + c.bytesBefore) << c.name;
    // From the loop point: the wait left, then the second write.
    std::size_t pos = loop;
    std::uint32_t wait = 0;
    while (image[pos] >= 0xFE) {
      if (image[pos++] == 0xFF) {
        wait += 1;
      } else {
        std::uint32_t v = 0;
        ASSERT_TRUE(s98::ReadVarLen(image, pos, v));
        wait += v + 2;
      }
    }
    EXPECT_EQ(wait, c.waitAfter) << c.name;
    EXPECT_EQ(image[pos + 1], 0x03) << c.name;
    EXPECT_EQ(w.Events(1).Delta, 20) << c.name;
  }
  // Before the first write the loop starts with the commands.
  TS98Writer w;
  w.MarkLoop(0);
  w.AddEvent({5, 0, 0, 0x01, 0x02});
  const Bytes image = w.Build();
  EXPECT_EQ(s98::GetLE32(image.data() + 0x18), TS98Writer::kHeaderImageSize);
  // No mark, no loop point.
  TS98Writer none;
  none.AddEvent({5, 0, 0, 0x01, 0x02});
  EXPECT_EQ(s98::GetLE32(none.Build().data() + 0x18), 0u);
}

TEST(TrackNames, EveryChipLayoutAndItsChannelMap) {
  struct Case {
    std::uint32_t type;
    std::uint8_t variant;                            // channel map of the model
    int first;                                       // lowest MIDI channel a chip channel plays on
    std::vector<std::pair<int, const char*>> names;  // MIDI channel, name
  } cases[] = {
      {s98::kTypeYM2608,
       0,
       0,
       {{0, "YM2608 FM 1"}, {5, "YM2608 FM 6"}, {6, "YM2608 SSG 1"}, {8, "YM2608 SSG 3"}, {9, "YM2608 Rhythm"}}},
      {s98::kTypeYM2203, 0, 0, {{0, "YM2203 FM 1"}, {2, "YM2203 FM 3"}, {6, "YM2203 SSG 1"}}},
      {s98::kTypeYM2612, 0, 0, {{0, "YM2612 FM 1"}, {5, "YM2612 FM 6"}}},
      {s98::kTypeYM2151, 0, 0, {{7, "YM2151 FM 8"}}},
      {s98::kTypeYM2413, 6, 0, {{8, "YM2413 FM 9"}, {9, "YM2413 Rhythm"}}},
      {s98::kTypeSN76489, 7, 10, {{10, "SN76489 Tone 1"}, {12, "SN76489 Tone 3"}, {13, "SN76489 Noise"}}},
      {s98::kTypeYM2149, 1, 10, {{10, "YM2149 SSG 1"}, {12, "YM2149 SSG 3"}}},
      {s98::kTypeAY38910, 4, 3, {{3, "AY-3-8910 SSG 1"}, {5, "AY-3-8910 SSG 3"}}},
      {s98::kTypeImageHuC6280, 0, 0, {{0, "HuC6280 Wave 1"}, {5, "HuC6280 Wave 6"}, {6, ""}}},
      // Beside an AY on MIDI 1-3 (layout 8): the SCC on 4-8.
      {s98::kTypeImageK051649, 8, 3, {{2, ""}, {3, "K051649 SCC 1"}, {7, "K051649 SCC 5"}, {8, ""}}},
  };
  for (const auto& c : cases) {
    auto model = ModelClassForType(c.type).Create();
    model->SetChannelMap(c.variant);
    std::array<int, 32> seen{};
    const auto names = ChannelNames({{c.type, model.get()}}, seen);
    for (const auto& [ch, name] : c.names) EXPECT_EQ(names[std::size_t(ch)], name) << c.type;
    EXPECT_EQ(FirstChipChannel({{c.type, model.get()}}), c.first) << c.type;
  }
  // A second chip of a kind is numbered; channels no chip plays on have no name.
  auto a = ModelClassForType(s98::kTypeYM2149).Create(), b = ModelClassForType(s98::kTypeYM2149).Create();
  a->SetChannelMap(3);
  b->SetChannelMap(4);
  std::array<int, 32> seen{};
  const auto names = ChannelNames({{s98::kTypeYM2149, a.get()}, {s98::kTypeYM2149, b.get()}}, seen);
  EXPECT_EQ(names[2], "YM2149 SSG 3");
  EXPECT_EQ(names[3], "YM2149 #2 SSG 1");
  EXPECT_EQ(names[6], "");
}

// The piano roll of --tracks reads the notes from the converters, not the file's bytes:
// they are the notes the file holds, track by track.
TEST(TrackFileNotes, AreTheNotesOfTheFileInTrackOrder) {
  TStateConv a, b;
  a.Smf.AddNoteOn(0, 2, 60, 100);  // channel 3 starts first ...
  a.Smf.AddNoteOn(10, 0, 64, 90);  // ... but channel 1 takes the first track
  a.Smf.AddNoteOff(20, 2, 60);
  a.Smf.AddNoteOff(30, 0, 64);
  a.Smf.AddNoteOn(40, 2, 62, 80);  // still sounding at the end
  a.Smf.AddPitchBend(5, 5, 100);   // a channel without a note has no track
  a.Smf.EndTick = 96;
  b.Smf.AddNoteOn(48, 0, 36, 127);  // the second converter's port
  b.Smf.AddNoteOff(72, 0, 36);
  b.Smf.EndTick = 96;
  const std::vector<TTrackSource> sources = {{&a, {}}, {&b, {}}};
  const TNoteList notes = TrackFileNotes(sources);
  // Tracks: 0 the conductor, 1 a's channel 1, 2 a's channel 3, 3 b's channel 1.
  const std::vector<TNoteSpan> expected = {
      {10, 30, 0, 64, 90, 1}, {0, 20, 2, 60, 100, 2}, {40, 96, 2, 62, 80, 2}, {48, 72, 0, 36, 127, 3}};
  ASSERT_EQ(notes.Notes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TNoteSpan& n = notes.Notes[i];
    const TNoteSpan& e = expected[i];
    EXPECT_EQ(std::tie(n.Start, n.End, n.Channel, n.Key, n.Velocity, n.Track),
              std::tie(e.Start, e.End, e.Channel, e.Key, e.Velocity, e.Track))
        << "note " << i;
  }
  EXPECT_EQ(notes.EndTick, 96);
  // The same notes as the written file read back.
  const TNoteList read = ReadNoteList(BuildTrackFile(sources), "song.mid");
  ASSERT_EQ(read.Notes.size(), notes.Notes.size());
  for (std::size_t i = 0; i < read.Notes.size(); ++i)
    EXPECT_EQ(std::memcmp(&read.Notes[i], &notes.Notes[i], sizeof(TNoteSpan)), 0) << "note " << i;
  EXPECT_EQ(read.EndTick, notes.EndTick);
  EXPECT_EQ(read.Division, notes.Division);
}

}  // namespace
