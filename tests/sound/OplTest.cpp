/*
 * Drives register writes into an OPL model and checks the channel and rhythm records they leave in
 * the converter. A write goes through W, which picks the chip chosen by Use or else the fixture's
 * YMF262, and lands in Conv, or in Port2 for channels that no longer fit the first port. Voice and
 * A4 build a sounding note out of such writes. A case calls SetUp before Use, because SetUp brings
 * back the YMF262 and renews both converters. ClearFlags goes between two steps where a test has
 * to tell a new strike from an earlier one.
 */
#include "chips/Opl.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

// Register-level cases of the OPL family, on a YMF262 unless a case names another chip.
class OplFixture : public ModelTest<TSndYMF262> {
 protected:
  // Receives the channels past record 15. The model holds its address, so it is renewed by
  // assignment and stays the same object.
  TStateConv Port2;

  void SetUp() override {
    // Must come first: it replaces both Conv and Chip, so a chip kind or second port set earlier
    // would be lost.
    ModelTest::SetUp();
    Other.reset();
    Conv.Current.Chip = TVoiceChip::YMF262;
    Port2 = TStateConv{};
    Port2.Reset(500000);
    Chip->SetSecondPort(&Port2);
  }
  // A fresh model of another chip kind on the same converter.
  void Use(TSndOpl::TKind kind) {
    if (kind == TSndOpl::TKind::YM3526) Other = std::make_unique<TSndYM3526Opl>();
    if (kind == TSndOpl::TKind::YM3812) Other = std::make_unique<TSndYM3812Opl>();
    if (kind == TSndOpl::TKind::YMF262) Other.reset();
  }
  // The high byte of reg becomes the port and the low byte the address: 0x105 is address 0x05 on
  // port 1.
  void W(unsigned reg, std::uint8_t data) {
    TSndOpl& chip = Other ? *Other : static_cast<TSndOpl&>(*Chip);
    chip.WriteRegister(Conv, std::uint8_t(reg >> 8), std::uint8_t(reg), data);
  }
  // Both operators of channel ch (0-8 of a bank) loud, multiples mod / car.
  void Voice(unsigned bank, unsigned ch, std::uint8_t mod, std::uint8_t car) {
    // Operator addresses come in groups of eight, three modulators followed by their three
    // carriers, hence the +3 below. Channel 4 gives 1 * 8 + 1 = 9, so its modulator is at 9 and
    // its carrier at 12.
    const unsigned slot = bank << 8 | ((ch / 3) * 8 + ch % 3);
    W(0x20 + slot, mod);
    W(0x23 + slot, car);
    W(0x40 + slot, 0x10);
    W(0x43 + slot, 0x00);
    W(0x60 + slot, 0xF4);
    W(0x63 + slot, 0xF4);
  }
  // F-number 0x244 block 4 on channel ch of a bank, key on.
  void A4(unsigned bank, unsigned ch) {
    // The low eight bits go first and the key bit last, so the pitch is complete when the note
    // starts. 0x32 is key 0x20, block 4 << 2 and the top F-number bits 2.
    W(bank << 8 | (0xA0 + ch), 0x44);
    W(bank << 8 | (0xB0 + ch), 0x32);
  }
  void Opl3Mode() { W(0x105, 0x01); }

  // Empty while the YMF262 in Chip is in use; otherwise it owns the chip that W writes to.
  std::unique_ptr<TSndOpl> Other;
};

