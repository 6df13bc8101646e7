/*
 * Writes AY-3-8910 registers and checks both the channel records in the converter and the model's
 * own Ssg state. Tone periods become notes, level registers become volumes, and the mixer selects
 * a preset for tone, noise or both. The three channels land in three consecutive records, whose
 * start the channel map sets. The last test works without the fixture and reaches the YM2149
 * through its class entry.
 */
#include "midi/StateConv.hpp"
#include "chips/SndAY38910.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

using PsgFixture = ModelTest<TSndAY38910>;

// A pitch is the clock / 32 / period: 3579545 / 32 / 213 is 525.17 Hz, just above note 72. A
// period whose tone lies outside the MIDI range gives note 0 with PitchFine 32.
TEST_F(PsgFixture, TonePeriodGivesNote) {
  struct Case {
    std::uint8_t Channel, Fine, Coarse;
    std::uint8_t Note, PitchFine;
  } const cases[] = {
      {0, 0xD5, 0x00, 72, 34},  // period 213: 525.17 Hz
      {1, 0xFE, 0x00, 69, 32},  // period 254
      {2, 0xD5, 0xF0, 72, 34},  // coarse bits 7-4 are not part of the period
      {0, 0x00, 0x01, 69, 28},  // period 256 from the coarse byte
      {1, 0x01, 0x00, 0, 32},   // period 1: above the MIDI range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << int(c.Channel) << " fine 0x" << std::hex << int(c.Fine)
                                      << " coarse 0x" << int(c.Coarse));
    SetUp();
    Write(std::uint8_t(c.Channel * 2), c.Fine);
    Write(std::uint8_t(c.Channel * 2 + 1), c.Coarse);
    const ChannelState& r = Rec(c.Channel);
    EXPECT_EQ(r.Note, c.Note);
    EXPECT_EQ(r.PitchFine, c.PitchFine);
    EXPECT_EQ(r.PsgChannel, 1);
    EXPECT_EQ(Chip->Ssg.Period[c.Channel], (c.Coarse & 0x0F) << 8 | c.Fine);
  }
}

// Each half of the period recomputes the pitch on its own. The coarse byte alone leaves period 0,
// which silences the note and sets Retrigger; the fine byte then brings a note without setting it
// again.
TEST_F(PsgFixture, CoarseBeforeFineRecomputesTwice) {
  Write(1, 0x00);
  EXPECT_EQ(Rec(0).Note, 0);  // period 0
  EXPECT_EQ(Rec(0).PitchFine, 32);
  EXPECT_EQ(Rec(0).Retrigger, 1);
  ClearFlags();
  Write(0, 0xD5);
  EXPECT_EQ(Rec(0).Note, 72);
  EXPECT_EQ(Rec(0).Retrigger, 0);
}

// Bit 4 hands the level to the envelope and gives a fixed 96 whatever the low bits say, so 0x10
// and 0x1F agree. Bits 7-5 are dropped: 0xEF reads as 0x0F. Level 1 already maps to volume 0 and
// so counts as silence, with Retrigger set.
TEST_F(PsgFixture, LevelRegisters) {
  struct Case {
    std::uint8_t Data, Volume, Retrigger;
  } const cases[] = {{0x0F, 114, 0}, {0x00, 0, 1}, {0x10, 96, 0}, {0x1F, 96, 0},
                     {0x08, 51, 0},  {0x01, 0, 1}, {0xEF, 114, 0}};
  for (const Case& c : cases) {
    for (std::uint8_t k = 0; k < 3; ++k) {
      SetUp();
      Write(std::uint8_t(8 + k), c.Data);
      EXPECT_EQ(Rec(k).Volume, c.Volume) << std::hex << int(c.Data);
      EXPECT_EQ(Rec(k).Retrigger, c.Retrigger);
      EXPECT_EQ(Rec(k).PsgChannel, 1);
    }
  }
}

