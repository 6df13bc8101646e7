/*
 * Drives a TSndYM2151 through register writes and checks the channel records that come out. Pitch
 * is worked out when the key code (0x28-0x2F) or key fraction (0x30-0x37) is written, from the
 * clock, the stored multiples and the voice-bank flag, so the tests set those first. Other tests
 * cover keying, pan and algorithm, the slot order of the operators, and registers that must leave
 * notes alone. Tests with a table of cases call SetUp again for each case, because records keep
 * their state between writes.
 */
#include "chips/SndYM2151.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

class YM2151Fixture : public ModelTest<TSndYM2151> {
 protected:
  // Register order M1, M2, C1, C2 = operators 1, 3, 2, 4; channel c.
  void Multiples(std::uint8_t m0, std::uint8_t m1, std::uint8_t m2, std::uint8_t m3, std::uint8_t c = 0) {
    Write(std::uint8_t(0x40 + c), m0);
    // The arguments are in operator order but the registers are not: 0x48 holds operator 3 and
    // 0x50 operator 2, hence m2 before m1.
    Write(std::uint8_t(0x48 + c), m2);
    Write(std::uint8_t(0x50 + c), m1);
    Write(std::uint8_t(0x58 + c), m3);
  }
};

TEST_F(YM2151Fixture, KeyCodeTableGivesNotes) {
  struct Case {
    double Clock;
    std::uint8_t KeyCode, Note, Fine;
  } const cases[] = {
      {3579545, 0x4A, 69, 32}, {3579545, 0x4E, 72, 32}, {3579545, 0x4C, 70, 32}, {3579545, 0x4B, 70, 32},
      {3579545, 0x40, 61, 32}, {3579545, 0x3E, 60, 32}, {3579545, 0xCA, 69, 32},  // bit 7 is not part of the code
      {4000000, 0x4A, 71, 29},
  };
  // At 4 MHz key code 0x4A sounds about 1.92 semitones higher than at 3579545 Hz. That is 0.92
  // above note 70, or fine 61, which folds to note 71 with fine 61 - 32 = 29.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Clock << " Hz, key code 0x" << std::hex << int(c.KeyCode));
    SetUp();
    Chip->SetClock(c.Clock);
    // The multiples must be in place before the key code, as a later change would not reach the
    // note. Left at 0 they would lower it by an octave.
    Multiples(1, 1, 1, 1);
    Write(0x28, c.KeyCode);
    EXPECT_EQ(Rec(0).Note, c.Note);
    EXPECT_EQ(Rec(0).PitchFine, c.Fine);
  }
}

TEST_F(YM2151Fixture, DefaultClockIsFourMegahertz) {
  EXPECT_EQ(Chip->Clock, 4000000);
  Multiples(1, 1, 1, 1);
  Write(0x28, 0x4A);
  EXPECT_EQ(Rec(0).Note, 71);
  EXPECT_EQ(Rec(0).PitchFine, 29);
}

// The fraction sits in bits 7-2 and is halved to 1/32 semitone steps: 0x80 gives 32 / 2 = 16, 0x78
// gives 30 / 2 = 15 and 0x04 gives 1 / 2 = 0. From 48 up the sum moves to the next note, so 0xFC
// gives 32 + 31 = 63, or note 70 with fine 31. Key code 0x78 with multiple 4 is already note 127
// and stays there with fine 48.
TEST_F(YM2151Fixture, KeyFractionCarriesPast47) {
  struct Case {
    std::uint8_t KeyCode, Multiple, FractionReg, Note, Fine;
  } const cases[] = {
      {0x4A, 1, 0x80, 70, 16},   // 32 + 16 = 48: next note
      {0x4A, 1, 0x78, 69, 47},   // 32 + 15
      {0x4A, 1, 0x04, 69, 32},   // the lowest fraction bit is dropped
      {0x4A, 1, 0xFC, 70, 31},   // 32 + 31
      {0x78, 4, 0x80, 127, 48},  // no carry past note 127
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "key code 0x" << int(c.KeyCode) << " fraction 0x"
                                      << int(c.FractionReg));
    // Key code first or fraction first, the result is the same.
    for (const bool codeFirst : {true, false}) {
      SCOPED_TRACE(codeFirst ? "key code first" : "fraction first");
      SetUp();
      Chip->SetClock(3579545);
      Multiples(c.Multiple, c.Multiple, c.Multiple, c.Multiple);
      // Each of the two writes has to use the stored value of the other register, or one of the
      // orders would lose the fraction or the key code.
      Write(codeFirst ? 0x28 : 0x30, codeFirst ? c.KeyCode : c.FractionReg);
      Write(codeFirst ? 0x30 : 0x28, codeFirst ? c.FractionReg : c.KeyCode);
      EXPECT_EQ(Rec(0).Note, c.Note);
      EXPECT_EQ(Rec(0).PitchFine, c.Fine);
    }
  }
}

