/*
 * Checks the converter that turns sound-chip channel state into MIDI events. A test calls Start,
 * which sets options and writes the set-up events, then edits the current state and calls Emit.
 * That appends only what differs from what was last sent, and the test compares the encoded bytes.
 * Values the converter writes back into the state, such as the program or a folded pitch, are
 * checked as well. The later tests close the song with Finish and look at the output files, their
 * names and the refusal of an overlong track.
 */
#include <gtest/gtest.h>

#include "midi/StateConv.hpp"
#include "support/MidiReader.hpp"

using namespace orvelant;

namespace {

// Tempo and master volume, then eight events for each of the 16 channels: 130 in all.
constexpr std::size_t kSetupEvents = 2 + 16 * 8;

// The index of the first event not yet compared starts after the set-up events, so Start must run
// before the first Emit. It also relies on new events being appended and the list not being sorted
// between calls.
struct Conv : ::testing::Test {
  TStateConv conv;
  std::size_t seen = kSetupEvents;

  // With velocity off, as by default, note-ons carry 127 and the level goes out as controller 11;
  // with it on, the level is the note-on velocity and no expression is sent.
  void Start(bool pitchBend = true, bool vib = true, bool pan = true, bool velocity = false, bool program = false,
             bool bank = false) {
    conv.PitchBend = pitchBend;
    conv.PitchBendVib = vib;
    conv.Panpot = pan;
    conv.Velocity = velocity;
    conv.ProgramChange = program;
    conv.VoiceBank = bank;
    conv.Reset(500000);
  }
  // Events added by one wait, as the bytes the writer would produce.
  std::vector<std::vector<std::uint8_t>> Emit(std::int32_t nextTick) {
    conv.EmitChanges();
    std::vector<std::vector<std::uint8_t>> out;
    for (; seen < conv.Smf.Count(); ++seen) {
      const TSmfEvent& e = conv.Smf[seen];
      std::vector<std::uint8_t> b(conv.Smf.BodySize(e));
      conv.Smf.Encode(e, b.data());
      out.push_back(b);
    }
    // The argument is the tick of the next call: the events just returned carry the tick that was
    // set before it.
    conv.CurrentTick = nextTick;
    return out;
  }
  ChannelState& Ch(int c) { return conv.Current.Write(std::size_t(c)); }
  // Leaves the key flags alone. A fine value of 32 is the centre of the note, and 32 steps make a
  // semitone.
  void Sound(int c, int note, int fine, int volume) {
    Ch(c).Note = std::uint8_t(note);
    Ch(c).PitchFine = std::uint8_t(fine);
    Ch(c).Volume = std::uint8_t(volume);
  }
};

using Ev = std::vector<std::vector<std::uint8_t>>;

TEST_F(Conv, ResetWritesSetupAtTickZero) {
  Start(true, true, true, /*velocity=*/true);
  ASSERT_EQ(conv.Smf.Count(), kSetupEvents);
  const Bytes file = conv.Smf.Build();
  const MidiFile m = MidiFile::Parse(file);
  EXPECT_EQ(m.Events[0].Bytes, (std::vector<std::uint8_t>{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
  EXPECT_EQ(m.Events[1].Bytes, (std::vector<std::uint8_t>{0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x76, 0xF7}));
  // Controllers 101 and 100 at 0 select the pitch-bend range, and 6 and 38 set it to two
  // semitones; then come centred bend, full volume, full expression and centred pan.
  const std::vector<std::vector<std::uint8_t>> channel15 = {{0xBF, 101, 0},  {0xBF, 100, 0}, {0xBF, 6, 2},
                                                            {0xBF, 38, 0},   {0xEF, 0, 64},  {0xBF, 7, 127},
                                                            {0xBF, 11, 127}, {0xBF, 10, 64}};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(m.Events[2 + 15 * 8 + i].Bytes, channel15[i]);
  for (const auto& e : m.Events) EXPECT_EQ(e.Tick, 0u);
  // 255 means that no program has been chosen yet.
  EXPECT_EQ(Ch(3).Program, 255);
  EXPECT_EQ(Ch(3).PitchFine, 64);
  EXPECT_EQ(Ch(3).Pan, 64);
  EXPECT_EQ(conv.Rhythm[2].Velocity, 127);
}

TEST_F(Conv, NoteNeedsPitchKeyAndVolume) {
  Start(false, false, false);
  Sound(0, 60, 32, 0);
  EXPECT_EQ(Emit(1), Ev{});  // no volume: silent
  Ch(0).Volume = 50;
  // Program and expression must precede the note-on, or the note would start with the old sound
  // and level.
  EXPECT_EQ(Emit(2), (Ev{{0xC0, 87}, {0xB0, 11, 50}, {0x90, 60, 127}}));
  Ch(0).KeyOff = 1;
  EXPECT_EQ(Emit(3), (Ev{{0x80, 60, 0}}));
  Ch(0).Volume = 70;  // changes while silent send nothing
  EXPECT_EQ(Emit(4), Ev{});
  Ch(0).Volume = 50;  // back to the last level heard: no expression
  Ch(0).KeyOff = 0;
  EXPECT_EQ(Emit(5), (Ev{{0x90, 60, 127}}));
}

TEST_F(Conv, NoteChangesRetriggerAndVelocity) {
  Start(false, false, false, /*velocity=*/true);
  Sound(1, 60, 32, 90);
  EXPECT_EQ(Emit(1), (Ev{{0xC1, 87}, {0x91, 60, 90}}));
  Ch(1).Note = 61;
  // The old note ends before the new one starts, so the channel never holds two.
  EXPECT_EQ(Emit(2), (Ev{{0x81, 60, 0}, {0x91, 61, 90}}));
  EXPECT_EQ(Emit(3), Ev{});
  Ch(1).Retrigger = 1;
  EXPECT_EQ(Emit(4), (Ev{{0x81, 61, 0}, {0x91, 61, 90}}));
  // The request is used up by one wait; left set, it would strike the note again at each later
  // one.
  EXPECT_EQ(Ch(1).Retrigger, 0);
}

TEST_F(Conv, VibratoAcrossASemitoneStaysOnTheNote) {
  Start(true, true, false);
  Sound(2, 60, 40, 100);
  EXPECT_EQ(Emit(1), (Ev{{0xC2, 87}, {0xB2, 11, 100}, {0xE2, 0, 72}, {0x92, 60, 127}}));
  // One semitone up with fine 20 is 32 + 20 = 52 above the old note's base. The bend byte is fine
  // + 32 = 84, and the note is not struck again.
  Ch(2).Note = 61;
  Ch(2).PitchFine = 20;
  EXPECT_EQ(Emit(2), (Ev{{0xE2, 0, 84}}));
  // The folded pitch is written back, so the next wait compares with 60/52 and not with 61/20.
  EXPECT_EQ(Ch(2).Note, 60);
  EXPECT_EQ(Ch(2).PitchFine, 52);
  // Back down: from 60/52 to 60/40 is an ordinary bend.
  Ch(2).PitchFine = 40;
  EXPECT_EQ(Emit(3), (Ev{{0xE2, 0, 72}}));
}

// Folding goes both ways: 59/40 seen from 60/20 becomes 60/8, as 40 - 32 = 8. A new fine value of
// exactly 32 is kept as a new note, and so is a jump of two semitones.
TEST(SmoothVibrato, Table) {
  struct Case {
    int note, fine, prevNote, prevFine, wantNote, wantFine;
  } cases[] = {
      {61, 20, 60, 40, 60, 52}, {59, 40, 60, 20, 60, 8}, {61, 32, 60, 40, 61, 32},
      {62, 20, 60, 40, 62, 20}, {0, 40, 1, 20, 1, 8},    {127, 20, 126, 40, 126, 52},
  };
  for (const auto& c : cases) {
    auto note = std::uint8_t(c.note), fine = std::uint8_t(c.fine);
    // Changes note and fine in place; the previous pair is only read.
    TStateConv::SmoothVibrato(note, fine, std::uint8_t(c.prevNote), std::uint8_t(c.prevFine));
    EXPECT_EQ(note, c.wantNote) << c.note << "/" << c.fine;
    EXPECT_EQ(fine, c.wantFine) << c.note << "/" << c.fine;
  }
}

TEST_F(Conv, PanAndBendFollowEvenWithoutANote) {
  Start(true, false, true);
  Ch(4).PitchFine = 30;
  Ch(4).Pan = 0;
  // Pan goes out before bend, and the bend byte is 30 + 32 = 62. No program or expression is sent
  // without a note.
  EXPECT_EQ(Emit(1), (Ev{{0xB4, 10, 0}, {0xE4, 0, 62}}));
}

TEST_F(Conv, TonePrograms) {
  struct Case {
    bool programChange;
    int mix, program;
  } cases[] = {{false, 2, 80}, {true, 0, 80}, {true, 1, 76}, {true, 2, 77}};
  for (const auto& c : cases) {
    // A new converter for each case keeps an earlier program from carrying over.
    TStateConv fresh;
    fresh.ProgramChange = c.programChange;
    fresh.Reset(500000);
    fresh.Current.Write(5).PsgChannel = 1;
    fresh.Current.Write(5).PsgMix = std::uint8_t(c.mix);
    fresh.Current.Write(5).Note = 60;
    fresh.Current.Write(5).Volume = 10;
    fresh.EmitChanges();
    EXPECT_EQ(fresh.Current.Peek(5).Program, c.program);
  }
}

TEST_F(Conv, ProgramChosenAtKeyOnAndSentOnlyWhenItChanges) {
  Start(false, false, false, false, /*program=*/true, /*bank=*/true);
  // Two four-operator voices differing only in carrier level share one program.
  for (int c : {0, 1}) {
    Ch(c).Algorithm = 7;
    for (auto& op : Ch(c).Operator) op.Multiple = 1;
    // Algorithm 7 makes all four operators carriers, so this level sets loudness, not timbre, and
    // is left out when voices are compared.
    Ch(c).Operator[2].TotalLevel = std::uint8_t(c == 0 ? 10 : 50);
    Sound(c, 60, 32, 100);
  }
  // Bank select takes effect only with the next program change, so controllers 0 and 32 come
  // first.
  EXPECT_EQ(Emit(1), (Ev{{0xB0, 0, 124},
                         {0xB0, 32, 1},
                         {0xC0, 0},
                         {0xB0, 11, 100},
                         {0x90, 60, 127},
                         {0xB1, 0, 124},
                         {0xB1, 32, 1},
                         {0xC1, 0},
                         {0xB1, 11, 100},
                         {0x91, 60, 127}}));
  EXPECT_EQ(conv.VoiceCount, 1);
  // A new voice on channel 0 at the next key-on gets the next number.
  Ch(0).KeyOff = 1;
  // The converter sees the state only when called. Without this wait, setting and clearing the
  // key-off would pass unseen and there would be no new key-on.
  Emit(2);
  Ch(0).Operator[0].Multiple = 2;
  Ch(0).ProgramPending = 1;
  Ch(0).KeyOff = 0;
  EXPECT_EQ(Emit(3), (Ev{{0xB0, 0, 124}, {0xB0, 32, 1}, {0xC0, 1}, {0x90, 60, 127}}));
  // Same voice chosen again: no program change.
  Ch(1).ProgramPending = 1;
  Ch(1).Retrigger = 1;
  EXPECT_EQ(Emit(4), (Ev{{0x81, 60, 0}, {0x91, 60, 127}}));
}

TEST_F(Conv, FullBankSendsNothingAndChoosesAgain) {
  Start(false, false, false, false, true, false);
  // No number is left for a new voice at this count. The note still sounds, without a program
  // change.
  conv.VoiceCount = 126;
  Ch(0).Algorithm = 7;
  Sound(0, 60, 32, 100);
  EXPECT_EQ(Emit(1), (Ev{{0xB0, 11, 100}, {0x90, 60, 127}}));
  EXPECT_EQ(Ch(0).Program, 255);
  Ch(0).Retrigger = 1;
  Emit(2);
  EXPECT_EQ(Ch(0).Program, 255);  // still none: chosen again at every key-on
}

TEST_F(Conv, RhythmNotesAndVolume) {
  Start();
  conv.RhythmVolume = 100;
  conv.Rhythm[0].KeyOnPending = 1;
  conv.Rhythm[0].Velocity = 90;
  conv.Rhythm[5].KeyOnPending = 1;
  conv.CurrentTick = 7;
  // Each strike is followed at once in the list by its own note-off. Rhythm strikes use their own
  // velocity, 90 or the initial 127, even with the velocity option off.
  EXPECT_EQ(Emit(8), (Ev{{0xB9, 11, 100}, {0x99, 36, 90}, {0x89, 36, 0}, {0x99, 37, 127}, {0x89, 37, 0}}));
  EXPECT_EQ(conv.Smf[kSetupEvents + 2].Tick, 8);  // note-off one tick after the strike
  EXPECT_EQ(conv.Rhythm[0].KeyOnPending, 0);
  // The strike flags are cleared and the volume is unchanged, so nothing is repeated.
  EXPECT_EQ(Emit(9), Ev{});
}

TEST_F(Conv, FinishEndsNotesAndNamesOutputs) {
  Start(false, false, false, false, true, true);
  Ch(0).Algorithm = 7;
  Sound(0, 60, 32, 100);
  Emit(4);
  conv.Rhythm[1].KeyOnPending = 1;
  conv.NameSuffix = "_ID0_TSndYM2608";
  std::vector<TOutputFile> out;
  conv.Finish("dir/a.b.s98", out);
  // Program changes with captured voices add a bank file beside the MIDI file.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Name, "dir/a.b_ID0_TSndYM2608.mid");
  EXPECT_EQ(out[1].Name, "dir/a.b_ID0_TSndYM2608.vm3");
  const MidiFile m = MidiFile::Parse(out[0].Data);
  EXPECT_EQ(m.EndTick, 6u);  // rhythm note-off at 6, end of track after it with delta 0
  ASSERT_EQ(m.NoteOns().size(), 2u);
  bool heldNoteEnded = false;
  // Emit left the converter at tick 4, and Finish ends the held note one tick later.
  for (const auto& e : m.Events) heldNoteEnded |= e.IsNoteOff() && e.Channel() == 0 && e.Tick == 5;
  EXPECT_TRUE(heldNoteEnded);
  // The bank: one captured voice, then the closing voice.
  ASSERT_EQ(out[1].Data.size(), 8u + 2 * 55);
  // The bank is 8 bytes followed by 55-byte records, with a 16-character name 8 bytes into each;
  // this reads the name in the second record.
  EXPECT_EQ(std::string(out[1].Data.begin() + 8 + 55 + 8, out[1].Data.begin() + 8 + 55 + 24), "Brastel-End     ");
}

TEST_F(Conv, TrackPastItsLimitNamesTheFileAndGivesNoOutput) {
  Start();
  conv.TrackLimit = 100;  // the set-up events alone take more
  std::vector<TOutputFile> out;
  try {
    conv.Finish("dir/song.s98", out);
    ADD_FAILURE() << "a track past its limit was written";
  } catch (const base::ConvertError& e) {
    const std::string what = e.what();
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the output's name.
    EXPECT_EQ(what.rfind("dir/song.mid: a MIDI track of ", 0), 0u) << what;
    EXPECT_NE(what.find(" bytes would pass the 4294967295 bytes (4 GiB) its length field holds; no file was written"),
              std::string::npos)
        << what;
  }
  // The list is filled only once the track has been built, so a refusal leaves it untouched.
  EXPECT_TRUE(out.empty());
}

TEST(ConvOutputName, KeepsDotsOfTheBaseName) {
  struct Case {
    const char* source;
    const char* suffix;
    const char* name;
  } cases[] = {
      {"song.s98", "", "song.mid"}, {"/x/y/song.s98", "_ID0_TSndYM2608", "/x/y/song_ID0_TSndYM2608.mid"},
      {"a.b.s98", "", "a.b.mid"},   {"a.b.s98", "_ID1_TSndSN76489", "a.b_ID1_TSndSN76489.mid"},
      {"noext", "", "noext.mid"},   {"dir.v2/noext", "", "dir.v2/noext.mid"},
  };
  for (const auto& c : cases) {
    TStateConv conv;
    conv.NameSuffix = c.suffix;
    // Only the last extension of the final path part is removed: "a.b.s98" keeps "a.b", and the
    // dot in "dir.v2" is not taken for one.
    EXPECT_EQ(conv.OutputName(c.source), c.name);
  }
}

}  // namespace
