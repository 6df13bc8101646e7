#include "chips/SndYM2413.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

class YM2413Fixture : public ModelTest<TSndYM2413> {
 protected:
  // F-number 0x120, block 4, key on, on chip channel k.
  void A4(std::uint8_t k = 0) {
    Write(std::uint8_t(0x10 + k), 0x20);
    Write(std::uint8_t(0x20 + k), 0x19);
  }
  // User instrument with the given modulator and carrier multipliers.
  void UserMultiples(std::uint8_t mod, std::uint8_t car) {
    Write(0x00, mod);
    Write(0x01, car);
  }
};

TEST_F(YM2413Fixture, PitchFromFNumberBlockAndLowestMultiple) {
  struct Case {
    const char* Name;
    std::uint8_t Mod, Car;
    bool VoiceBank;
    std::uint8_t Note, Fine;
  } const cases[] = {
      {"both 1", 1, 1, false, 69, 28},    {"both 2", 2, 2, false, 81, 28},       {"2 and 3", 2, 3, false, 81, 28},
      {"1 and 8", 8, 1, false, 69, 28},   {"both 0", 0, 0, false, 57, 28},       {"both 4", 4, 4, false, 93, 28},
      {"voice bank", 2, 2, true, 69, 28}, {"voice bank, 0", 0, 0, true, 69, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Conv.VoiceBank = c.VoiceBank;
    Write(0x30, 0x00);  // user instrument, loudest
    UserMultiples(c.Mod, c.Car);
    A4();
    EXPECT_EQ(Rec(0).Note, c.Note);
    EXPECT_EQ(Rec(0).PitchFine, c.Fine);
  }
}

TEST_F(YM2413Fixture, FreshRecordHasMultipleZero) {
  A4();  // no instrument write yet: the record's multiples are 0
  EXPECT_EQ(Rec(0).Note, 57);
  EXPECT_EQ(Rec(0).PitchFine, 28);
}

TEST_F(YM2413Fixture, BothPitchRegistersRecomputeAndKeyBitDecides) {
  Write(0x30, 0x10);  // instrument 1: multipliers 1 and 1
  Write(0x20, 0x19);
  EXPECT_EQ(Rec(0).Note, 67);  // F-number 0x100 alone: two semitones below
  EXPECT_EQ(Rec(0).KeyOff, 0);
  EXPECT_EQ(Rec(0).Retrigger, 0);
  Write(0x10, 0x20);
  EXPECT_EQ(Rec(0).Note, 69);
  Write(0x20, 0x29);  // sustain bit 5, key bit 4 clear: key off
  EXPECT_EQ(Rec(0).KeyOff, 1);
  EXPECT_EQ(Rec(0).Retrigger, 1);
  EXPECT_EQ(Rec(0).Note, 69);
  Write(0x10, 0x00);
  Write(0x20, 0x00);
  EXPECT_EQ(Rec(0).Note, 0);  // F-number 0
  EXPECT_EQ(Rec(0).PitchFine, 32);
}

TEST_F(YM2413Fixture, InstrumentDecodesIntoTheTwoOperators) {
  struct Case {
    std::uint8_t Instrument;
    std::uint8_t ModWave, CarWave, CarRelease, Feedback;
  } const cases[] = {
      {2, 1, 0, 7, 6},   // byte 3 = 0x0E: bit 3 is the modulator's wave
      {8, 0, 1, 7, 6},   // byte 3 = 0x16: bit 4 is the carrier's wave
      {10, 1, 1, 7, 2},  // byte 3 = 0x1A
      {7, 0, 0, 7, 7},   // byte 7 = 0x17: release 7
      {11, 0, 1, 7, 0},  // byte 7 = 0xF4: release 4 raised to 7
      {15, 0, 0, 7, 3},  // byte 7 = 0x23: release 3 raised to 7
      {1, 0, 1, 7, 7},   // byte 7 = 0x17
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "instrument " << int(c.Instrument));
    SetUp();
    Write(0x34, std::uint8_t(c.Instrument << 4 | 0x0D));
    const ChannelState& r = Rec(4);
    EXPECT_EQ(r.Algorithm, 8);
    EXPECT_EQ(r.Feedback, c.Feedback);
    EXPECT_EQ(r.ProgramPending, 1);
    EXPECT_EQ(r.Operator[0].Waveform, c.ModWave);
    EXPECT_EQ(r.Operator[1].Waveform, c.CarWave);
    EXPECT_EQ(r.Operator[1].ReleaseRate, c.CarRelease);
    EXPECT_EQ(r.Operator[1].TotalLevel, 0);
    EXPECT_EQ(r.Volume, TSndDevice::AttenuationToVolume(13));
    EXPECT_EQ(Chip->Instrument[4], c.Instrument);
  }
}