// Register bits switch off: bit k the tone and bit k + 3 the noise of channel k. Mixer joins them
// as tone-off plus twice noise-off. For 0x31, channel A has tone off and noise on, giving 1, while
// B and C give 2. The value 3 selects no preset and leaves PsgMix as it was.
TEST_F(PsgFixture, MixerChoosesPresetPerChannel) {
  struct Case {
    std::uint8_t Data;
    std::uint16_t Mixer[3];
    std::uint8_t Mix[3];        // PsgMix afterwards
    std::uint8_t Algorithm[3];  // 8 tone or noise preset, 4 tone+noise, 0 untouched
    std::uint8_t Feedback[3];
    std::uint8_t Retrigger[3];
  } const cases[] = {
      {0x38, {2, 2, 2}, {0, 0, 0}, {8, 8, 8}, {0, 0, 0}, {0, 0, 0}},  // tones only, mix already 0
      {0x3F, {3, 3, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},  // all off
      {0x00, {0, 0, 0}, {2, 2, 2}, {4, 4, 4}, {7, 7, 7}, {1, 1, 1}},  // tone and noise
      {0x07, {1, 1, 1}, {1, 1, 1}, {8, 8, 8}, {7, 7, 7}, {1, 1, 1}},  // noise only
      {0x31, {1, 2, 2}, {1, 0, 0}, {8, 8, 8}, {7, 0, 0}, {1, 0, 0}},  // A noise, B and C tone
      {0x0B, {3, 1, 0}, {0, 1, 2}, {0, 8, 4}, {0, 7, 7}, {1, 1, 1}},  // A off, B noise, C both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mixer 0x" << std::hex << int(c.Data));
    SetUp();
    Write(7, c.Data);
    for (int k = 0; k < 3; ++k) {
      const ChannelState& r = Rec(k);
      EXPECT_EQ(Chip->Ssg.Mixer[k], c.Mixer[k]) << "channel " << k;
      EXPECT_EQ(r.PsgMix, c.Mix[k]) << "channel " << k;
      EXPECT_EQ(r.Algorithm, c.Algorithm[k]) << "channel " << k;
      EXPECT_EQ(r.Feedback, c.Feedback[k]) << "channel " << k;
      EXPECT_EQ(r.Retrigger, c.Retrigger[k]) << "channel " << k;
      EXPECT_EQ(r.ProgramPending, 0) << "channel " << k;
    }
  }
}

TEST_F(PsgFixture, MixerOffSilencesTheNoteKeepsVolumeAndVoice) {
  // 0x3E clears bit 0 only, which opens the tone of channel A.
  Write(7, 0x3E);  // A: tone; B, C off
  Write(0, 0xD5);
  Write(8, 0x0F);
  ClearFlags();
  Write(7, 0x3F);  // tone and noise off at a fixed level: the chip is silent
  EXPECT_EQ(Rec(0).Retrigger, 1);
  EXPECT_EQ(Rec(0).Note, 0);
  EXPECT_EQ(Rec(0).Volume, 114);
  EXPECT_EQ(Rec(0).Algorithm, 8);
  EXPECT_EQ(Rec(0).PsgMix, 0);
  EXPECT_EQ(Chip->Ssg.Mix[0], 0);
  // The same mix again: the preset is written again, no restrike.
  Rec(0).Operator[1].TotalLevel = 99;
  // The 99 set above marks the preset's level: finding 8 after the write proves the preset was
  // stored again although the mix is unchanged.
  ClearFlags();
  Write(7, 0x3E);
  EXPECT_EQ(Rec(0).Operator[1].TotalLevel, 8);
  EXPECT_EQ(Rec(0).Retrigger, 0);
  // No period register was written since the silence, so the note is worked out again from the
  // stored period 213.
  EXPECT_EQ(Rec(0).Note, 72);  // the tone is back
}

TEST_F(PsgFixture, PortOneAndHighRegistersChangeNothing) {
  // A copy taken before the first write, against which whole records are compared at the end.
  const auto before = Conv.Current;
  // 0x55 would show if it were taken: as a period it gives 0x555, and in the mixer it gives
  // channel B a 2 instead of the 1 expected below.
  for (std::uint8_t a = 0; a < 16; ++a) Write(a, 0x55, 1);
  for (std::uint8_t a = 11; a < 16; ++a) Write(a, 0x55);
  Write(0xFF, 0x55);
  // The noise period is kept in the model but has no counterpart in the channel records.
  Write(6, 0x1F);
  EXPECT_EQ(Chip->Ssg.NoisePeriod, 0x1F);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Chip->Ssg.Period[k], 0);
    EXPECT_EQ(Chip->Ssg.Mixer[k], 1);
  }
  for (std::size_t ch = 0; ch < kRecordCount; ++ch) EXPECT_EQ(Conv.Current.Peek(ch), before.Peek(ch)) << ch;
}

// In voice-bank mode the channels play preset voices, not the tone-generator programs.
TEST_F(PsgFixture, VoiceBankMarksPresetVoices) {
  Conv.VoiceBank = true;
  Write(0, 0xD5);
  Write(9, 0x0F);
  Write(7, 0x38);
  EXPECT_EQ(Rec(0).PsgChannel, kPsgPresetVoices);
  EXPECT_EQ(Rec(1).PsgChannel, kPsgPresetVoices);
  EXPECT_EQ(Rec(0).Note, 72);
  EXPECT_EQ(Rec(1).Volume, 114);
  EXPECT_EQ(Rec(2).Algorithm, 8);  // presets whatever the option
}

TEST_F(PsgFixture, ChannelMapVariants) {
  struct Case {
    std::uint8_t Variant;
    int Channels[3];
  } const cases[] = {{0, {0, 1, 2}}, {1, {10, 11, 12}}, {3, {0, 1, 2}}, {4, {3, 4, 5}}, {5, {6, 7, 8}}};
  for (const Case& c : cases) {
    SetUp();
    Chip->SetChannelMap(c.Variant);
    // Each channel gets its own level, 15, 14 and 13, so that swapped channels would show and not
    // just a wrong starting record.
    for (std::uint8_t k = 0; k < 3; ++k) Write(std::uint8_t(8 + k), std::uint8_t(0x0F - k));
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Rec(c.Channels[k]).Volume, TSndDevice::AttenuationToVolume(std::uint8_t(k)))
          << "variant " << int(c.Variant) << " channel " << k;
  }
}

// The model is made through Class.Create, so the name, the factory and the clock it sets are
// checked together. Register 2 is the fine period of channel B, hence record 1.
TEST(Psg, YM2149DecodesLikeTheAy38910UnderItsOwnName) {
  EXPECT_STREQ(TSndYM2149::Class.Name, "TSndYM2149");
  EXPECT_STREQ(TSndAY38910::Class.Name, "TSndAY38910");
  auto model = TSndYM2149::Class.Create();
  EXPECT_NE(dynamic_cast<TSndAY38910*>(model.get()), nullptr);
  EXPECT_EQ(model->Clock, 3579545);
  TStateConv conv;
  conv.Reset(500000);
  model->WriteRegister(conv, 0, 2, 0xD5);
  EXPECT_EQ(conv.Current.Peek(1).Note, 72);
  EXPECT_EQ(conv.Current.Peek(1).PitchFine, 34);
}
