// --all-chips and --tags of the converter: device tables from the long VGM header,
// every chip's writes and second chips, the four-chip files unchanged, GD3 names as a tag.
#include <gtest/gtest.h>

#include <optional>

#include "PellionSupport.hpp"
#include "vgm/Pellion.hpp"
#include "s98/S98.hpp"

using namespace pellion;

namespace {

// ORed into a header clock, this bit says that a second chip of the same kind is present. The
// converter must strip it before the clock goes into the device table.
constexpr std::uint32_t kDual = 0x40000000;
// Several chips share 3579545 Hz, so in the expected tables the device type, not the clock, tells
// them apart.
constexpr std::uint32_t kOpn = 3993600, kOpna = 7987200, kOpl2 = 3579545, kOpl = 3579545, kOpl3 = 14318180,
                        kAy = 1789772, kSn = 3579545, kOpll = 3579545, kOpn2 = 7670453, kOpm = 3579545;

// Header clock offsets past 0x40 and the AY8910 type/flags word.
constexpr std::size_t kAtYm2203 = 0x44, kAtYm2608 = 0x48, kAtYm3812 = 0x50, kAtYm3526 = 0x54, kAtYmf262 = 0x5C,
                      kAtAy8910 = 0x74, kAtAyType = 0x78;

// A 1.71 file with the 0x100-byte header.
VgmBuilder Long(std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields) {
  VgmBuilder v;
  v.Version = 0x171;
  v.HeaderSize = 0x100;
  // The VGM data offset counts from its own position, 0x34, so commands that start at 0x100 need
  // 0xCC here.
  v.DataOffset = 0x100 - 0x34;
  v.Fields = fields;
  return v;
}

struct Converted {
  std::string Message;
  Bytes Image;
};

// Runs one conversion in memory. An empty Message means success; the tests compare it with the
// converter's texts otherwise.
Converted Convert(const Bytes& vgm, bool allChips, bool tags = false) {
  TPellion p;
  p.Opt.AllChips = allChips;
  p.Opt.Tags = tags;
  Converted c;
  c.Message = p.ConvertImage(vgm, "test.vgm", c.Image);
  return c;
}

// The device table as written: type and clock of each of DeviceCount entries.
using Devices = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
Devices DeviceTable(const Bytes& s98) {
  Devices d;
  // The device count is at 0x1C and the entries start at 0x20, 16 bytes each, with the type first
  // and the clock four bytes later. The loop trusts the count, so it reads only entries the
  // converter claims to have written, not the zero slots after them.
  for (std::uint32_t k = 0; k < GetLe32(s98, 0x1C); ++k)
    d.emplace_back(GetLe32(s98, 0x20 + 16 * k), GetLe32(s98, 0x24 + 16 * k));
  return d;
}

// ---- Device table ---------------------------------------------------------------------

struct TableCase {
  // Expected lists type and clock in the order of the table. An empty list means that the header
  // names no usable chip and the conversion must fail.
  const char* Name;
  VgmBuilder Vgm;
  Devices Expected;
};

// GoogleTest finds this overload by argument type and prints the case with it; its fallback would
// dump the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.Name << " (" << c.Expected.size() << " entries)"; }

class DeviceTableTest : public ::testing::TestWithParam<TableCase> {};

// A write to every chip the reader knows: those with a clock give events. The one-sample
// wait first may be the operand of a one-byte command that header fields inside the commands make.
const Bytes kWriteToEveryChip = {0x70, 0x50, 0x9F, 0x51, 0x30, 0x10, 0x52, 0x28, 0x00, 0x54,
                                 0x08, 0x00, 0x55, 0x28, 0x00, 0x56, 0x28, 0x00, 0x5A, 0xB0,
                                 0x00, 0x5B, 0xB0, 0x00, 0x5E, 0xB0, 0x00, 0xA0, 0x08, 0x00};

TEST_P(DeviceTableTest, EntriesInFixedOrderWithDumpAfterThem) {
  // The parameter is shared and const, so the commands are added to a copy.
  VgmBuilder v = GetParam().Vgm;
  v.Cmd(kWriteToEveryChip);
  const Converted c = Convert(v.Build(), true);
  if (GetParam().Expected.empty()) {  // no chip: no write, and nothing written
    EXPECT_EQ(c.Message, kMsgNoChipWrite);
    EXPECT_TRUE(c.Image.empty());
    return;
  }
  ASSERT_EQ(c.Message, "");
  EXPECT_EQ(DeviceTable(c.Image), GetParam().Expected);
  // The table has room for at least four entries, and the dump starts behind that room. One device
  // gives 0x20 + 64 = 0x60, ten give 0x20 + 160 = 0xC0.
  const std::size_t slots = std::max<std::size_t>(4, GetParam().Expected.size());
  EXPECT_EQ(GetLe32(c.Image, 0x14), 0x20 + 16 * slots);
  // Unused slots up to the fourth stay zero.
  for (std::size_t at = 0x20 + 16 * GetParam().Expected.size(); at < 0x20 + 16 * slots; ++at) EXPECT_EQ(c.Image[at], 0);
  std::string message;
  s98::DeviceMarks used{};
  // The result is checked a second time by the S98 validator, which reads the finished bytes
  // without knowing what the case expected.
  EXPECT_EQ(s98::Validate(c.Image, message, used), 3) << message;
}

// These four clocks have their own members in the builder, while the later ones go in through
// Fields. The builder is taken by value, so the caller's copy stays as it was.
VgmBuilder WithFour(VgmBuilder v) {
  v.Sn76489 = kSn, v.Ym2413 = kOpll, v.Ym2612 = kOpn2, v.Ym2151 = kOpm;
  return v;
}
// Header size and data offset are separate arguments so that a case can end the header before,
// inside or just after the YM2203 clock. That clock fills 0x44 to 0x47: a header of 0x48 bytes
// holds it whole, one of 0x46 cuts it in half.
VgmBuilder ShortHeader(std::uint32_t version, std::uint32_t dataOffset, std::size_t headerSize) {
  VgmBuilder v;
  v.Version = version;
  v.DataOffset = dataOffset;
  v.HeaderSize = headerSize;
  // The clock bytes read as end commands wherever they fall inside the command data; the
  // one-sample waits after them are read past where the header ends before them.
  v.Fields = {{kAtYm2203, 0x3C663C66}};
  v.Cmd(Bytes(8, 0x70));
  return v;
}

// The four chips of the default conversion come first, then the newer ones in a fixed order. An AY
// clock is doubled for S98, 1789772 to 3579544, unless the flags say that the YM2149 divides its
// input itself. The type byte picks the device: 0x00 and 0x03 give 15, 0x10 and 0x13 give 1. In
// 0x1010 the low byte is the type and the next one the flags.
const TableCase kTableCases[] = {
    {"EveryChipOnce",
     WithFour(Long({{kAtYm2203, kOpn},
                    {kAtYm2608, kOpna},
                    {kAtYm3812, kOpl2},
                    {kAtYm3526, kOpl},
                    {kAtYmf262, kOpl3},
                    {kAtAy8910, kAy}})),
     {{16, kSn},
      {6, kOpll},
      {3, kOpn2},
      {5, kOpm},
      {2, kOpn},
      {4, kOpna},
      {8, kOpl2},
      {7, kOpl},
      {9, kOpl3},
      {15, 2 * kAy}}},
    {"SecondChipsFollowAllFirstOnes",
     [] {
       // Three of the four chips are dual. Their second entries come after the whole first group
       // and in the same order, not next to their partners, and the YM2151 gets no second entry.
       VgmBuilder v = Long({{kAtYm2608, kOpna | kDual}, {kAtAy8910, kAy | kDual}});
       v.Sn76489 = kSn | kDual;
       v.Ym2151 = kOpm;
       return v;
     }(),
     {{16, kSn}, {5, kOpm}, {4, kOpna}, {15, 2 * kAy}, {16, kSn}, {4, kOpna}, {15, 2 * kAy}}},
    {"OneNewChipUsesTheFirstEntry", Long({{kAtYm2203, kOpn}}), {{2, kOpn}}},
    {"Bit31OfTheClockIsMasked", Long({{kAtYm2608, kOpna | 0x80000000u}}), {{4, kOpna}}},
    {"DualFlagWithoutAClockIsNoChip", Long({{kAtYm2203, kDual}}), {}},
    {"AyType00IsAy38910", Long({{kAtAy8910, kAy}, {kAtAyType, 0x00}}), {{15, 2 * kAy}}},
    {"AyType03IsAy38910", Long({{kAtAy8910, kAy}, {kAtAyType, 0x03}}), {{15, 2 * kAy}}},
    {"AyType10IsYm2149", Long({{kAtAy8910, kAy}, {kAtAyType, 0x10}}), {{1, 2 * kAy}}},
    {"AyType13IsYm2149", Long({{kAtAy8910, kAy}, {kAtAyType, 0x13}}), {{1, 2 * kAy}}},
    // Flags bit 4 (0x79): the YM2149 already halves its input clock.
    {"Ym2149WithItsDividerKeepsTheClock", Long({{kAtAy8910, kAy}, {kAtAyType, 0x1010}}), {{1, kAy}}},
    // The clocks past 0x40 count only from 1.51 on and only inside the header.
    {"Version150IgnoresThem", ShortHeader(0x150, 0x100 - 0x34, 0x100), {}},
    {"Version151WithTheFieldInside", ShortHeader(0x151, 0x48 - 0x34, 0x48), {{2, 0x3C663C66}}},
    {"Version151WithTheFieldCutByTheData", ShortHeader(0x151, 0x46 - 0x34, 0x46), {}},
    {"Version151With64ByteHeader", ShortHeader(0x151, 0, 0x40), {}},
};

// GoogleTest builds the test names from Name, so each name in the table must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllChips, DeviceTableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AllChips, SixtyFourEntriesAreNeverReached) {
  // Ten chip kinds, each dual: twenty entries, and the commands start after them.
  VgmBuilder v = WithFour(Long({{kAtYm2203, kOpn | kDual},
                                {kAtYm2608, kOpna | kDual},
                                {kAtYm3812, kOpl2 | kDual},
                                {kAtYm3526, kOpl | kDual},
                                {kAtYmf262, kOpl3 | kDual},
                                {kAtAy8910, kAy | kDual}}));
  // The flag is ORed in so that the clocks set by WithFour stay.
  v.Sn76489 |= kDual, v.Ym2413 |= kDual, v.Ym2612 |= kDual, v.Ym2151 |= kDual;
  v.Cmd({0xAF, 0x01, 0x02});
  const Converted c = Convert(v.Build(), true);
  ASSERT_EQ(DeviceTable(c.Image).size(), 20u);
  // Twenty entries of 16 bytes push the dump from 0x60 to 0x20 + 320 = 0x160.
  EXPECT_EQ(GetLe32(c.Image, 0x14), 0x20u + 20 * 16);
  // 0xAF is port 1 of the second YMF262. The first YMF262 is device 8, so the second is 10 + 8 =
  // 18, and the S98 command is twice the device plus the port: 37.
  EXPECT_EQ(S98File::Parse(c.Image).Writes, (std::vector<S98Write>{{0, 2 * 18 + 1, 0x01, 0x02}}));
}