TEST_F(YM2413Fixture, InstrumentTwelveFieldByField) {
  // 97 C1 20 07 FF F4 22 22
  Write(0x30, 0xC0);
  const auto& m = Rec(0).Operator[0];
  const auto& c = Rec(0).Operator[1];
  EXPECT_EQ(m.AmEnable, 1);
  EXPECT_EQ(m.VibratoEnable, 0);
  EXPECT_EQ(m.EnvelopeType, 0);
  EXPECT_EQ(m.KeyScaleRate, 1);
  EXPECT_EQ(m.Multiple, 7);
  EXPECT_EQ(m.KeyScaleLevel, 0);
  EXPECT_EQ(m.TotalLevel, 0x20);
  EXPECT_EQ(m.AttackRate, 15);
  EXPECT_EQ(m.DecayRate, 15);
  EXPECT_EQ(m.SustainLevel, 2);
  EXPECT_EQ(m.ReleaseRate, 2);
  EXPECT_EQ(c.AmEnable, 1);
  EXPECT_EQ(c.VibratoEnable, 1);
  EXPECT_EQ(c.EnvelopeType, 0);
  EXPECT_EQ(c.KeyScaleRate, 0);
  EXPECT_EQ(c.Multiple, 1);
  EXPECT_EQ(c.KeyScaleLevel, 0);
  EXPECT_EQ(c.AttackRate, 15);
  EXPECT_EQ(c.DecayRate, 4);
  EXPECT_EQ(c.SustainLevel, 2);
  EXPECT_EQ(c.ReleaseRate, 7);
  // Instrument 3 (03 01 9A 04 ...): key scale levels 2 and 0, sustained envelope off.
  Write(0x31, 0x30);
  EXPECT_EQ(Rec(1).Operator[0].KeyScaleLevel, 2);
  EXPECT_EQ(Rec(1).Operator[0].TotalLevel, 0x1A);
  // Instrument 1 (61 61 ...): sustained envelopes.
  Write(0x32, 0x10);
  EXPECT_EQ(Rec(2).Operator[0].EnvelopeType, 1);
  EXPECT_EQ(Rec(2).Operator[1].EnvelopeType, 1);
}

TEST_F(YM2413Fixture, ApplyVoiceLeavesOtherFieldsAlone) {
  Rec(0).Operator[0].SustainRate = 9;
  Rec(0).Operator[1].KeyScale = 2;
  Rec(0).Operator[2].Multiple = 11;
  Rec(0).Note = 50;
  Chip->ApplyVoice(Conv, 5, 0);
  EXPECT_EQ(Rec(0).Operator[0].SustainRate, 9);
  EXPECT_EQ(Rec(0).Operator[1].KeyScale, 2);
  EXPECT_EQ(Rec(0).Operator[2].Multiple, 11);
  EXPECT_EQ(Rec(0).Note, 50);
  EXPECT_EQ(Rec(0).Feedback, 6);
}

