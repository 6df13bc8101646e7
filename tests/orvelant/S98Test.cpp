/*
 * Checks the S98 log reader on small files built in memory. S98Builder assembles an image, some
 * tests then overwrite single header fields, and the result goes to Validate, which returns the
 * version or a negative number with a message, or to Read, which fills a typed view of the same
 * bytes. The header takes 0x20 bytes, so in files without device entries the first command sits at
 * 0x20, and the expected error offsets count from there.
 */
#include <gtest/gtest.h>

#include "s98/S98.hpp"
#include "support/S98Builder.hpp"

namespace {

// An empty result means the file was accepted. The message counts only when Validate returns a
// negative number, and the optional pointer receives that raw result either way.
std::string Refusal(const s98::Bytes& file, int* version = nullptr) {
  std::string message;
  s98::DeviceMarks marks;
  const int v = s98::Validate(file, message, marks);
  if (version) *version = v;
  return v < 0 ? message : std::string();
}

// Takes the image by value, so the caller's copy stays intact and calls can be nested to change
// two fields. The four bytes from the offset must lie inside the image.
s98::Bytes Patched(s98::Bytes b, std::size_t at, std::uint32_t v) {
  s98::PutLE32(b.data() + at, v);
  return b;
}

TEST(S98Validate, RefusalsInCheckOrder) {
  const s98::Bytes good = S98Builder().Device(4).Write(0, 0, 0x28, 0xF0).Wait().End().Build();
  s98::Bytes badMagic = good;
  badMagic[0] = 'X';
  s98::Bytes v4 = good;
  v4[3] = '4';
  // 1000 devices would be refused in version 3, where 64 is the most accepted, but version 2 does
  // not check this field.
  s98::Bytes v2many = Patched(good, 0x1C, 1000);
  v2many[3] = '2';
  S98Builder invalid;
  invalid.Version = '1';
  // 0xFF lands at 0x20 and the invalid 0x80 at 0x21; the message gives 0x22, the offset after the
  // offending byte.
  invalid.Raw({0xFF, 0x80});
  struct Case {
    const char* name;
    s98::Bytes file;
    std::string message;
  } cases[] = {
      {"empty", {}, s98::kMsgBadSize},
      {"31 bytes", s98::Bytes(31, 0), s98::kMsgBadSize},
      {"magic", badMagic, s98::kMsgNotS98},
      {"version 4", v4, s98::kMsgBadVersion},
      {"compression", Patched(good, 0x0C, 1), s98::kMsgCompressed},
      {"compression before dump offset", Patched(Patched(good, 0x0C, 1), 0x14, 9999), s98::kMsgCompressed},
      {"65 devices", Patched(good, 0x1C, 65), s98::kMsgBadDeviceCount},
      {"64 devices", Patched(good, 0x1C, 64), ""},
      {"v2 device count ignored", v2many, ""},
      {"dump offset past end", Patched(good, 0x14, std::uint32_t(good.size() + 1)), s98::kMsgBadDumpOffset},
      {"dump offset at end", Patched(good, 0x14, std::uint32_t(good.size())), ""},
      {"invalid command 0x80 at 0x21", invalid.Build(), s98::StructureMessage(0x22)},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.file), c.message) << c.name;
}

TEST(S98Validate, StructureMessageOffsets) {
  EXPECT_EQ(s98::StructureMessage(0x41), "[ADDR:00000041] ダンプデータの構造に問題があります.");
  EXPECT_EQ(s98::StructureMessage(0xABCDEF), "[ADDR:00ABCDEF] ダンプデータの構造に問題があります.");

  // Invalid byte at 0x40: the offset just past it.
  S98Builder a;
  a.Version = '1';
  // The 32 filler commands occupy 0x20 to 0x3F, which puts the invalid byte at 0x40.
  a.Fill(32, 0xFF).Raw({0x80});
  EXPECT_EQ(Refusal(a.Build()), s98::StructureMessage(0x41));

  // A write whose second operand is cut off by the end of a 0x2C-byte file: the file size.
  S98Builder b;
  b.Version = '1';
  // Ten fillers end at 0x29, the command byte is at 0x2A and its first operand at 0x2B, so the
  // second would be at 0x2C, where the file ends.
  b.Fill(10, 0xFF).Raw({0x00, 0x28});
  ASSERT_EQ(b.Build().size(), 0x2Cu);
  EXPECT_EQ(Refusal(b.Build()), s98::StructureMessage(0x2C));

  // A wait whose variable-length number runs out.
  S98Builder c;
  c.Version = '1';
  // The top bit of 0x80 promises another group, but the file ends at 0x22.
  c.Raw({0xFE, 0x80});
  EXPECT_EQ(Refusal(c.Build()), s98::StructureMessage(0x22));
}