// ---- Command translation -----------------------------------------------------------------

// Every chip dual: first chips are devices 0-9, second chips 10-19, in the order of kChips.
VgmBuilder EveryChipDual() {
  // With every chip present and dual, a device number depends only on the chip kind, so the write
  // cases can use constant command numbers. A second chip is ten devices, and so twenty command
  // numbers, above its first.
  VgmBuilder v = WithFour(Long({{kAtYm2203, kOpn | kDual},
                                {kAtYm2608, kOpna | kDual},
                                {kAtYm3812, kOpl2 | kDual},
                                {kAtYm3526, kOpl | kDual},
                                {kAtYmf262, kOpl3 | kDual},
                                {kAtAy8910, kAy | kDual}}));
  v.Sn76489 |= kDual, v.Ym2413 |= kDual, v.Ym2612 |= kDual, v.Ym2151 |= kDual;
  return v;
}

// Expected holds sync, command, register and value. The command is twice the device plus the port:
// the YM2608 is device 5, so its ports are commands 10 and 11, and those of the second one 30 and
// 31.
struct WriteCase {
  const char* Name;
  Bytes Command;
  std::optional<S98Write> Expected;  // at sync 1, after the anchor write and one 60 Hz frame
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.Command.size() << " bytes, " << (c.Expected ? "one write" : "dropped") << ")";
}

class ChipWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ChipWriteTest, GoesToItsDeviceAndPort) {
  VgmBuilder v = EveryChipDual();
  // The tested command stands between two SN76489 writes. The one behind it shows that the
  // converter skipped the right number of operands; a wrong length would make it misread the bytes
  // that follow.
  v.Cmd({0x50, 0x9F, 0x62}).Cmd(GetParam().Command).Cmd({0x62, 0x50, 0xBF});
  const Converted c = Convert(v.Build(), true);
  ASSERT_EQ(c.Message, "");
  // A sync is 10 ms, or 441 samples, and part of a sync is cut off. One 735-sample frame is 1.67
  // syncs, so the tested write is at sync 1; two frames are 3.33, so the last write is at sync 3.
  std::vector<S98Write> expected = {{0, 0, 0, 0x9F}};
  if (GetParam().Expected) expected.push_back(*GetParam().Expected);
  expected.push_back({3, 0, 0, 0xBF});  // 1470 samples
  EXPECT_EQ(S98File::Parse(c.Image).Writes, expected);
}

// The SN76489 has no register numbers, so a tone write goes to register 0 and a stereo write to
// register 1. The AY8910 has one command for both chips: 0x87 means register 7 of the second one.
// Several dropped commands carry 0x50 as operands, which would turn into SN76489 writes if the
// operands were read as commands.
const WriteCase kWriteCases[] = {
    {"Sn76489", {0x50, 0x12}, S98Write{1, 0, 0, 0x12}},
    {"Sn76489Stereo", {0x4F, 0x12}, S98Write{1, 0, 1, 0x12}},
    {"SecondSn76489", {0x30, 0x12}, S98Write{1, 20, 0, 0x12}},
    {"SecondSn76489Stereo", {0x3F, 0x12}, S98Write{1, 20, 1, 0x12}},
    {"Ym2413", {0x51, 0x30, 0x12}, S98Write{1, 2, 0x30, 0x12}},
    {"SecondYm2413", {0xA1, 0x30, 0x12}, S98Write{1, 22, 0x30, 0x12}},
    {"Ym2612Port0", {0x52, 0x28, 0xF0}, S98Write{1, 4, 0x28, 0xF0}},
    {"Ym2612Port1", {0x53, 0xA4, 0x22}, S98Write{1, 5, 0xA4, 0x22}},
    {"SecondYm2612Port0", {0xA2, 0x28, 0xF0}, S98Write{1, 24, 0x28, 0xF0}},
    {"SecondYm2612Port1", {0xA3, 0xA4, 0x22}, S98Write{1, 25, 0xA4, 0x22}},
    {"Ym2151", {0x54, 0x08, 0x78}, S98Write{1, 6, 0x08, 0x78}},
    {"SecondYm2151", {0xA4, 0x08, 0x78}, S98Write{1, 26, 0x08, 0x78}},
    {"Ym2203Fm", {0x55, 0x28, 0xF0}, S98Write{1, 8, 0x28, 0xF0}},
    {"Ym2203Ssg", {0x55, 0x08, 0x0F}, S98Write{1, 8, 0x08, 0x0F}},
    {"SecondYm2203", {0xA5, 0x28, 0xF1}, S98Write{1, 28, 0x28, 0xF1}},
    {"Ym2608Port0", {0x56, 0x10, 0x01}, S98Write{1, 10, 0x10, 0x01}},
    {"Ym2608Port1", {0x57, 0xA4, 0x22}, S98Write{1, 11, 0xA4, 0x22}},
    {"SecondYm2608Port0", {0xA6, 0x10, 0x01}, S98Write{1, 30, 0x10, 0x01}},
    {"SecondYm2608Port1", {0xA7, 0xA4, 0x22}, S98Write{1, 31, 0xA4, 0x22}},
    {"Ym3812", {0x5A, 0xB0, 0x32}, S98Write{1, 12, 0xB0, 0x32}},
    {"SecondYm3812", {0xAA, 0xB0, 0x32}, S98Write{1, 32, 0xB0, 0x32}},
    {"Ym3526", {0x5B, 0xB0, 0x32}, S98Write{1, 14, 0xB0, 0x32}},
    {"SecondYm3526", {0xAB, 0xB0, 0x32}, S98Write{1, 34, 0xB0, 0x32}},
    {"Ymf262Port0", {0x5E, 0xB0, 0x32}, S98Write{1, 16, 0xB0, 0x32}},
    {"Ymf262Port1", {0x5F, 0x05, 0x01}, S98Write{1, 17, 0x05, 0x01}},
    {"SecondYmf262Port0", {0xAE, 0xB0, 0x32}, S98Write{1, 36, 0xB0, 0x32}},
    {"SecondYmf262Port1", {0xAF, 0x05, 0x01}, S98Write{1, 37, 0x05, 0x01}},
    {"Ay8910", {0xA0, 0x07, 0x3E}, S98Write{1, 18, 0x07, 0x3E}},
    {"SecondAy8910IsBit7OfTheRegister", {0xA0, 0x87, 0x3E}, S98Write{1, 38, 0x07, 0x3E}},
    // Chips without a device type stay dropped, operands and all.
    {"Ym2610Dropped", {0x58, 0x28, 0xF0}, std::nullopt},
    {"SecondYm2610Dropped", {0xA9, 0x28, 0xF0}, std::nullopt},
    {"Y8950Dropped", {0x5C, 0x50, 0x50}, std::nullopt},
    {"Rf5c68Dropped", {0xB0, 0x50, 0x50}, std::nullopt},
    {"OtherOneByteWriteDropped", {0x31, 0x50}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(AllChips, ChipWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AllChips, SecondChipCommandsWithoutTheDualFlagAreDropped) {
  VgmBuilder v = WithFour(Long({{kAtYm2608, kOpna}, {kAtAy8910, kAy}}));
  // The first four commands are for second chips and must vanish. The last two go to the first
  // YM2608 and the first AY8910, devices 4 and 5 after the four older chips, hence commands 8 and
  // 10.
  v.Cmd({0x30, 0x12, 0xA2, 0x28, 0xF0, 0xA6, 0x10, 0x01, 0xA0, 0x87, 0x3E, 0x56, 0x10, 0x01, 0xA0, 0x07, 0x3E});
  const Converted c = Convert(v.Build(), true);
  EXPECT_EQ(S98File::Parse(c.Image).Writes, (std::vector<S98Write>{{0, 8, 0x10, 0x01}, {0, 10, 0x07, 0x3E}}));
}

TEST(AllChips, WithoutTheFlagTheNewChipsAreDropped) {
  VgmBuilder v = EveryChipDual();
  // Only the last command is for a first chip of the default four. It comes last so that a wrong
  // operand count in one of the dropped ones would spoil it.
  v.Cmd({0x30, 0x12, 0xA2, 0x28, 0xF0, 0x55, 0x28, 0xF0, 0xA0, 0x07, 0x3E, 0x52, 0x28, 0xF0});
  const Converted c = Convert(v.Build(), false);
  // The clocks appear without the dual bit, and no second chip gets an entry.
  EXPECT_EQ(DeviceTable(c.Image), (Devices{{16, kSn}, {6, kOpll}, {3, kOpn2}, {5, kOpm}}));
  EXPECT_EQ(S98File::Parse(c.Image).Writes, (std::vector<S98Write>{{0, 4, 0x28, 0xF0}}));
}

// ---- Files with the four chips of the default conversion ------------------------------------

struct SameCase {
  // Each case must give the same result with and without AllChips, whether it converts or fails.
  const char* Name;
  VgmBuilder Vgm;
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.Name; }

class FourChipFileTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(FourChipFileTest, ConvertsByteIdenticallyWithTheFlags) {
  const Bytes vgm = GetParam().Vgm.Build();
  const Converted plain = Convert(vgm, false);
  const Converted all = Convert(vgm, true);
  // The messages are compared too, so an input that cannot be converted must fail with the same
  // text in both modes.
  EXPECT_EQ(all.Message, plain.Message);
  EXPECT_EQ(all.Image, plain.Image);
  // A file without a GD3 tag gets no tag either.
  if (GetParam().Vgm.Gd3.empty()) {
    EXPECT_EQ(Convert(vgm, true, true).Image, plain.Image);
  }
}

const SameCase kSameCases[] = {
    {"EveryFourChipWrite", VgmBuilder::AllChips().Cmd({0x4F, 0x12, 0x50, 0x9F, 0x62, 0x51, 0x30, 0x10, 0x52, 0x28, 0xF0,
                                                       0x63, 0x53, 0xA4, 0x22, 0x54, 0x08, 0x78, 0x66})},
    {"OneChipWithOtherChipsWrites",  // writes of chips without a clock stay dropped
     [] {
       // Only the SN76489 has a clock, so AllChips must not create a device just because a write
       // for another chip turns up.
       VgmBuilder v;
       v.Sn76489 = kSn;
       v.Cmd({0x50, 0x9F, 0x55, 0x28, 0xF0, 0xA0, 0x07, 0x3E, 0x30, 0x12, 0xA2, 0x28, 0xF0, 0x5E, 0x01, 0x02});
       return v;
     }()},
    {"LongHeaderWithoutNewClocks",
     [] {
       // An AY type without an AY clock describes no chip, so the long header must still give the
       // four-entry table.
       VgmBuilder v = WithFour(Long({{kAtAyType, 0x10}}));
       v.Cmd({0x52, 0x28, 0xF0, 0x61, 0x00, 0x10, 0x56, 0x28, 0xF0, 0x54, 0x08, 0x78});
       return v;
     }()},
    {"Gd3AndCutOffWrite",
     [] {
       VgmBuilder v = VgmBuilder::AllChips();
       // The last command lacks its final operand: 0x52 needs a register and a value, and only the
       // register is there.
       v.Cmd({0x50, 0x01, 0x62, 0x52, 0x2B});
       v.Gd3 = VgmBuilder::EmptyGd3();
       return v;
     }()},
    {"NotVgm",
     [] {
       VgmBuilder v = VgmBuilder::AllChips();
       v.Ident = "VGM!";
       v.Cmd({0x50, 0x01});
       return v;
     }()},
    {"UnknownCommand", VgmBuilder::AllChips().Cmd({0x50, 0x01, 0x00})},
};

INSTANTIATE_TEST_SUITE_P(AllChips, FourChipFileTest, ::testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- GD3 names as an S98 tag ----------------------------------------------------------------

// A GD3 tag of eleven UTF-16 strings (fewer given: the rest empty).
Bytes Gd3(std::initializer_list<std::u16string> texts) {
  // The result is a 12-byte header and then the strings. A lone "T" gives four bytes for itself
  // and two for each of the ten empty strings: 24 bytes of text, 36 in all.
  Bytes body;
  std::size_t n = 0;
  for (const auto& t : texts) {
    // UTF-16 units are stored low byte first. A character outside the basic plane is already two
    // units in the literal, so it needs no special care here.
    for (char16_t u : t) body.insert(body.end(), {std::uint8_t(u), std::uint8_t(u >> 8)});
    body.insert(body.end(), {0, 0});
    ++n;
  }
  for (; n < 11; ++n) body.insert(body.end(), {0, 0});
  Bytes g = {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0};
  // The length counts only the strings, not the 12 header bytes.
  PutLe32(g, 8, std::uint32_t(body.size()));
  g.insert(g.end(), body.begin(), body.end());
  return g;
}

// The expected S98 tag: its marker, the UTF-8 byte order mark, the name=value lines and a closing
// zero byte.
Bytes Tag(const std::string& lines) {
  Bytes t = {'[', 'S', '9', '8', ']', 0xEF, 0xBB, 0xBF};
  t.insert(t.end(), lines.begin(), lines.end());
  t.push_back(0x00);
  return t;
}

// Expected tells two results apart: Tag("") is a tag without lines, written when all GD3 names are
// empty, while nullopt means that no tag is written at all.
struct TagCase {
  const char* Name;
  Bytes Gd3;
  std::optional<Bytes> Expected;  // nullopt: no tag
};

void PrintTo(const TagCase& c, std::ostream* os) {
  *os << c.Name << " (GD3 of " << c.Gd3.size() << " bytes, " << (c.Expected ? "a tag" : "no tag") << ")";
}

class Gd3TagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(Gd3TagTest, FollowsTheEndMark) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x62, 0x50, 0x02, 0x66});
  v.Gd3 = GetParam().Gd3;
  const Bytes vgm = v.Build();
  // The two runs differ only in the tag option, so any other difference in the bytes is an error.
  const Converted plain = Convert(vgm, false);
  const Converted tagged = Convert(vgm, false, true);
  ASSERT_EQ(tagged.Message, "");
  if (!GetParam().Expected) {
    EXPECT_EQ(tagged.Image, plain.Image);
    return;
  }
  // The plain file with the tag offset pointing just past its end mark, then the tag.
  Bytes expected = plain.Image;
  // The word at 0x10 is the tag's offset. The tag is appended, so its offset equals the size of
  // the plain file.
  PutLe32(expected, 0x10, std::uint32_t(plain.Image.size()));
  expected.insert(expected.end(), GetParam().Expected->begin(), GetParam().Expected->end());
  EXPECT_EQ(tagged.Image, expected);
  // The GD3 bytes are still blanked: the walk saw no writes in them.
  EXPECT_EQ(S98File::Parse(tagged.Image).Writes, S98File::Parse(plain.Image).Writes);
}

