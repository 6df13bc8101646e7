/*
 * Drives the FM decoder with raw register writes and checks what they leave in the channel
 * records: key state, pan, note, volume, operator fields and the flags that ask for a restrike or
 * a new program. State builds up from write to write, so a test calls SetUp again, or ClearFlags,
 * where an earlier case would show in a later one. Pitch depends on order: multiples first, then
 * the high F-number byte, then the low byte, which sets the note.
 */
#include "chips/SndYM2612.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

class YM2612Fixture : public ModelTest<TSndYM2612> {
 protected:
  // Register order is operator 1, 3, 2, 4.
  void Multiples(std::uint8_t m0, std::uint8_t m1, std::uint8_t m2, std::uint8_t m3) {
    Write(0x30, m0);
    Write(0x34, m2);
    Write(0x38, m1);
    Write(0x3C, m3);
  }
  // Block 4, F-number 1038 on FM channel 1.
  void A4() {
    // The high byte must come first, since the low byte completes the pair. 0x24 holds block 4 and
    // the top F-number bits 4, so 4 * 256 + 0x0E gives 1038.
    Write(0xA4, 0x24);
    Write(0xA0, 0x0E);
  }
};

TEST_F(YM2612Fixture, KeyRegisterReachesFixedChannels) {
  struct Case {
    std::uint8_t Port, Data;
    int Channel;
    std::uint8_t KeyOff;
  } const cases[] = {
      {0, 0x00, 0, 1}, {0, 0xF1, 1, 0}, {0, 0x11, 1, 0}, {0, 0xF2, 2, 0}, {0, 0xF3, 2, 0},
      {0, 0xF4, 3, 0}, {0, 0xF6, 5, 0}, {0, 0x07, 5, 1}, {1, 0xF0, 3, 0}, {1, 0xF2, 5, 0},
      {1, 0xF3, 5, 0}, {1, 0xF4, 3, 0}, {2, 0xF1, 4, 0},  // ports above 1 count as port 1
  };
  // Bit 2 of the data or a port above 0 selects channels 3 to 5, and the two do not add up: port 1
  // with 0xF4 is still channel 3. The low two bits pick the channel in the group, with 3 counting
  // as 2. One operator bit is enough for a key-on, as 0x11 shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "port " << int(c.Port) << " data 0x" << std::hex << int(c.Data));
    SetUp();
    // The decoder stores 0 or 1 here, so 7 can only survive in a record the write did not reach.
    for (auto& r : Conv.Current.WriteAll()) r.KeyOff = 7;  // marker: untouched
    Write(0x28, c.Data, c.Port);
    for (int ch = 0; ch < 17; ++ch) {
      if (ch == c.Channel) {
        EXPECT_EQ(Rec(ch).KeyOff, c.KeyOff);
        // One expected value serves both fields: a key-off sets KeyOff and Retrigger to 1, a
        // key-on leaves both at 0.
        EXPECT_EQ(Rec(ch).Retrigger, c.KeyOff);
      } else {
        EXPECT_EQ(Rec(ch).KeyOff, 7) << "channel " << ch;
      }
    }
  }
}

TEST_F(YM2612Fixture, ChannelRegistersIgnoreTheChannelMap) {
  struct Case {
    std::uint8_t Port, Addr;
    int Channel;
  } const cases[] = {{0, 0xB4, 0}, {0, 0xB6, 2}, {0, 0xB7, 2}, {1, 0xB4, 3}, {1, 0xB5, 4}, {1, 0xB7, 5}};
  for (std::uint8_t variant : {0, 1, 7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "variant " << int(variant) << " addr 0x" << std::hex << int(c.Addr));
      // Needed in each round: a Pan of 0 left by the previous case would fail the check that the
      // other channels still hold 64.
      SetUp();
      Chip->SetChannelMap(variant);
      Write(c.Addr, 0x80, c.Port);  // left only
      for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(Rec(ch).Pan, ch == c.Channel ? 0 : 64) << "channel " << ch;
    }
  }
}

TEST_F(YM2612Fixture, PanFromLeftAndRightBits) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 64}, {0x40, 127}, {0x80, 0}, {0xC0, 64}, {0xF7, 64}};
  for (auto [data, pan] : cases) {
    Write(0xB4, data);
    EXPECT_EQ(Rec(0).Pan, pan) << std::hex << int(data);
  }
  // 0x37 has both pan bits clear, AMS 3 in bits 4-5 and PMS 7 in bits 0-2.
  Write(0xB4, 0x37);
  EXPECT_EQ(Rec(0).Ams, 3);
  EXPECT_EQ(Rec(0).Pms, 7);
}