// 0x244 is 580, and 580 * 3579545 / 72 / 2^16 is 440 Hz, MIDI note 69. One block more doubles
// that, giving 81. The lower of the two multiples sets the octave: 4 and 1 stay at 69, 2 and 2
// rise to 81, and 0 counts as a half, which gives 57. The YMF262 reaches the same note from four
// times the clock.
TEST_F(OplFixture, PitchFromFNumberBlockClockAndLowestMultiple) {
  struct Case {
    const char* Name;
    TSndOpl::TKind Kind;
    double Clock;
    std::uint8_t Block, Mod, Car;
    bool VoiceBank;
    std::uint8_t Note;
  } const cases[] = {
      {"YM3812 A4", TSndOpl::TKind::YM3812, 3579545, 4, 1, 1, false, 69},
      {"YM3526 A4", TSndOpl::TKind::YM3526, 3579545, 4, 1, 1, false, 69},
      {"YMF262 A4 at 4x clock", TSndOpl::TKind::YMF262, 14318180, 4, 1, 1, false, 69},
      {"block 5", TSndOpl::TKind::YM3812, 3579545, 5, 1, 1, false, 81},
      {"multiples 2 and 2", TSndOpl::TKind::YM3812, 3579545, 4, 2, 2, false, 81},
      {"multiples 4 and 1", TSndOpl::TKind::YM3812, 3579545, 4, 4, 1, false, 69},
      {"multiples 0 and 3", TSndOpl::TKind::YM3812, 3579545, 4, 0, 3, false, 57},
      {"voice bank ignores multiples", TSndOpl::TKind::YM3812, 3579545, 4, 2, 2, true, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Use(c.Kind);
    (Other ? *Other : static_cast<TSndOpl&>(*Chip)).SetClock(c.Clock);
    Conv.VoiceBank = c.VoiceBank;
    Voice(0, 0, c.Mod, c.Car);
    W(0xA0, 0x44);
    W(0xB0, std::uint8_t(0x20 | c.Block << 2 | 0x02));
    EXPECT_EQ(Rec(0).Note, c.Note);
    EXPECT_EQ(Rec(0).PitchFine, 32);
    EXPECT_EQ(Rec(0).KeyOff, 0);
  }
}

TEST_F(OplFixture, KeyEdgesStrikeAndHeldFNumberChangesBend) {
  Voice(0, 1, 1, 1);
  W(0xA1, 0x44);
  W(0xB1, 0x12);  // block 4, key bit clear: a pitch but no note
  EXPECT_EQ(Rec(1).KeyOff, 1);
  W(0xB1, 0x32);
  EXPECT_EQ(Rec(1).KeyOff, 0);
  // Drops the flags of the first strike, so that a Retrigger seen below can only come from the
  // writes that follow.
  ClearFlags();
  // F-number 0x250 is 592 against 580, about 35 cents up: too little for the next note, so only
  // PitchFine moves.
  W(0xA1, 0x50);  // held: a pitch change within the semitone, no restrike
  EXPECT_EQ(Rec(1).Note, 69);
  EXPECT_GT(Rec(1).PitchFine, 32);
  EXPECT_EQ(Rec(1).KeyOff, 0);
  EXPECT_EQ(Rec(1).Retrigger, 0);
  W(0xB1, 0x32);  // the key bit rewritten while held changes nothing
  EXPECT_EQ(Rec(1).Retrigger, 0);
  W(0xB1, 0x12);
  EXPECT_EQ(Rec(1).KeyOff, 1);
  EXPECT_EQ(Rec(1).Retrigger, 1);
}

// Records follow the chip channels but skip 9, so bank 1 starts at record 10. 0x14B is offset 0x0B
// in bank 1: group 1, carrier of channel 3, which is the chip's channel 12 and record 13. Offsets
// 6, 7 and their like in each group of eight belong to no operator.
TEST_F(OplFixture, OperatorSlotsReachTheirChannels) {
  // Total-level writes: address, the MIDI record, the operator in the record, or -1 for no slot.
  struct Case {
    unsigned Addr;
    int Record, Operator;
  } const cases[] = {
      {0x40, 0, 0}, {0x43, 0, 1},  {0x42, 2, 0},  {0x45, 2, 1},  {0x48, 3, 0},   {0x4D, 5, 1},   {0x50, 6, 0},
      {0x55, 8, 1}, {0x46, -1, 0}, {0x4F, -1, 0}, {0x56, -1, 0}, {0x140, 10, 0}, {0x14B, 13, 1}, {0x14A, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "addr 0x" << std::hex << c.Addr);
    SetUp();
    // 99 cannot come from a six-bit level, so a record still holding it was not reached by the
    // write.
    for (auto& r : Conv.Current.WriteAll()) r.Operator[0].TotalLevel = r.Operator[1].TotalLevel = 99;
    W(c.Addr, 0x2A);
    for (int ch = 0; ch < 16; ++ch) {
      const ChannelState& r = Conv.Current.Peek(std::size_t(ch));
      if (ch == c.Record && c.Operator == 0) {
        EXPECT_EQ(r.Operator[0].TotalLevel, 0x2A);
      } else if (ch == c.Record) {
        EXPECT_NE(r.Operator[1].TotalLevel, 0x2A);  // a carrier's level is the volume, not the voice
        EXPECT_EQ(r.Volume, TSndDevice::TotalLevelToVolume(0x2A));
      } else {
        EXPECT_EQ(r.Operator[0].TotalLevel, 99) << "channel " << ch;
      }
    }
  }
}

// Bank 1 channel 5 is chip channel 14 and takes record 15, the last one. Channel 6 of that bank
// would be 16 and wraps to record 0 of the second port; channel 8 becomes record 2 there.
TEST_F(OplFixture, ChannelsBeyondFifteenGoToTheSecondPort) {
  struct Case {
    unsigned Bank, Channel;
    bool SecondPort;
    int Record;
  } const cases[] = {{0, 8, false, 8}, {1, 0, false, 10}, {1, 5, false, 15}, {1, 6, true, 0}, {1, 8, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bank " << c.Bank << " channel " << c.Channel);
    SetUp();
    Voice(c.Bank, c.Channel, 1, 1);
    A4(c.Bank, c.Channel);
    TStateConv& conv = c.SecondPort ? Port2 : Conv;
    EXPECT_EQ(conv.Current.Peek(std::size_t(c.Record)).Note, 69);
    EXPECT_EQ(conv.Current.Peek(std::size_t(c.Record)).KeyOff, 0);
    EXPECT_EQ(Chip->SecondPortUsed(), c.SecondPort);
  }
}

// Levels 10 and 20 average to 15, and 0 and 63 to 31.5, which rounds up to 32. With connection 0
// the modulator's level does not touch the volume, not even at 63.
TEST_F(OplFixture, LevelFromTheCarriersOfTheConnection) {
  // Two operators: connection 0 has one carrier, 1 two (their mean level).
  struct Case {
    std::uint8_t C0, ModLevel, CarLevel;
    std::uint8_t Algorithm, VolumeLevel;
  } const cases[] = {{0x00, 10, 20, kTwoOperator, 20},
                     {0x01, 10, 20, kOplTwoAdditive, 15},
                     {0x0E, 63, 0, kTwoOperator, 0},
                     {0x01, 0, 63, kOplTwoAdditive, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "C0 " << int(c.C0) << " levels " << int(c.ModLevel) << "/" << int(c.CarLevel));
    SetUp();
    W(0xC0, c.C0);
    W(0x40, c.ModLevel);
    W(0x43, c.CarLevel);
    EXPECT_EQ(Rec(0).Algorithm, c.Algorithm);
    EXPECT_EQ(Rec(0).Feedback, (c.C0 >> 1) & 7);
    EXPECT_EQ(Rec(0).Volume, TSndDevice::TotalLevelToVolume(c.VolumeLevel));
    // An additive modulator is itself a carrier: its level has gone into the volume, so the record
    // holds 0 for it.
    EXPECT_EQ(Rec(0).Operator[0].TotalLevel, c.Algorithm == kTwoOperator ? c.ModLevel : 0);
  }
}

// The pair's four operators are the two of channel 0 followed by the two of channel 3, and the two
// connection bits together select which of them are carriers.
TEST_F(OplFixture, FourOperatorPairIsOneVoiceOnItsFirstChannel) {
  // Connections of channels 0 and 3, the carriers (bit n = operator n) and the algorithm.
  struct Case {
    std::uint8_t First, Second, Carriers, Algorithm;
  } const cases[] = {{0, 0, 0b1000, kOplFourOperator},
                     {1, 0, 0b1001, kOplFourOperator + 1},
                     {0, 1, 0b1010, kOplFourOperator + 2},
                     {1, 1, 0b1101, kOplFourOperator + 3}};
  constexpr std::uint8_t kLevels[4] = {8, 16, 24, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "connections " << int(c.First) << int(c.Second));
    SetUp();
    Conv.ProgramChange = true;
    Opl3Mode();
    W(0x104, 0x01);  // channels 0 and 3 paired
    W(0xC0, std::uint8_t(0x30 | c.First));
    W(0xC3, std::uint8_t(0x30 | c.Second));
    const unsigned slots[4] = {0x00, 0x03, 0x08, 0x0B};  // chip operators 1-4
    unsigned sum = 0, count = 0;
    for (unsigned k = 0; k < 4; ++k) {
      W(0x20 + slots[k], 0x01);
      W(0x40 + slots[k], kLevels[k]);
      if (c.Carriers >> k & 1) sum += kLevels[k], ++count;
    }
    A4(0, 0);
    A4(0, 3);  // the second channel's key means nothing
    EXPECT_EQ(Rec(0).Algorithm, c.Algorithm);
    for (unsigned k = 0; k < 4; ++k)
      EXPECT_EQ(Rec(0).Operator[k].TotalLevel, (c.Carriers >> k & 1) ? 0 : kLevels[k]) << "operator " << k;
    // The mean is rounded to the nearest: carriers 8 and 40 give 49 / 2 = 24, and 8, 24 and 40
    // give 73 / 3 = 24. A single carrier passes its own level.
    EXPECT_EQ(Rec(0).Volume, TSndDevice::TotalLevelToVolume(std::uint8_t(count == 1 ? sum : (sum + 1) / count)));
    EXPECT_EQ(Rec(0).Note, 69);
    EXPECT_EQ(Rec(3).KeyOff, 1);
    // The emission must show one sounding voice too, not two records that happen to play together.
    Conv.CurrentTick = 10;
    Conv.EmitChanges();
    EXPECT_EQ(Conv.VoiceCount, 1);
    EXPECT_EQ(Conv.Previous[0].KeyOn, 1);
    EXPECT_EQ(Conv.Previous[3].KeyOn, 0);
  }
}

// The unpaired cases strike channels 0 and 3 as separate notes. On the YM3812 neither the mode
// write nor the pairing write has an effect, since both go to port 1.
TEST_F(OplFixture, PairingNeedsOpl3ModeAndAYmf262) {
  struct Case {
    const char* Name;
    TSndOpl::TKind Kind;
    bool Opl3;
    bool Paired;
  } const cases[] = {{"YMF262 in OPL3 mode", TSndOpl::TKind::YMF262, true, true},
                     {"YMF262 in OPL2 mode", TSndOpl::TKind::YMF262, false, false},
                     {"YM3812: port 1 ignored", TSndOpl::TKind::YM3812, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Use(c.Kind);
    if (c.Opl3) Opl3Mode();
    W(0x104, 0x07);
    Voice(0, 0, 1, 1);
    Voice(0, 3, 1, 1);
    A4(0, 0);
    A4(0, 3);
    EXPECT_EQ(Rec(0).Algorithm, c.Paired ? kOplFourOperator : kTwoOperator);
    EXPECT_EQ(Rec(3).KeyOff, c.Paired ? 1 : 0);
  }
}

// Bit 4 alone pans fully to one side and bit 5 alone to the other. Both or neither give the
// centre, and outside OPL3 mode the bits are not looked at.
TEST_F(OplFixture, PanFromTheOutputBitsInOpl3Mode) {
  struct Case {
    bool Opl3;
    std::uint8_t C0, Pan;
  } const cases[] = {{true, 0x10, 0},  {true, 0x20, 127}, {true, 0x30, 64},
                     {true, 0x00, 64}, {false, 0x10, 64}, {false, 0x20, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "OPL3 " << c.Opl3 << " C0 0x" << std::hex << int(c.C0));
    SetUp();
    if (c.Opl3) Opl3Mode();
    W(0x1C2, c.C0);  // channel 11: MIDI 12
    EXPECT_EQ(Rec(12).Pan, c.Pan);
  }
}

// Value 7 is written each time, so the result shows the mask: 3 where two bits count, 7 where
// three do. The YMF262 needs no enable bit in register 0x01, and the YM3526 stays at 0 even with
// that bit set.
TEST_F(OplFixture, WaveformsPerChip) {
  struct Case {
    const char* Name;
    TSndOpl::TKind Kind;
    std::uint8_t Reg01, Reg105, Wave;
  } const cases[] = {
      {"YM3526 has none", TSndOpl::TKind::YM3526, 0x20, 0, 0},
      {"YM3812 without the enable", TSndOpl::TKind::YM3812, 0x00, 0, 0},
      {"YM3812 with the enable", TSndOpl::TKind::YM3812, 0x20, 0, 3},
      {"YMF262 in OPL2 mode", TSndOpl::TKind::YMF262, 0x00, 0, 3},
      {"YMF262 in OPL3 mode", TSndOpl::TKind::YMF262, 0x00, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Use(c.Kind);
    W(0x01, c.Reg01);
    W(0x105, c.Reg105);
    W(0xE0, 0x07);
    EXPECT_EQ(Rec(0).Operator[0].Waveform, c.Wave);
  }
}

TEST_F(OplFixture, RhythmBitsStrikeTheirDrums) {
  // Bit of 0xBD, the slot it strikes and the operator register holding its level.
  struct Case {
    const char* Name;
    std::uint8_t Bit;
    std::size_t Slot;
    unsigned LevelReg;
  } const cases[] = {{"bass drum", 0x10, 0, 0x53},
                     {"snare", 0x08, 1, 0x54},
                     {"tom", 0x04, kOplTomSlot, 0x52},
                     {"cymbal", 0x02, kOplCymbalSlot, 0x55},
                     {"hi-hat", 0x01, 3, 0x51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    W(c.LevelReg, 12);
    // Enters rhythm mode with the drum bits clear, so the next write is a rising edge for one drum
    // only.
    W(0xBD, 0x20);
    EXPECT_EQ(Conv.RhythmVolume, 127);
    W(0xBD, std::uint8_t(0x20 | c.Bit));
    for (std::size_t s = 0; s < kAllRhythmSlots; ++s)
      EXPECT_EQ(Conv.Rhythm[s].KeyOnPending, s == c.Slot ? 1 : 0) << "slot " << s;
    EXPECT_EQ(Conv.Rhythm[c.Slot].Velocity, TSndDevice::TotalLevelToVolume(12));
    ClearFlags();
    W(0xBD, std::uint8_t(0x20 | c.Bit));  // held: no new strike
    EXPECT_EQ(Conv.Rhythm[c.Slot].KeyOnPending, 0);
    // Releases the held bit first. The next write is then a fresh edge, and only the missing 0x20
    // keeps the drum from striking.
    W(0xBD, 0x00);
    W(0xBD, std::uint8_t(c.Bit));  // rhythm mode off: no strike
    EXPECT_EQ(Conv.Rhythm[c.Slot].KeyOnPending, 0);
  }
}

// Channel 5 runs through the same steps as a control: it must keep sounding while 6 to 8 give
// their operators to the drums.
TEST_F(OplFixture, RhythmModeSilencesChannelsSixToEight) {
  for (unsigned ch = 5; ch <= 8; ++ch) {
    SCOPED_TRACE(::testing::Message() << "channel " << ch);
    SetUp();
    Voice(0, ch, 1, 1);
    A4(0, ch);
    EXPECT_EQ(Rec(int(ch)).KeyOff, 0);
    W(0xBD, 0x20);
    EXPECT_EQ(Rec(int(ch)).KeyOff, ch >= 6 ? 1 : 0);
    // Releases and presses the key while the drums own the channel. The key state is still
    // tracked, which lets the note return once rhythm mode ends.
    W(0xB0 + ch, 0x12);
    W(0xB0 + ch, 0x32);  // a key-on in rhythm mode
    EXPECT_EQ(Rec(int(ch)).KeyOff, ch >= 6 ? 1 : 0);
    W(0xBD, 0x00);  // melodic again: the held key sounds
    EXPECT_EQ(Rec(int(ch)).KeyOff, 0);
  }
}

TEST_F(OplFixture, RegistersTheChipLacksAreIgnored) {
  struct Case {
    const char* Name;
    TSndOpl::TKind Kind;
    unsigned Reg;
  } const cases[] = {{"YM3812 port 1", TSndOpl::TKind::YM3812, 0x1A0},
                     {"YM3526 port 1", TSndOpl::TKind::YM3526, 0x1B0},
                     {"YMF262 port 2", TSndOpl::TKind::YMF262, 0x2A0},
                     {"no channel 9 in a bank", TSndOpl::TKind::YMF262, 0xA9},
                     {"YMF262 port 1 rhythm", TSndOpl::TKind::YMF262, 0x1BD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Use(c.Kind);
    W(0x01, 0x00);  // first write primes the records
    for (auto& r : Conv.Current.WriteAll()) r.Note = 7;
    // Cleared after the priming write and the loop over the records, so a nonzero value can only
    // come from the write under test.
    Conv.Current.Written = 0;
    // 0xFF sets key, rhythm and drum bits alike, so a register wrongly accepted would leave a
    // trace in the records or the drum slots.
    W(c.Reg, 0xFF);
    EXPECT_EQ(Conv.Current.Written, 0u);
    EXPECT_EQ(Conv.Rhythm[0].KeyOnPending, 0);
  }
}
