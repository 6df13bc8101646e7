/*
 * Feeds SN76489 bytes to the model and checks the four channel records and the latch state. The
 * chip has no register addresses of its own: a byte with bit 7 set selects a channel and either
 * its volume or its period, and a byte without it adds to the period of the channel last selected.
 * The model also sets up its records on the first byte it accepts, so several tests watch
 * FirstWrite.
 */
#include "chips/SndSN76489.hpp"

#include "ModelFixture.hpp"

using namespace orvelant;

class SN76489Fixture : public ModelTest<TSndSN76489> {
 protected:
  void Bytes(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Write(0, b);
  }
};

// The fourth generator is the noise channel, so it alone gets PsgMix 1 and, in voice-bank mode,
// feedback 7. Record 4 lies outside both maps and must stay untouched.
TEST_F(SN76489Fixture, FirstWriteSetsUpFourToneGenerators) {
  struct Case {
    std::uint8_t Variant;
    bool VoiceBank;
    int Channels[4];
  } const cases[] = {
      {0, false, {0, 1, 2, 3}}, {7, false, {10, 11, 12, 13}}, {0, true, {0, 1, 2, 3}}, {7, true, {10, 11, 12, 13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "variant " << int(c.Variant) << " voice bank " << c.VoiceBank);
    SetUp();
    Chip->SetChannelMap(c.Variant);
    Conv.VoiceBank = c.VoiceBank;
    Bytes({0x9F});
    EXPECT_FALSE(Chip->FirstWrite);
    for (int k = 0; k < 4; ++k) {
      const ChannelState& r = Rec(c.Channels[k]);
      EXPECT_EQ(r.PsgMix, k == 3 ? 1 : 0) << k;
      EXPECT_EQ(r.PsgChannel, c.VoiceBank ? kPsgPresetVoices : 1) << k;
      EXPECT_EQ(r.Algorithm, c.VoiceBank ? 8 : 0) << k;
      EXPECT_EQ(r.Feedback, c.VoiceBank && k == 3 ? 7 : 0) << k;
    }
    // The first byte is decoded too: channel 0 silenced.
    EXPECT_EQ(Rec(c.Channels[0]).Retrigger, 1);
    EXPECT_EQ(Rec(4).PsgChannel, 0);
  }
}

TEST_F(SN76489Fixture, SetUpHappensOnce) {
  Bytes({0x90});
  // Undoes the set-up by hand, so that a second run of it would show by restoring these values.
  Rec(3).PsgMix = 0;
  Rec(3).PsgChannel = 0;
  Bytes({0x9F});
  EXPECT_EQ(Rec(3).PsgMix, 0);
  EXPECT_EQ(Rec(3).PsgChannel, 0);
}

// A latch byte replaces the period with its low four bits, and data bytes OR in theirs shifted
// left by four: 0x81, 0x05, 0x0A give 1, 0x51, 0xF1. The pitch is only worked out on a data byte,
// which is why the last case ends at period 0x0E but still holds note 45.
TEST_F(SN76489Fixture, LatchAndDataBytesGivePitch) {
  struct Case {
    std::vector<std::uint8_t> Bytes;
    int Channel;
    std::uint16_t Period;
    std::uint8_t Note, Fine, Retrigger;
  } const cases[] = {
      {{0x8F, 0x3F}, 0, 1023, 45, 29, 0},       {{0xA1, 0x0F}, 1, 0xF1, 70, 30, 0},
      {{0x81, 0x05, 0x0A}, 0, 0xF1, 70, 30, 0},  // the second data byte ORs into the first
      {{0xC0, 0x00}, 2, 0, 0, 32, 1},           {{0xC1, 0x00}, 2, 1, 0, 32, 1},  // 111861 Hz: beyond MIDI
      {{0xE3, 0x01}, 3, 0x13, 114, 29, 0},       // noise channel: its control bits join the period
      {{0x8F, 0x3F, 0x8E}, 0, 0x0E, 45, 29, 0},  // a latch alone keeps the pitch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first byte 0x" << std::hex << int(c.Bytes[0]));
    SetUp();
    for (std::uint8_t b : c.Bytes) Write(0, b);
    EXPECT_EQ(Chip->LatchedChannel, c.Channel);
    EXPECT_EQ(Chip->Period[c.Channel], c.Period);
    EXPECT_EQ(Rec(c.Channel).Note, c.Note);
    EXPECT_EQ(Rec(c.Channel).PitchFine, c.Fine);
    EXPECT_EQ(Rec(c.Channel).Retrigger, c.Retrigger);
  }
}

TEST_F(SN76489Fixture, NoiseControlAloneGivesNoNote) {
  Bytes({0xE4, 0xF0});
  EXPECT_EQ(Chip->Period[3], 4);
  EXPECT_EQ(Rec(3).Note, 0);
  // Differs from the 32 that an out-of-range period leaves, so no pitch was computed here.
  EXPECT_EQ(Rec(3).PitchFine, 64);
  EXPECT_EQ(Rec(3).Volume, 114);
}

// Bits 6-5 hold the channel and the low four bits the attenuation: 0xDD is channel 2 at 13.
// Attenuation 14 already gives volume 0 and sets Retrigger just as 15 does. A volume byte moves
// the latch too.
TEST_F(SN76489Fixture, VolumeBytes) {
  struct Case {
    std::uint8_t Byte;
    int Channel;
    std::uint8_t Volume, Retrigger;
  } const cases[] = {{0x90, 0, 114, 0}, {0x9F, 0, 0, 1}, {0xB3, 1, 81, 0},
                     {0xDD, 2, 25, 0},  {0xFE, 3, 0, 1}, {0xF0, 3, 114, 0}};
  for (const Case& c : cases) {
    SetUp();
    Bytes({c.Byte});
    EXPECT_EQ(Rec(c.Channel).Volume, c.Volume) << std::hex << int(c.Byte);
    EXPECT_EQ(Rec(c.Channel).Retrigger, c.Retrigger);
    EXPECT_EQ(Chip->LatchedChannel, c.Channel);
  }
}

// A Game Gear log holds the stereo byte under register 1; it is neither tone nor volume.
TEST_F(SN76489Fixture, StereoRegisterIsIgnored) {
  Write(1, 0xFF);  // would silence the noise channel
  Write(1, 0x4F);  // would OR into a period
  EXPECT_TRUE(Chip->FirstWrite);
  EXPECT_EQ(Rec(0).PsgChannel, 0);
  EXPECT_EQ(Chip->LatchedChannel, 0);
  EXPECT_EQ(Chip->Period[0], 0);

  // Leaves channel 3 latched at attenuation 2. The same two bytes would now change its volume and
  // its period, which the checks on record 3 and Period[3] would catch.
  Bytes({0x8F, 0x3F, 0xF2});
  Write(1, 0xFF);
  Write(1, 0x4F);
  EXPECT_EQ(Chip->LatchedChannel, 3);
  EXPECT_EQ(Chip->Period[0], 1023);
  EXPECT_EQ(Chip->Period[3], 0);
  EXPECT_EQ(Rec(0).Note, 45);
  EXPECT_EQ(Rec(3).Volume, TSndDevice::AttenuationToVolume(2));
  EXPECT_EQ(Rec(3).Retrigger, 0);
}

// Only address 1 is set apart; any other address tried here, on either port, decodes like address
// 0.
TEST_F(SN76489Fixture, OtherRegistersAndPortsAreDataBytes) {
  struct Case {
    std::uint8_t Port, Addr;
  } const cases[] = {{0, 0}, {1, 0}, {0, 2}, {1, 0x50}, {0, 0xFF}};
  for (const Case& c : cases) {
    SetUp();
    Write(c.Addr, 0x8F, c.Port);
    Write(c.Addr, 0x3F, c.Port);
    EXPECT_EQ(Rec(0).Note, 45) << int(c.Port) << " " << int(c.Addr);
    EXPECT_FALSE(Chip->FirstWrite);
  }
}