TEST_F(YM2612Fixture, PitchFromFNumberBlockAndLowestMultiple) {
  struct Case {
    const char* Name;
    std::uint8_t M0, M1, M2, M3;
    bool VoiceBank, ProgramChange;
    std::uint8_t Note, Fine;
  } const cases[] = {
      {"all 1", 1, 1, 1, 1, false, false, 69, 31},
      {"all 2", 2, 2, 2, 2, false, false, 81, 31},
      {"one 1 keeps the pitch", 4, 1, 8, 2, false, false, 69, 31},
      {"all 0 one octave down", 0, 0, 0, 0, false, false, 57, 31},
      {"smallest 4 two up", 4, 5, 7, 15, false, false, 93, 31},
      {"voice bank with program change fixes m", 0, 0, 0, 0, true, true, 69, 31},
      {"voice bank alone keeps the shift", 2, 2, 2, 2, true, false, 81, 31},
      {"program change alone keeps the shift", 2, 2, 2, 2, false, true, 81, 31},
  };
  // The smallest of the four multiples sets the shift from note 69: 1 gives none, 2 gives 12
  // semitones, 4 gives 24, and 0 counts as a half and gives -12. With voice bank and program
  // change both on, the multiples no longer move the note.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Chip->SetClock(7987200);
    Conv.VoiceBank = c.VoiceBank;
    Conv.ProgramChange = c.ProgramChange;
    Multiples(c.M0, c.M1, c.M2, c.M3);
    A4();
    EXPECT_EQ(Rec(0).Note, c.Note);
    EXPECT_EQ(Rec(0).PitchFine, c.Fine);
    EXPECT_EQ(Rec(0).Retrigger, 0);
  }
}

TEST_F(YM2612Fixture, HighByteIsLatchedUntilTheLowByte) {
  Chip->SetClock(7987200);
  Multiples(1, 1, 1, 1);
  Write(0xA4, 0x24);
  EXPECT_EQ(Rec(0).Note, 0);
  EXPECT_EQ(Rec(0).PitchFine, 64);  // still the reset value
  Write(0xA0, 0x0E);
  EXPECT_EQ(Rec(0).Note, 69);
}

TEST_F(YM2612Fixture, ZeroFNumberRestrikesButOutOfRangeDoesNot) {
  Chip->SetClock(7987200);
  Multiples(1, 1, 1, 1);
  Write(0xA4, 0x00);
  Write(0xA0, 0x00);
  EXPECT_EQ(Rec(0).Note, 0);
  EXPECT_EQ(Rec(0).PitchFine, 32);
  EXPECT_EQ(Rec(0).Retrigger, 1);

  // The zero F-number has just set Retrigger, which would otherwise still read 1 after the next
  // write.
  ClearFlags();
  // Only the low byte is sent; the high byte latched above still supplies block 0 and zero top
  // bits.
  Write(0xA0, 0x01);  // block 0, F-number 1: about 0.05 Hz
  EXPECT_EQ(Rec(0).Note, 0);
  EXPECT_EQ(Rec(0).Retrigger, 0);
}

TEST_F(YM2612Fixture, FourthPositionSharesTheThirdChannelsLatch) {
  Chip->SetClock(7987200);
  Multiples(1, 1, 1, 1);
  // Multiples() reaches channel 1 only. Left at 0, channel 3's multiples would put the note an
  // octave down, at 57 instead of 69.
  for (std::uint8_t a : {0x32, 0x36, 0x3A, 0x3E}) Write(a, 1);
  Write(0xA7, 0x24);  // fourth position: latches channel 3's block
  Write(0xA2, 0x0E);
  EXPECT_EQ(Rec(2).Note, 69);
  Write(0xA4, 0x24, 1);  // port 1 latch reaches MIDI channel 3 only
  EXPECT_EQ(Rec(3).Note, 0);
}

TEST_F(YM2612Fixture, TotalLevelRestrikesOnlyModulators) {
  // Register offsets 0x40, 0x44, 0x48, 0x4C hold operators 1, 3, 2, 4. One operator gets
  // level 16, the others stay 0; the volume follows the carriers' mean level (0.75 dB
  // steps: 0 -> 127, 4 -> 112, 5 -> 108, 8 -> 98, 16 -> 76).
  struct Case {
    std::uint8_t Algorithm, Addr;
    bool Modulator;
    std::uint8_t Volume;
  } const cases[] = {
      {0, 0x40, true, 127},  {0, 0x44, true, 127},  {0, 0x48, true, 127},  {0, 0x4C, false, 76},  {3, 0x48, true, 127},
      {4, 0x40, true, 127},  {4, 0x44, true, 127},  {4, 0x48, false, 98},  {4, 0x4C, false, 98},  {5, 0x40, true, 127},
      {5, 0x44, false, 108}, {6, 0x48, false, 108}, {7, 0x40, false, 112}, {7, 0x4C, false, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "algorithm " << int(c.Algorithm) << " addr 0x" << std::hex << int(c.Addr));
    SetUp();
    Write(0xB0, c.Algorithm);
    // The algorithm write raises both flags itself, so they are cleared to show the effect of the
    // level write alone.
    ClearFlags();
    Write(c.Addr, 0x10);
    EXPECT_EQ(Rec(0).ProgramPending, c.Modulator ? 1 : 0);
    EXPECT_EQ(Rec(0).Retrigger, c.Modulator ? 1 : 0);
    // Algorithm 5 has three carriers, so one level of 16 averages 16 / 3 = 5.33, taken as 5, and
    // gives 108. Algorithm 4 has two, which gives 8 and 98. A modulator's level leaves the mean at
    // 0 and the volume at 127.
    EXPECT_EQ(Rec(0).Volume, c.Volume);
  }
}