// An English name wins over the Japanese one, which is used only when the English is empty. Names
// that are empty in both give no line. A CR LF pair becomes one space, not two.
const TagCase kTagCases[] = {
    {"EveryField",
     Gd3({u"Title", u"", u"Game", u"", u"System", u"", u"Author", u"", u"1990/01/02", u"Ripper", u"Notes"}),
     Tag("title=Title\ngame=Game\nsystem=System\nartist=Author\nyear=1990/01/02\ns98by=Ripper\ncomment=Notes\n")},
    {"JapaneseWhereEnglishIsEmpty",
     Gd3({u"", u"\u66F2", u"Game", u"\u30B2\u30FC\u30E0", u"", u"", u"", u"\u4F5C\u8005"}),
     Tag("title=\xE6\x9B\xB2\ngame=Game\nartist=\xE4\xBD\x9C\xE8\x80\x85\n")},
    {"SurrogatePairIsOneCodePoint", Gd3({u"\U0001F3B5!"}), Tag("title=\xF0\x9F\x8E\xB5!\n")},
    {"LoneSurrogateIsReplaced", Gd3({std::u16string(1, char16_t(0xD83C)) + u"x"}), Tag("title=\xEF\xBF\xBDx\n")},
    {"LineBreaksInNotesBecomeSpaces", Gd3({u"T", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"a\r\nb\nc\rd"}),
     Tag("title=T\ncomment=a b c d\n")},
    {"EmptyNames", VgmBuilder::EmptyGd3(), Tag("")},
    {"TextCutByTheFileEnd",  // the length says more than is there: what is there is read
     [] {
       Bytes g = Gd3({u"Title"});
       PutLe32(g, 8, 0x1000);
       // Six bytes after the header hold three UTF-16 units, "Tit", with no terminator, though the
       // length field promises 0x1000 bytes.
       g.resize(12 + 6);
       return g;
     }(),
     Tag("title=Tit\n")},
    {"NotAGd3Tag", {'G', 'd', '4', ' ', 0, 1, 0, 0, 2, 0, 0, 0, 'A', 0}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Tags, Gd3TagTest, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Tags, WithoutGd3OffsetThereIsNoTag) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01});
  const Converted c = Convert(v.Build(), false, true);
  // A zero offset is how the S98 header says that there is no tag.
  EXPECT_EQ(GetLe32(c.Image, 0x10), 0u);
  EXPECT_TRUE(S98File::Parse(c.Image).EndsWithEndMark);
}

TEST(Tags, FollowTheLongerDeviceTable) {
  VgmBuilder v = EveryChipDual();
  // Bit 7 of the register selects the second AY8910, device 19, so the write comes out as command
  // 38 on register 7.
  v.Cmd({0xA0, 0x87, 0x3E});
  v.Gd3 = Gd3({u"T"});
  const Converted c = Convert(v.Build(), true, true);
  const S98File f = S98File::Parse(c.Image);
  EXPECT_EQ(f.Writes, (std::vector<S98Write>{{0, 38, 0x07, 0x3E}}));
  const std::uint32_t tagAt = GetLe32(c.Image, 0x10);
  // The header and twenty entries end at 0x160; one three-byte write and the one-byte end mark
  // follow, so the tag starts at 0x164.
  EXPECT_EQ(tagAt, 0x20u + 20 * 16 + 3 + 1);
  EXPECT_EQ(Bytes(c.Image.begin() + tagAt, c.Image.end()), Tag("title=T\n"));
}

}  // namespace