TEST_F(YM2413Fixture, UserInstrumentWriteReappliesToItsChannels) {
  Write(0x30, 0x05);  // channel 0: user instrument
  Write(0x31, 0x35);  // channel 1: piano
  ClearFlags();
  Write(0x03, 0x05);  // feedback 5
  EXPECT_EQ(Rec(0).Feedback, 5);
  EXPECT_EQ(Rec(0).ProgramPending, 1);
  EXPECT_EQ(Rec(1).Feedback, 4);
  EXPECT_EQ(Rec(1).ProgramPending, 0);
  // Channels never written still play instrument 0.
  EXPECT_EQ(Rec(8).Feedback, 5);
  EXPECT_EQ(Chip->Voices[0][3], 0x05);
  EXPECT_EQ(Chip->Voices[3][3], DefaultVoices[3][3]);
}

TEST_F(YM2413Fixture, VolumeOnlyWriteMarksTheProgramAgain) {
  Write(0x30, 0x3F);
  ClearFlags();
  Write(0x30, 0x30);
  EXPECT_EQ(Rec(0).ProgramPending, 1);
  EXPECT_EQ(Rec(0).Volume, 114);
}

TEST_F(YM2413Fixture, RhythmKeysStrikeAndRelease) {
  struct Case {
    std::uint8_t Data;
    std::uint8_t Pending[6];
    std::uint8_t Released[6];
  } const cases[] = {
      {0x30, {1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0}},  // bass drum
      {0x28, {0, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 0}},  // snare drum
      {0x24, {0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 0, 0}},  // tom
      {0x22, {0, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 1, 0}},  // top cymbal
      {0x21, {0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 1, 0}},  // hi-hat
      {0x3F, {1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0}}, {0x20, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "0x0E = 0x" << std::hex << int(c.Data));
    SetUp();
    Write(0x0E, c.Data);
    EXPECT_EQ(Chip->MelodyMode, 0);
    EXPECT_EQ(Conv.RhythmVolume, 108);
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(Conv.Rhythm[j].KeyOnPending, c.Pending[j]) << "slot " << j;
      EXPECT_EQ(Conv.Rhythm[j].KeyReleased, c.Released[j]) << "slot " << j;
    }
  }
}

TEST_F(YM2413Fixture, BassDrumWrittenTwiceStrikesTwice) {
  Write(0x0E, 0x30);
  EXPECT_EQ(Conv.Rhythm[0].KeyOnPending, 1);
  ClearFlags();
  Write(0x0E, 0x30);
  EXPECT_EQ(Conv.Rhythm[0].KeyOnPending, 1);
  Write(0x0E, 0x20);  // a clear bit also cancels a strike not yet sent
  EXPECT_EQ(Conv.Rhythm[0].KeyOnPending, 0);
}

TEST_F(YM2413Fixture, MelodyModeChangesNothingElse) {
  Write(0x0E, 0x1F);  // bit 5 clear: key bits are not looked at
  EXPECT_EQ(Chip->MelodyMode, 1);
  EXPECT_EQ(Conv.RhythmVolume, 0);
  for (const auto& s : Conv.Rhythm) {
    EXPECT_EQ(s.KeyOnPending, 0);
    EXPECT_EQ(s.KeyReleased, 0);
  }
}

TEST_F(YM2413Fixture, RhythmVolumeNibblesInRhythmMode) {
  Write(0x0E, 0x20);  // rhythm mode on, no key
  Write(0x37, 0x0F);
  EXPECT_EQ(Conv.Rhythm[3].Velocity, 114);  // hi-hat, high nibble 0
  EXPECT_EQ(Conv.Rhythm[1].Velocity, 0);    // snare drum, low nibble 15
  Write(0x36, 0xF2);
  EXPECT_EQ(Conv.Rhythm[0].Velocity, TSndDevice::AttenuationToVolume(2));
  Write(0x38, 0x41);
  EXPECT_EQ(Conv.Rhythm[4].Velocity, TSndDevice::AttenuationToVolume(4));
  EXPECT_EQ(Conv.Rhythm[2].Velocity, TSndDevice::AttenuationToVolume(1));
  EXPECT_EQ(Conv.Rhythm[5].Velocity, 127);  // rim shot untouched
  for (int ch = 6; ch < 9; ++ch) {
    EXPECT_EQ(Rec(ch).Volume, 0);
    EXPECT_EQ(Rec(ch).ProgramPending, 0);
    EXPECT_EQ(Chip->Instrument[ch], 0);
  }
  EXPECT_EQ(Rec(0).Volume, 0);
}