TEST_F(YM2612Fixture, VolumeFollowsTheCarrierLevel) {
  Write(0xB0, 4);          // carriers: operators 2 and 4
  Write(0x48, 10);         // operator 2
  Write(0x4C, 0x80 | 21);  // operator 4; bit 7 is not part of the level
  EXPECT_EQ(Rec(0).Operator[3].TotalLevel, 21);
  // The mean of 10 and 21 is 15.5, which rounds up to 16.
  EXPECT_EQ(Rec(0).Volume, 76);  // level 16
}

TEST_F(YM2612Fixture, TwoOperatorRecordTakesOperatorOneAsCarrier) {
  Rec(0).Algorithm = 8;  // left by a tone-generator preset in a shared record
  // Operator 4 does not count under algorithm 8, so its level of 100 must not lower the volume.
  // Operator 1 is the carrier here, so writing its level asks for no restrike either.
  Write(0x4C, 100);
  Write(0x40, 0);
  EXPECT_EQ(Rec(0).Volume, 127);
  EXPECT_EQ(Rec(0).Retrigger, 0);
}

TEST_F(YM2612Fixture, OperatorRegistersDecodeIntoAlgorithmOrder) {
  Write(0x38, 0x75);  // operator 2: DT 7, MUL 5
  Write(0x54, 0xDF);  // operator 3: KS 3, AR 31
  Write(0x68, 0x9A);  // operator 2: AM on, DR 26
  Write(0x7C, 0xFF);  // operator 4: SR 31
  Write(0x84, 0xA3);  // operator 3: SL 10, RR 3
  Write(0x9C, 0x0B);  // operator 4: SSG-EG 11
  // The array runs in operator order 1 to 4, while the registers run 1, 3, 2, 4: an address offset
  // of 4 lands in op[2] and an offset of 8 in op[1].
  const auto& op = Rec(0).Operator;
  EXPECT_EQ(op[1].Detune, 7);
  EXPECT_EQ(op[1].Multiple, 5);
  EXPECT_EQ(op[2].KeyScale, 3);
  EXPECT_EQ(op[2].AttackRate, 31);
  EXPECT_EQ(op[1].AmEnable, 1);
  EXPECT_EQ(op[1].DecayRate, 26);
  EXPECT_EQ(op[3].SustainRate, 31);
  EXPECT_EQ(op[2].SustainLevel, 10);
  EXPECT_EQ(op[2].ReleaseRate, 3);
  EXPECT_EQ(op[3].SsgEnvelope, 11);
  // None of the writes above addressed operator 1, so a value here would mean that an offset was
  // decoded wrongly.
  EXPECT_EQ(op[0].Multiple, 0);
}

TEST_F(YM2612Fixture, VoiceWritesMarkTheProgramPending) {
  const std::pair<std::uint8_t, bool> cases[] = {{0x30, true},  {0x50, true},  {0x60, true},  {0x70, true},
                                                 {0x80, true},  {0x90, false}, {0xB4, false}, {0xA4, false},
                                                 {0x22, false}, {0x2A, false}, {0xA8, false}, {0xB8, false}};
  // The level registers from 0x40 are left out because their effect on the flag depends on the
  // algorithm. The 0x90 group is stored in the record but does not mark the program.
  for (auto [addr, pending] : cases) {
    ClearFlags();
    Write(addr, 0x11);
    EXPECT_EQ(Rec(0).ProgramPending, pending ? 1 : 0) << std::hex << int(addr);
  }
}

TEST_F(YM2612Fixture, AlgorithmWriteAlwaysRestrikes) {
  Write(0xB0, 0x3C);
  EXPECT_EQ(Rec(0).Algorithm, 4);
  EXPECT_EQ(Rec(0).Feedback, 7);
  ClearFlags();
  // The same value again must raise both flags, so the decoder may not skip a write that changes
  // nothing.
  Write(0xB0, 0x3C);
  EXPECT_EQ(Rec(0).Retrigger, 1);
  EXPECT_EQ(Rec(0).ProgramPending, 1);
}

TEST_F(YM2612Fixture, IgnoredRegistersLeaveEveryRecord) {
  // This is a copy, not a reference, so later writes cannot alter the state compared against.
  const auto before = Conv.Current;
  for (std::uint8_t a : {0x22, 0x24, 0x27, 0x2A, 0x2B, 0xA8, 0xAC, 0xB8, 0xFF}) Write(a, 0xFF);
  for (std::size_t ch = 0; ch < kRecordCount; ++ch) EXPECT_EQ(Conv.Current.Peek(ch), before.Peek(ch)) << ch;
}
