/*
 * Exercises the Vm3 voice record, the bank built from such records, and BankVoice's choice of
 * carrier levels. A voice starts from Fresh(), field setters then change its bytes, AddVoice
 * stamps a number and name into it and stores it, and Build() joins the stored voices behind an
 * eight-byte header. Since the setters OR into the record, tests that need exact bytes begin with
 * a new voice.
 */
#include <gtest/gtest.h>

#include <array>
#include <iterator>

#include "voices/Capture.hpp"
#include "voices/Vm3.hpp"

using namespace orvelant;

namespace {

TVm3Voice Fresh() {
  TVm3Voice v;
  TVm3::InitVoice(v);
  return v;
}

TEST(Vm3Voice, DefaultsAndFieldPacking) {
  TVm3Voice v = Fresh();
  EXPECT_EQ(v[2], 52);
  EXPECT_EQ(v[3], 124);
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(std::string(v.begin() + 8, v.begin() + 24), std::string(16, ' '));
  EXPECT_EQ(v[25], 121);

  // want is the whole byte, not just the field, so a case also fails if a value spills into its
  // neighbour. Attack rate 31 keeps its low four bits, 15, and lands in the high nibble as 0xF0.
  struct Case {
    void (*set)(TVm3Voice&, int, std::uint8_t);
    int op, byte;
    std::uint8_t value, want;
  } cases[] = {
      {TVm3::SetSustainRate, 0, 0, 0xFF, 0xF0}, {TVm3::SetSustainMode, 1, 0, 1, 0x02},
      {TVm3::SetKeyScaleRate, 2, 0, 3, 0x01},   {TVm3::SetReleaseRate, 3, 1, 0x1A, 0xA0},
      {TVm3::SetDecayRate, 0, 1, 0x1F, 0x0F},   {TVm3::SetAttackRate, 1, 2, 31, 0xF0},
      {TVm3::SetSustainLevel, 2, 2, 9, 0x09},   {TVm3::SetTotalLevel, 3, 3, 127, 0xFC},
      {TVm3::SetKeyScaleLevel, 0, 3, 3, 0x03},  {TVm3::SetAmplitudeModulation, 1, 4, 1, 0x10},
      {TVm3::SetVibrato, 2, 4, 1, 0x01},        {TVm3::SetMultiple, 3, 5, 15, 0xF0},
      {TVm3::SetDetune, 0, 5, 7, 0x07},         {TVm3::SetWaveform, 1, 6, 9, 0x48},
      {TVm3::SetFeedback, 0, 6, 7, 0x07},
  };
  for (const auto& c : cases) {
    TVm3Voice w = Fresh();
    c.set(w, c.op, c.value);
    // Operators take seven bytes each from byte 27 on, so op 3, byte 5 is 27 + 21 + 5 = 53.
    EXPECT_EQ(w[27 + 7 * c.op + c.byte], c.want) << "op " << c.op << " byte " << c.byte;
  }
  // Setters OR into the byte: two stores give the OR of both values.
  TVm3Voice w = Fresh();
  TVm3::SetMultiple(w, 0, 1);
  TVm3::SetMultiple(w, 0, 2);
  // 1 and 2 sit in the high nibble as 0x10 and 0x20, which OR to 0x30.
  EXPECT_EQ(w[27 + 5], 0x30);
  TVm3::SetConnection(w, 0xFD);
  EXPECT_EQ(w[26], 5);
}

TEST(Vm3Bank, AddVoiceNameAndNumber) {
  TVm3 bank;
  TVm3Voice v = Fresh();
  bank.AddVoice(v, 200, "Orvelant");
  EXPECT_EQ(v[5], 72);  // 200 and 0x7F
  EXPECT_EQ(std::string(v.begin() + 8, v.begin() + 24), "Orvelant        ");
  TVm3Voice w = Fresh();
  bank.AddVoice(w, 1, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 24), "ABCDEFGHIJKLMNOP");
}

TEST(Vm3Bank, FindVoiceIgnoresOnlyNumberAndName) {
  TVm3 bank;
  TVm3Voice a = Fresh();
  TVm3::SetMultiple(a, 0, 3);
  // AddVoice writes into the voice it is given, so a copy goes in and a keeps its default number
  // and name for the search.
  TVm3Voice stored = a;
  bank.AddVoice(stored, 9, "Named");
  EXPECT_EQ(bank.FindVoice(a), 0);
  TVm3Voice b = a;
  TVm3::SetDetune(b, 3, 1);
  EXPECT_EQ(bank.FindVoice(b), -1);
  EXPECT_EQ(bank.FindVoice(Fresh()), -1);
}

TEST(Vm3Bank, FileLayoutNumbersTheVoices) {
  TVm3 bank;
  for (int i = 0; i < 3; ++i) {
    TVm3Voice v = Fresh();
    bank.AddVoice(v, 100 + i, "V");
  }
  const std::vector<std::uint8_t> d = bank.Build();
  ASSERT_EQ(d.size(), 8u + 3 * 55);
  // The last four bytes are the size of the voices, high byte first: 3 * 55 = 165.
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 8),
            (std::vector<std::uint8_t>{'F', 'M', 'M', '3', 0, 0, 0, 165}));
  // The first two bytes of a voice hold its position in the bank, high byte first, while byte 5
  // keeps the number given to AddVoice.
  EXPECT_EQ(d[8 + 2 * 55], 0x00);
  EXPECT_EQ(d[8 + 2 * 55 + 1], 0x02);
  EXPECT_EQ(d[8 + 2 * 55 + 5], 102);
}

TEST(Vm3Bank, EmptyBankGivesNoImage) {
  TVm3 empty;
  EXPECT_TRUE(empty.Build().empty());
}

}  // namespace

// A bank voice holds its sounding carriers at full level; a carrier the chip holds muted
// at level 127 stays muted (played at full, it would add a tone the chip never made),
// unless every carrier is muted.
TEST(BankVoice, SoundingCarriersAtFullLevelMutedOnesMuted) {
  // Both arrays are in the index order of Operator. Algorithm 4 has its carriers at indexes 1 and
  // 3, so only those two may change.
  struct Case {
    std::uint8_t Algorithm;
    std::array<std::uint8_t, 4> Levels, Want;
  };
  const Case cases[] = {
      {6, {30, 2, 127, 127}, {30, 0, 127, 127}},      // Comix Zone's bass: one carrier sounds
      {7, {40, 20, 10, 5}, {0, 0, 0, 0}},             // all four carriers
      {4, {127, 127, 127, 127}, {127, 0, 127, 0}},    // all carriers muted: both at full
      {0, {127, 127, 127, 127}, {127, 127, 127, 0}},  // the one carrier, muted
  };
  for (const Case& c : cases) {
    TVoice v;
    v.Chip = TVoiceChip::YM2612;
    v.Algorithm = c.Algorithm;
    for (std::size_t k = 0; k < 4; ++k) v.Operator[k].TotalLevel = c.Levels[k];
    const TVoice bank = BankVoice(v);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(bank.Operator[k].TotalLevel, c.Want[k]) << int(c.Algorithm) << " op " << k;
  }
}