TEST_F(YM2413Fixture, ChannelRegisterOutsideRhythmMode) {
  Write(0x0E, 0x00);
  Write(0x37, 0x0F);
  EXPECT_EQ(Chip->Instrument[7], 0);
  EXPECT_EQ(Rec(7).Volume, 0);
  EXPECT_EQ(Rec(7).ProgramPending, 1);
  EXPECT_EQ(Conv.Rhythm[3].Velocity, 127);
  Write(0x38, 0xA0);
  EXPECT_EQ(Chip->Instrument[8], 10);
  EXPECT_EQ(Rec(8).Volume, 114);
  // Back in rhythm mode the same register is a volume again.
  Write(0x0E, 0x20);
  Write(0x38, 0xA0);
  EXPECT_EQ(Conv.Rhythm[4].Velocity, TSndDevice::AttenuationToVolume(10));
}

TEST_F(YM2413Fixture, RhythmChannelsKeepTheirPitchRegisters) {
  Write(0x0E, 0x20);
  Write(0x16, 0x20);
  Write(0x26, 0x19);
  EXPECT_EQ(Rec(6).Note, 57);
  EXPECT_EQ(Rec(6).KeyOff, 0);
  Write(0x28, 0x08);
  EXPECT_EQ(Rec(8).KeyOff, 1);
  EXPECT_EQ(Rec(8).Retrigger, 1);
}

TEST_F(YM2413Fixture, ChannelMapVariantSix) {
  Chip->SetChannelMap(6);
  Write(0x0E, 0x00);
  Write(0x38, 0x10);
  EXPECT_EQ(Rec(8).Algorithm, 8);
  Write(0x18, 0x20);
  Write(0x28, 0x19);
  EXPECT_EQ(Rec(8).Note, 69);
}

TEST_F(YM2413Fixture, IgnoredRegisters) {
  for (std::uint8_t a : {0x08, 0x0D, 0x0F, 0x19, 0x1F, 0x29, 0x2F, 0x39, 0x3F, 0xFF}) Write(a, 0xFF);
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(Rec(ch).PitchFine, 64) << ch;
    EXPECT_EQ(Rec(ch).ProgramPending, 0) << ch;
    EXPECT_EQ(Rec(ch).KeyOff, 0) << ch;
  }
  EXPECT_EQ(Chip->MelodyMode, 1);
}

// The chip starts in melody mode (register 0x0E reads 0 after reset): channels 7-9 play
// their instrument and volume (0x36-0x38) and keys like the other six until rhythm mode
// is switched on.
TEST_F(YM2413Fixture, ChannelsSevenToNineMelodicFromReset) {
  for (std::uint8_t k = 6; k < 9; ++k) {
    SCOPED_TRACE(::testing::Message() << "chip channel " << int(k));
    SetUp();
    Write(std::uint8_t(0x30 + k), 0x32);  // piano, attenuation 2
    Write(std::uint8_t(0x10 + k), 0x20);  // F-number 0x120, block 4, key on: A4
    Write(std::uint8_t(0x20 + k), 0x19);
    EXPECT_EQ(Chip->Instrument[k], 3);
    EXPECT_EQ(Rec(k).Volume, TSndDevice::AttenuationToVolume(2));
    EXPECT_EQ(Rec(k).Note, 69);
    EXPECT_EQ(Rec(k).KeyOff, 0);
    for (const auto& s : Conv.Rhythm) EXPECT_EQ(s.Velocity, 127);  // no rhythm volume written
  }
}
