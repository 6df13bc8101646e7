/*
 * Checks how TSndYM2608 turns register writes on its two ports into channel records: FM on records
 * 0-5, SSG on 6-8 and rhythm in its own slots. An FM pitch needs the high byte (0xA4-0xA6) first,
 * as it takes effect only with the low byte, and multiples written beforehand. The last test runs
 * the same registers through TSndYM2203 as well, which reaches a given pitch at half the clock.
 */
#include "chips/SndYM2203.hpp"
#include "chips/SndYM2608.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

namespace {

struct YM2608Fixture : ModelTest<TSndYM2608> {
  // The base SetUp has to run first, because it provides the chip whose clock is set here.
  void SetUp() override {
    ModelTest::SetUp();
    Chip->SetClock(7987200);
  }
  // Takes port, address, data in that order, while Write expects address, data, port.
  void W(int port, int addr, int data) { Write(std::uint8_t(addr), std::uint8_t(data), std::uint8_t(port)); }
  ChannelState& Ch(int midi) { return Rec(midi); }
  void Multiples(int port, int ch, std::initializer_list<int> m) {
    int slot = 0;
    // Values go out in address order, so the second one lands in Operator[2] and the third in
    // Operator[1].
    for (int v : m) W(port, 0x30 + slot++ * 4 + ch, v);
  }
};

TEST_F(YM2608Fixture, FmPitchFromFNumberBlockAndMultiples) {
  struct Case {
    std::initializer_list<int> multiples;
    bool voiceBank;
    int note, fine;
  } cases[] = {
      {{1, 1, 1, 1}, false, 69, 31}, {{2, 2, 2, 2}, false, 81, 31},
      {{2, 1, 2, 2}, false, 69, 31},  // the smallest multiplier decides
      {{0, 0, 0, 0}, false, 57, 31}, {{0, 0, 0, 0}, true, 69, 31},
  };
  // The chip is not reset between cases; each case writes everything its pitch depends on.
  for (const auto& c : cases) {
    Conv.VoiceBank = c.voiceBank;
    Multiples(0, 0, c.multiples);
    // 0x24 holds block 4 and the upper F-number bits 4, so with 0x0E the F-number is 4 * 256 + 14
    // = 1038. The result lies one 1/32 step below A4: note 68 with fine 63, which folds to note 69
    // with fine 31.
    W(0, 0xA4, 0x24);
    W(0, 0xA0, 0x0E);  // F-number 1038, block 4: about 439.26 Hz
    EXPECT_EQ(Ch(0).Note, c.note);
    EXPECT_EQ(Ch(0).PitchFine, c.fine);
  }
}

TEST_F(YM2608Fixture, BlockLatchesUntilLowByteAndZeroRestrikes) {
  Multiples(0, 1, {1, 1, 1, 1});
  W(0, 0xA5, 0x24);
  EXPECT_EQ(Ch(1).Note, 0);
  EXPECT_EQ(Ch(1).PitchFine, 64);
  // The latched high byte has to be cleared too, or the F-number would be 0x400 rather than 0.
  // F-number 0 gives note 0 with the centre pitch 32 and asks for a retrigger.
  W(0, 0xA5, 0x00);
  W(0, 0xA1, 0x00);
  EXPECT_EQ(Ch(1).Note, 0);
  EXPECT_EQ(Ch(1).PitchFine, 32);
  EXPECT_EQ(Ch(1).Retrigger, 1);
}

// Bits 7-4 are the slots, and a single one (0x10) is enough to key on, unlike on the YM2151. Bit 2
// of the data moves to the second group of three channels, so 0xF4 reaches record 3; on port 1 the
// plain number does the same, and 0xF1 reaches record 4.
TEST_F(YM2608Fixture, KeyRegisterSelectsChannels) {
  struct Case {
    int port, data, midi, keyOff;
  } cases[] = {
      {0, 0xF0, 0, 0}, {0, 0x10, 0, 0},  {0, 0xF1, 1, 0}, {0, 0xF4, 3, 0},
      {1, 0xF1, 4, 0}, {0, 0xF3, 15, 0}, {0, 0x02, 2, 1},
  };
  for (const auto& c : cases) {
    // Starting from the opposite key state makes a write that changes nothing fail the test.
    Ch(c.midi).KeyOff = std::uint8_t(1 - c.keyOff);
    Ch(c.midi).Retrigger = 0;
    W(c.port, 0x28, c.data);
    EXPECT_EQ(Ch(c.midi).KeyOff, c.keyOff) << std::hex << c.data;
    EXPECT_EQ(Ch(c.midi).Retrigger, c.keyOff) << std::hex << c.data;
  }
  // Other map variants send the fourth channel position to the spare record.
  Chip->SetChannelMap(1);
  W(0, 0x28, 0xF3);
  EXPECT_EQ(Conv.Current.Peek(kSpareRecord).KeyOff, 0);
}

TEST_F(YM2608Fixture, OperatorOrderVolumePanAndVoice) {
  W(0, 0xB2, 0x3C);  // feedback 7, algorithm 4
  EXPECT_EQ(Ch(2).Algorithm, 4);
  EXPECT_EQ(Ch(2).Feedback, 7);
  EXPECT_EQ(Ch(2).ProgramPending, 1);
  // Address bits 3-2: slot 1, 3, 2, 4 -> Operator 0, 2, 1, 3.
  W(0, 0x42, 10);  // op 0
  W(0, 0x46, 20);  // op 2
  W(0, 0x4A, 30);  // op 1
  W(0, 0x4E, 40);  // op 3
  EXPECT_EQ(Ch(2).Operator[0].TotalLevel, 10);
  EXPECT_EQ(Ch(2).Operator[2].TotalLevel, 20);
  EXPECT_EQ(Ch(2).Operator[1].TotalLevel, 30);
  EXPECT_EQ(Ch(2).Operator[3].TotalLevel, 40);
  // Algorithm 4 has Operator[1] and Operator[3] as carriers: (30 + 40 + 1) / 2 = 35 in integer
  // division.
  EXPECT_EQ(Ch(2).Volume, TSndDevice::TotalLevelToVolume(35));
  EXPECT_EQ(Ch(2).Retrigger, 0);
  const std::pair<int, int> pans[] = {{0x00, 64}, {0x40, 127}, {0x80, 0}, {0xC0, 64}};
  for (auto [data, pan] : pans) {
    // The added 0x35 fills the low bits with AMS 3 (bits 5-4) and PMS 5 (bits 2-0), to show that
    // pan depends on bits 7-6 alone. Port 1 with channel position 2 is record 5.
    W(1, 0xB6, data | 0x35);
    EXPECT_EQ(Ch(5).Pan, pan);
    EXPECT_EQ(Ch(5).Ams, 3);
    EXPECT_EQ(Ch(5).Pms, 5);
  }
  W(0, 0x53, 0xDF);  // fourth channel position of port 0: chip channel 15
  EXPECT_EQ(Ch(15).Operator[0].KeyScale, 3);
  EXPECT_EQ(Ch(15).Operator[0].AttackRate, 31);
  W(0, 0x60, 0x9F);
  W(0, 0x70, 0xFF);
  W(0, 0x80, 0xA7);
  // Only the low four bits are kept: 0x1B gives 11.
  W(0, 0x90, 0x1B);
  EXPECT_EQ(Ch(0).Operator[0].AmEnable, 1);
  EXPECT_EQ(Ch(0).Operator[0].DecayRate, 31);
  EXPECT_EQ(Ch(0).Operator[0].SustainRate, 31);
  EXPECT_EQ(Ch(0).Operator[0].SustainLevel, 10);
  EXPECT_EQ(Ch(0).Operator[0].ReleaseRate, 7);
  EXPECT_EQ(Ch(0).Operator[0].SsgEnvelope, 11);
  EXPECT_EQ(Ch(0).ProgramPending, 0);  // only 0xB0-0xB3 mark the voice
}

TEST_F(YM2608Fixture, SsgPitchLevelAndMixer) {
  // The period is 0x11C = 284, and 7987200 / 64 / 284 is about 439.4 Hz, one step below A4.
  W(0, 0x00, 284 & 0xFF);
  W(0, 0x01, 284 >> 8);
  EXPECT_EQ(Ch(6).Note, 69);
  EXPECT_EQ(Ch(6).PitchFine, 31);
  EXPECT_EQ(Ch(6).PsgChannel, 1);
  W(0, 0x03, 0xF0);  // coarse bits above 11 are dropped
  // With the coarse bits dropped the period is 0, which gives note 0 and a retrigger instead of a
  // division by zero.
  W(0, 0x02, 0x00);
  EXPECT_EQ(Ch(7).Note, 0);
  EXPECT_EQ(Ch(7).Retrigger, 1);

  // Bit 4 hands the level to the envelope and gives a fixed 96 whatever the low bits hold. Level 0
  // is silent and asks for a retrigger.
  const std::pair<int, int> levels[] = {{0x1F, 96}, {0x10, 96}, {0x0F, 114}, {0x00, 0}};
  for (auto [data, volume] : levels) {
    Ch(8).Retrigger = 0;
    W(0, 0x0A, data);
    EXPECT_EQ(Ch(8).Volume, volume);
    EXPECT_EQ(Ch(8).Retrigger, volume == 0 ? 1 : 0);
  }

  // Only channel 7 starts with a different mix, so only it may be retriggered when the tones come
  // on; the other two keep mix 0.
  Ch(7).PsgMix = 1;
  for (int n = 6; n <= 8; ++n) Ch(n).Retrigger = 0;
  W(0, 0x07, 0x38);  // tones on, noises off
  for (int n = 6; n <= 8; ++n) {
    EXPECT_EQ(Ch(n).PsgMix, 0);
    EXPECT_EQ(Ch(n).ProgramPending, 1);
    EXPECT_EQ(Ch(n).Algorithm, 8);
    EXPECT_EQ(Ch(n).Operator[1].Waveform, 6);
    EXPECT_EQ(Ch(n).Retrigger, n == 7 ? 1 : 0);
  }
  // A clear bit switches a source on, with tones in bits 2-0 and noises in bits 5-3. Mix 0 is
  // tone, 1 is noise and 2 is both.
  W(0, 0x07, 0x06);  // A tone+noise, B and C noise only
  EXPECT_EQ(Ch(6).PsgMix, 2);
  EXPECT_EQ(Ch(6).Algorithm, 4);
  EXPECT_EQ(Ch(7).PsgMix, 1);
  EXPECT_EQ(Ch(7).Feedback, 7);
  for (int n = 6; n <= 8; ++n) Ch(n).Retrigger = 0;
  // With every source off the channels are retriggered, but the mixes 2, 1 and 1 from the write
  // before remain.
  W(0, 0x07, 0x3F);
  for (int n = 6; n <= 8; ++n) {
    EXPECT_EQ(Ch(n).Retrigger, 1);
    EXPECT_NE(Ch(n).PsgMix, 0);  // mix kept
  }
}

// In voice-bank mode an SSG channel plays preset voices, not the tone-generator programs.
TEST_F(YM2608Fixture, VoiceBankMarksPsgPresetVoices) {
  Conv.VoiceBank = true;
  W(0, 0x00, 0x10);
  W(0, 0x08, 0x0F);
  W(0, 0x07, 0x38);
  EXPECT_EQ(Ch(6).PsgChannel, kPsgPresetVoices);
  EXPECT_EQ(Ch(6).Algorithm, 8);
}

TEST_F(YM2608Fixture, RhythmAndPortOneSsgRange) {
  W(0, 0x10, 0x81);
  EXPECT_EQ(Conv.Rhythm[0].KeyOnPending, 1);
  EXPECT_EQ(Conv.Rhythm[1].KeyOnPending, 0);
  W(0, 0x11, 63);
  EXPECT_EQ(Conv.RhythmVolume, 123);
  // The top two bits are dropped, leaving level 31, which the rhythm curve turns into 114.
  W(0, 0x18, 0xDF);
  EXPECT_EQ(Conv.Rhythm[0].Velocity, 114);
  W(0, 0x1D, 1);
  EXPECT_EQ(Conv.Rhythm[5].Velocity, 126);

  // Port 1 holds the ADPCM unit there: nothing changes.
  const auto current = Conv.Current;
  // These copies are taken after the port 0 writes, so the comparison starts from rhythm state
  // that is no longer at its defaults.
  const auto rhythm = Conv.Rhythm;
  const auto rhythmVolume = Conv.RhythmVolume;
  for (int a = 0x00; a <= 0x1D; ++a) W(1, a, 0xFF);
  for (std::size_t ch = 0; ch < kRecordCount; ++ch) EXPECT_EQ(Conv.Current.Peek(ch), current.Peek(ch)) << ch;
  EXPECT_EQ(Conv.Rhythm, rhythm);
  EXPECT_EQ(Conv.RhythmVolume, rhythmVolume);
}

TEST(YM2203, PitchesAtTwiceTheYM2608Rate) {
  // A PC-88 YM2203 at 3993600 Hz plays what a YM2608 at 7987200 Hz plays for the same
  // registers: F-number 1038 at block 4 and SSG period 284 are both 439.3 Hz, A4 a little flat.
  EXPECT_STREQ(TSndYM2203::Class.Name, "TSndYM2203");
  struct Case {
    const TSndModelClass* model;
    double clock;
    int note, fine;  // FM and SSG alike
  } cases[] = {
      {&TSndYM2203::Class, 3993600, 69, 31}, {&TSndYM2608::Class, 7987200, 69, 31},
      {&TSndYM2203::Class, 7987200, 81, 31}, {&TSndYM2608::Class, 3993600, 57, 31},
      {&TSndYM2203::Class, 1996800, 57, 31},
  };
  // The cases need two model classes, so each builds its own converter and chip instead of using
  // the fixture. Doubling the clock raises both FM and SSG by an octave, from 69 to 81, and
  // halving it lowers them to 57.
  for (const auto& c : cases) {
    TStateConv conv;
    conv.Reset(500000);
    auto chip = c.model->Create();
    chip->SetClock(c.clock);
    // Multiple 1 on all four slots keeps the F-number's own pitch; a fresh record has 0, which
    // would sound an octave lower.
    for (int slot = 0; slot < 4; ++slot) chip->WriteRegister(conv, 0, std::uint8_t(0x30 + slot * 4), 1);
    chip->WriteRegister(conv, 0, 0xA4, 0x24);
    chip->WriteRegister(conv, 0, 0xA0, 0x0E);
    chip->WriteRegister(conv, 0, 0x00, 284 & 0xFF);
    chip->WriteRegister(conv, 0, 0x01, 284 >> 8);
    const std::string what = std::string(c.model->Name) + " at " + std::to_string(int(c.clock)) + " Hz";
    EXPECT_EQ(conv.Current.Peek(0).Note, c.note) << what << ", FM";
    EXPECT_EQ(conv.Current.Peek(0).PitchFine, c.fine) << what << ", FM";
    EXPECT_EQ(conv.Current.Peek(6).Note, c.note) << what << ", SSG";
    EXPECT_EQ(conv.Current.Peek(6).PitchFine, c.fine) << what << ", SSG";
    EXPECT_EQ(chip->Clock, c.clock) << what;  // the clock itself stays as logged
  }
}

}  // namespace
