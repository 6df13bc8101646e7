/*
 * Checks the lookup from S98 device type codes to model classes, with the name, default clock and
 * channel map a new device gets, and that the model for code 8 leaves the converter state as it
 * was.
 */
#include <gtest/gtest.h>

#include <string>

#include "midi/StateConv.hpp"
#include "chips/Chips.hpp"
#include "support/StatePrint.hpp"

using namespace orvelant;

TEST(DeviceTable, EveryTypeCodeBuildsItsModel) {
  struct Case {
    std::uint32_t Type;
    const char* Model;
    double DefaultClock;
  } const cases[] = {
      {0, "TSndNothing", 0},        {1, "TSndYM2149", 3579545},   {2, "TSndYM2203", 3579545},
      {3, "TSndYM2612", 3579545},   {4, "TSndYM2608", 3579545},   {5, "TSndYM2151", 4000000},
      {6, "TSndYM2413", 3579545},   {7, "TSndYM3812", 3579545},   {8, "TSndYM3812", 3579545},
      {9, "TSndNothing", 0},        {10, "TSndNothing", 0},       {14, "TSndNothing", 0},
      {15, "TSndAY38910", 3579545}, {16, "TSndSN76489", 3579545}, {17, "TSndNothing", 0},
      {0x20000, "TSndNothing", 0},
  };
  for (const Case& c : cases) {
    const TSndModelClass& cls = ModelClassForType(c.Type);
    EXPECT_EQ(std::string(cls.Name), c.Model) << "type " << c.Type;
    TSndDeviceList list;
    TSndDevice& d = list.Add(cls);
    // Compares addresses: the device refers to the table's own class object, not to a copy.
    EXPECT_EQ(d.ModelClass, &cls);
    EXPECT_EQ(d.Clock, c.DefaultClock) << c.Model;
    EXPECT_EQ(d.ChannelMap, 0) << c.Model;
  }
}

TEST(DeviceTable, OplModelTouchesNothing) {
  TSndDeviceList list;
  TSndDevice& d = list.Add(ModelClassForType(8));
  TStateConv conv;
  conv.Reset(500000);
  const auto before = conv.Current;
  // Each of the 256 addresses is written once with all bits set, the first argument alternating
  // between 0 and 1, so key and rhythm bits are included.
  for (int a = 0; a < 256; ++a) d.WriteRegister(conv, std::uint8_t(a & 1), std::uint8_t(a), 0xFF);
  for (std::size_t ch = 0; ch < kRecordCount; ++ch) EXPECT_EQ(conv.Current.Peek(ch), before.Peek(ch)) << ch;
  for (const auto& s : conv.Rhythm) EXPECT_EQ(s.KeyOnPending, 0);
  EXPECT_EQ(conv.RhythmVolume, 0);
}