// The lowest multiple is rounded down to a power of two, and each doubling adds 12 to note 69: 2
// and 3 give 81, 8 gives 69 + 36 = 105. Multiple 0 counts as one half and gives 57. In voice-bank
// mode the multiples do not shift the note.
TEST_F(YM2151Fixture, LowestMultipleShiftsByOctaves) {
  struct Case {
    const char* Name;
    std::uint8_t M0, M1, M2, M3;
    bool VoiceBank;
    std::uint8_t Note;
  } const cases[] = {
      {"all 2", 2, 2, 2, 2, false, 81},        {"all 3", 3, 3, 3, 3, false, 81},  {"all 0", 0, 0, 0, 0, false, 57},
      {"one 1", 9, 1, 5, 3, false, 69},        {"all 8", 8, 8, 8, 8, false, 105}, {"voice bank", 2, 2, 2, 2, true, 69},
      {"voice bank, 0", 0, 0, 0, 0, true, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Chip->SetClock(3579545);
    // The flag is read when the pitch is worked out, so it is set before the key code write.
    Conv.VoiceBank = c.VoiceBank;
    Multiples(c.M0, c.M1, c.M2, c.M3);
    Write(0x28, 0x4A);
    EXPECT_EQ(Rec(0).Note, c.Note);
  }
}

TEST_F(YM2151Fixture, MultipleWriteDoesNotRedoThePitch) {
  Chip->SetClock(3579545);
  Multiples(1, 1, 1, 1);
  Write(0x28, 0x4A);
  Multiples(2, 2, 2, 2);
  EXPECT_EQ(Rec(0).Note, 69);
  // A fraction write, even of 0, works out the pitch again and picks up the new multiples: 69 + 12
  // = 81.
  Write(0x30, 0x00);
  EXPECT_EQ(Rec(0).Note, 81);
}

// Bits 6-3 select the slots and bits 2-0 the channel. A partial set such as 0x70 counts as key off
// and asks for a retrigger; bit 7 has no effect, so 0xF8 acts like 0x78.
TEST_F(YM2151Fixture, OnlyAllFourSlotsKeyOn) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x78, 0}, {0x08, 1}, {0x00, 1},
                                                         {0x70, 1}, {0x38, 1}, {0xF8, 0}};
  for (auto [slots, keyOff] : cases) {
    for (std::uint8_t c = 0; c < 8; ++c) {
      SetUp();
      Write(0x08, std::uint8_t(slots | c));
      EXPECT_EQ(Rec(c).KeyOff, keyOff) << std::hex << int(slots | c);
      EXPECT_EQ(Rec(c).Retrigger, keyOff);
      // The neighbouring channel must stay untouched. For channel 7 that is channel 0, which an
      // earlier round may have marked, so the check relies on the SetUp above.
      EXPECT_EQ(Rec((c + 1) % 8).Retrigger, 0);
    }
  }
}

// Bits 7-6 set the pan: 01 gives 32, 10 gives 96, and both or neither give the centre, 64. In 0x7A
// the bits 5-3 are feedback 7 and bits 2-0 algorithm 2.
TEST_F(YM2151Fixture, ConnectionRegisterSetsPanFeedbackAlgorithm) {
  struct Case {
    std::uint8_t Data, Pan, Feedback, Algorithm;
  } const cases[] = {{0xC7, 64, 0, 7}, {0x7A, 32, 7, 2}, {0xBA, 96, 7, 2}, {0x00, 64, 0, 0}};
  for (const Case& c : cases) {
    SetUp();
    Write(0x25, c.Data);
    EXPECT_EQ(Rec(5).Pan, c.Pan) << std::hex << int(c.Data);
    EXPECT_EQ(Rec(5).Feedback, c.Feedback);
    EXPECT_EQ(Rec(5).Algorithm, c.Algorithm);
    EXPECT_EQ(Rec(5).ProgramPending, 1);
  }
}

TEST_F(YM2151Fixture, OperatorSlotsMapToAlgorithmOrder) {
  // M1, M2, C1, C2 for channel 3.
  Write(0x63, 1);
  Write(0x6B, 2);
  Write(0x73, 3);
  // Total level has seven bits, so the added 0x80 must be dropped.
  Write(0x7B, 0x80 | 4);
  const auto& op = Rec(3).Operator;
  EXPECT_EQ(op[0].TotalLevel, 1);
  EXPECT_EQ(op[2].TotalLevel, 2);
  EXPECT_EQ(op[1].TotalLevel, 3);
  EXPECT_EQ(op[3].TotalLevel, 4);
  EXPECT_EQ(Rec(3).Volume, TSndDevice::TotalLevelToVolume(4));  // algorithm 0: operator 4 alone
  Write(0x23, 7);
  // Writing the level again after the algorithm change brings in all four operators as carriers:
  // (1 + 3 + 2 + 4 + 1) / 4 = 2 in integer division.
  Write(0x7B, 4);
  EXPECT_EQ(Rec(3).Volume, TSndDevice::TotalLevelToVolume((1 + 3 + 2 + 4 + 1) / 4));
}