TEST(S98Validate, EndOfStream) {
  // Garbage after the first 0xFD is never examined.
  EXPECT_EQ(Refusal(S98Builder().Device(4).End().Raw({0x80, 0x81}).Build()), "");
  // Version 3: the byte just before the end bound is not examined either.
  S98Builder v3;
  // No end command is added, so 0x80 is the last byte of the file.
  v3.Device(4).Write(0, 0, 0x28, 0xF0).Raw({0x80});
  EXPECT_EQ(Refusal(v3.Build()), "");
  // Version 0 is read like 1 and 2.
  int version = -1;
  S98Builder v0;
  v0.Version = '0';
  v0.Write(0, 0, 0x28, 0xF0).End();
  EXPECT_EQ(Refusal(v0.Build(), &version), "");
  EXPECT_EQ(version, 0);
}

TEST(S98Validate, DeviceMarksFollowTheCommandByte) {
  // The mark index is the command byte halved: 0x0A and 0x0B both give 5, and 0x7F gives 63. Mark
  // 63 is set although only two devices are declared, so marks are not limited to the device
  // table.
  const s98::Bytes f = S98Builder().Device(4).Device(16).Raw({0x0A, 0, 0, 0x0B, 0, 0, 0x7F, 0, 0}).End().Build();
  std::string message;
  s98::DeviceMarks marks;
  ASSERT_EQ(s98::Validate(f, message, marks), 3);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(marks[k], k == 5 || k == 63) << k;
}

// S98 stores the lowest seven bits first, the reverse of MIDI: 0x80 0x01 is 0 + 1 * 128 = 128.
// Five bytes reach the full 32 bits, four groups of seven and a last one of four.
TEST(S98VarLen, WaitOperands) {
  struct Case {
    s98::Bytes bytes;
    std::uint32_t value;
  } cases[] = {
      {{0x05}, 5},
      {{0x7F}, 127},
      {{0x80, 0x01}, 128},
      {{0xFF, 0x7F}, 16383},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    std::uint32_t v = 0;
    ASSERT_TRUE(s98::ReadVarLen(c.bytes, pos, v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(pos, c.bytes.size());
    s98::Bytes written;
    s98::WriteVarLen(written, c.value);
    EXPECT_EQ(written, c.bytes);
  }
}

TEST(S98Read, TypedViewOfHeaderDevicesAndCommands) {
  // Three entries: the YM2612 is written, the YM2151 is not; the third is cut off.
  S98Builder b;
  b.Device(3, 7670453).Device(5).Write(0, 0, 0x28, 0xF0).Wait(3).End();
  s98::Bytes file = b.Build();
  s98::PutLE32(file.data() + 0x1C, 3);  // claims a third entry, whose bytes are the commands
  // 0x40 is the 0x20-byte header plus two 16-byte entries, so the commands begin exactly where the
  // claimed third entry would.
  s98::PutLE32(file.data() + 0x14, 0x40);
  s98::PutLE32(file.data() + 0x04, 0);  // timer 0/0: 10/1000
  s98::PutLE32(file.data() + 0x08, 0);
  std::string message;
  s98::View view;
  ASSERT_TRUE(s98::Read(file, view, message)) << message;
  EXPECT_EQ(view.Version, 3);
  EXPECT_EQ(view.TimerNumerator, 10u);
  EXPECT_EQ(view.TimerDenominator, 1000u);
  EXPECT_EQ(view.CommandBegin, 0x40u);
  EXPECT_EQ(view.CommandBound, file.size());  // tag offset 0: the file size
  EXPECT_EQ(view.TagOffset, 0u);
  ASSERT_EQ(view.Devices.size(), 3u);
  EXPECT_EQ(view.Devices[0].Entry.DeviceClock, 7670453u);
  EXPECT_EQ(view.Devices[0].CountedType(), 3u);
  EXPECT_TRUE(view.Devices[1].Complete);
  EXPECT_FALSE(view.Devices[1].Addressed);
  // A device that no command writes to counts as type 0, whatever its entry says.
  EXPECT_EQ(view.Devices[1].CountedType(), 0u);
  EXPECT_FALSE(view.Devices[2].Complete);
  EXPECT_TRUE(view.Addressed[0]);
}

TEST(S98Read, VersionsBeforeThreeHaveNoDeviceTableOrBound) {
  S98Builder b;
  b.Version = '2';
  b.Device(4).Write(1, 0, 0x28, 0xF0).End();
  const s98::Bytes file = b.Build();
  std::string message;
  s98::View view;
  ASSERT_TRUE(s98::Read(file, view, message)) << message;
  EXPECT_EQ(view.Version, 2);
  EXPECT_TRUE(view.Devices.empty());
  // SIZE_MAX stands for no bound, unlike version 3, where a tag offset of 0 gives the file size.
  EXPECT_EQ(view.CommandBound, SIZE_MAX);
  EXPECT_TRUE(view.Addressed[1]);
  // A leftover value shows that a failed Read still clears the view instead of keeping old
  // contents.
  view.Version = 9;
  EXPECT_FALSE(s98::Read(s98::Bytes(10, 0), view, message));
  EXPECT_EQ(message, s98::kMsgBadSize);
  EXPECT_EQ(view.Version, 0);
}

}  // namespace