TEST_F(YM2151Fixture, OperatorFieldsAndNoProgramPending) {
  Write(0x41, 0x75);  // M1: DT1 7, MUL 5
  Write(0x89, 0xDF);  // M2: KS 3, AR 31
  Write(0xB1, 0x9A);  // C1: AM on, D1R 26
  Write(0xD9, 0xDF);  // C2: DT2 (ignored), D2R 31
  Write(0xE1, 0xA3);  // M1: D1L 10, RR 3
  const auto& op = Rec(1).Operator;
  EXPECT_EQ(op[0].Detune, 7);
  EXPECT_EQ(op[0].Multiple, 5);
  EXPECT_EQ(op[2].KeyScale, 3);
  EXPECT_EQ(op[2].AttackRate, 31);
  EXPECT_EQ(op[1].AmEnable, 1);
  EXPECT_EQ(op[1].DecayRate, 26);
  EXPECT_EQ(op[3].SustainRate, 31);
  EXPECT_EQ(op[0].SustainLevel, 10);
  EXPECT_EQ(op[0].ReleaseRate, 3);
  EXPECT_EQ(Rec(1).ProgramPending, 0);
  EXPECT_EQ(Rec(1).Retrigger, 0);
}

TEST_F(YM2151Fixture, PortOneDecodesLikePortZero) {
  Chip->SetClock(3579545);
  for (std::uint8_t a : {0x42, 0x4A, 0x52, 0x5A}) Write(a, 1, 1);
  Write(0x2A, 0x4A, 1);
  Write(0x22, 0x80, 1);
  Write(0x08, 0x7A, 1);
  EXPECT_EQ(Rec(2).Note, 69);
  EXPECT_EQ(Rec(2).Pan, 96);
  EXPECT_EQ(Rec(2).KeyOff, 0);
}

TEST_F(YM2151Fixture, IgnoredRegisters) {
  for (std::uint8_t a : {0x01, 0x0F, 0x14, 0x18, 0x19, 0x1B}) Write(a, 0xFF);
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_EQ(Rec(ch).KeyOff, 0);
    EXPECT_EQ(Rec(ch).Note, 0);
    EXPECT_EQ(Rec(ch).Pms, 0);
    EXPECT_EQ(Rec(ch).Ams, 0);
    // Fine 64 marks a record that never had a pitch, since the conversion gives at most 63 and 0
    // Hz gives 32.
    EXPECT_EQ(Rec(ch).PitchFine, 64);
  }
}

// PMS/AMS (0x38-0x3F) and DT2 (0xC0-0xDF bits 7-6) are kept for the voice; they change
// no note, pitch or program choice.
TEST_F(YM2151Fixture, VoiceOnlyRegisters) {
  Write(0x38, 0xFF);                    // channel 0: PMS 7, AMS 3
  Write(0x3F, 0x52);                    // channel 7: PMS 5, AMS 2
  Write(0xC0 + 0x08 + 1, 0x80 | 0x11);  // channel 1, slot M2 (operator 3): DT2 2, D2R 17
  EXPECT_EQ(Rec(0).Pms, 7);
  EXPECT_EQ(Rec(0).Ams, 3);
  EXPECT_EQ(Rec(7).Pms, 5);
  EXPECT_EQ(Rec(7).Ams, 2);
  EXPECT_EQ(Rec(1).Operator[2].Detune2, 2);
  EXPECT_EQ(Rec(1).Operator[2].SustainRate, 17);
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_EQ(Rec(ch).Note, 0);
    EXPECT_EQ(Rec(ch).PitchFine, 64);
    EXPECT_EQ(Rec(ch).ProgramPending, 0);
  }
}

TEST_F(YM2151Fixture, TableIsStoredNotComputed) {
  // Rows are not exact doublings of each other.
  EXPECT_EQ(OpmKeyCodeFrequency[0x10], 649);
  // Doubling the lower row would fail here, so the entries cannot be replaced by octave shifts of
  // one row.
  EXPECT_NE(OpmKeyCodeFrequency[0x10], 2 * OpmKeyCodeFrequency[0x00]);
  EXPECT_EQ(OpmKeyCodeFrequency[0x6F], 41488);
  // Code 0x7F has no next entry to repeat, which is why the loop below ends before 127.
  EXPECT_EQ(OpmKeyCodeFrequency[0x7F], 82976);
  // Unused note codes 3, 7, 11 and 15 repeat the next code.
  for (int code = 3; code < 127; code += 4) EXPECT_EQ(OpmKeyCodeFrequency[code], OpmKeyCodeFrequency[code + 1]) << code;
}
