#include "vgm/Pellion.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <zlib.h>

#include "PellionSupport.hpp"
#include "base/Files.hpp"
#include "s98/S98.hpp"

using namespace pellion;

namespace {

const std::string kNotVgm = "Vgm ファイルではありません.";
const std::string kUnknown = "未知のイベントが存在します.";

// Device command bytes when all four clocks are set: SN76489 0, YM2413 2, YM2612 4/5, YM2151 6.
constexpr std::uint8_t kSn = 0, kOpll = 2, kOpn2 = 4, kOpn2P1 = 5, kOpm = 6;

struct Result {
  std::string Message;
  std::string Written;
  std::optional<S98File> File;
};

class PellionTest : public ScratchDirTest {
 protected:
  Result Run(const Bytes& vgm, const std::string& name = "song.vgm") {
    const auto in = Dir / name;
    WriteAll(in, vgm);
    TPellion p;
    Result r;
    const base::Outcome o = p.Convert(in.string());
    EXPECT_NE(o.Result, base::Outcome::Failed) << o.Text;
    r.Message = o.Text;
    r.Written = o.Written.empty() ? "" : o.Written[0];
    const auto out = Dir / base::ChangeFileExt(name, ".s98");
    if (std::filesystem::exists(out)) {
      const Bytes file = ReadAll(out);
      std::string message;
      s98::DeviceMarks used{};
      EXPECT_EQ(s98::Validate(file, message, used), 3) << message;
      r.File = S98File::Parse(file);
    }
    return r;
  }
  Result Run(const VgmBuilder& v, const std::string& name = "song.vgm") { return Run(v.Build(), name); }
};

// ---- The command table -------------------------------------------------------------

struct CommandCase {
  const char* Name;
  Bytes Commands;
  std::vector<S98Write> Expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.Commands.size() << " bytes, " << c.Expected.size() << " writes)";
}

class CommandTableTest : public PellionTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTableTest, TranslatesToS98Writes) {
  // A first write at sample 0, then the command under test.
  const Result r = Run(VgmBuilder::AllChips().Cmd({0x4F, 0xEE}).Cmd(GetParam().Commands));
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  std::vector<S98Write> expected = {{0, kSn, 1, 0xEE}};
  expected.insert(expected.end(), GetParam().Expected.begin(), GetParam().Expected.end());
  EXPECT_EQ(r.File->Writes, expected);
  EXPECT_TRUE(r.File->EndsWithEndMark);
}

Bytes DataBlock(std::uint32_t size) {
  Bytes b = {0x67,
             0x66,
             0x00,
             std::uint8_t(size),
             std::uint8_t(size >> 8),
             std::uint8_t(size >> 16),
             std::uint8_t(size >> 24)};
  b.insert(b.end(), size, 0x50);  // sample bytes that would read as writes if walked
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const CommandCase kCommandCases[] = {
    {"EachChipWrite",
     {0x4F, 0x12, 0x50, 0x9F, 0x51, 0x30, 0x10, 0x52, 0x28, 0xF0, 0x53, 0xA4, 0x22, 0x54, 0x08, 0x78},
     {{0, kSn, 1, 0x12},
      {0, kSn, 0, 0x9F},
      {0, kOpll, 0x30, 0x10},
      {0, kOpn2, 0x28, 0xF0},
      {0, kOpn2P1, 0xA4, 0x22},
      {0, kOpm, 0x08, 0x78}}},
    {"Wait61Counts16BitLittleEndian",
     {0x61, 0xB8, 0x01, 0x50, 0x01, 0x61, 0x01, 0x00, 0x50, 0x02, 0x61, 0x00, 0x01, 0x50, 0x03},
     {{0, kSn, 0, 0x01}, {1, kSn, 0, 0x02}, {1, kSn, 0, 0x03}}},  // 440, 441, 697 samples
    {"Wait62IsA60HzFrame", {0x62, 0x50, 0x01, 0x62, 0x50, 0x02}, {{1, kSn, 0, 0x01}, {3, kSn, 0, 0x02}}},
    {"Wait63IsA50HzFrame", {0x63, 0x50, 0x01, 0x63, 0x50, 0x02}, {{2, kSn, 0, 0x01}, {4, kSn, 0, 0x02}}},
    {"Waits62_63_7FMake3Syncs", {0x62, 0x63, 0x7F, 0x50, 0x01}, {{3, kSn, 0, 0x01}}},
    {"Wait70IsOneSample", {0x61, 0xB8, 0x01, 0x70, 0x50, 0x01}, {{1, kSn, 0, 0x01}}},
    {"Wait7FIsSixteenSamples",
     {0x61, 0xA8, 0x01, 0x7E, 0x50, 0x01, 0x7F, 0x50, 0x02},  // 424 + 15 = 439, + 16 = 455
     {{0, kSn, 0, 0x01}, {1, kSn, 0, 0x02}}},
    {"Wait8nAddsNSamplesAndNoEvent",
     Cat({DataBlock(4), {0x61, 0xB1, 0x01, 0x80, 0x50, 0x01, 0x87, 0x50, 0x02, 0x81, 0x50, 0x03}}),
     {{0, kSn, 0, 0x01}, {0, kSn, 0, 0x02}, {1, kSn, 0, 0x03}}},  // 433, 440, 441
    {"Wait8nWithEmptyBank",
     {0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F,
      0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x50, 0x01},  // 30 x 15 = 450
                                                                                                        // samples
     {{1, kSn, 0, 0x01}}},
    {"DataBlockContentIsSkipped",
     Cat({{0x50, 0x01}, DataBlock(3), {0x50, 0x02}, DataBlock(0), {0x50, 0x03}}),
     {{0, kSn, 0, 0x01}, {0, kSn, 0, 0x02}, {0, kSn, 0, 0x03}}},
    {"SeekE0SkipsItsOffset",
     Cat({DataBlock(2), {0xE0, 0x50, 0x51, 0x52, 0x53, 0x80, 0x80, 0x50, 0x04}}),
     {{0, kSn, 0, 0x04}}},
    {"SeekE0BeyondTheBankThenAData",
     Cat({{0xE0, 0xFF, 0xFF, 0xFF, 0xFF}, DataBlock(5), {0x8F, 0x50, 0x05}}),
     {{0, kSn, 0, 0x05}}},
    // The end mark ends the commands: what follows it is not played (a mend).
    {"EndCommandEndsTheCommands", {0x50, 0x01, 0x66, 0x62, 0x50, 0x02, 0x66, 0x66}, {{0, kSn, 0, 0x01}}},
    {"WritesWithoutWaitShareTheirTime",
     {0x62, 0x52, 0x28, 0x00, 0x54, 0x08, 0x00, 0x50, 0x9F},
     {{1, kOpn2, 0x28, 0x00}, {1, kOpm, 0x08, 0x00}, {1, kSn, 0, 0x9F}}},
    {"LongWaitAcrossManySyncs",
     {0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x50, 0x01},  // 131070 samples
     {{297, kSn, 0, 0x01}}},
    // Cut off by the end of the file: missing operands read as 0x66.
    {"CutOffWriteReadsPadding", {0x50, 0x01, 0x52, 0x2B}, {{0, kSn, 0, 0x01}, {0, kOpn2, 0x2B, 0x66}}},
    {"CutOffWriteWithNoOperands", {0x54}, {{0, kOpm, 0x66, 0x66}}},
    {"CutOffSnWrite", {0x50}, {{0, kSn, 0, 0x66}}},
};

INSTANTIATE_TEST_SUITE_P(Vgm, CommandTableTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PellionTest, TheS98LastsAsLongAsTheVgmToTheSync) {
  // 22,050 samples of silence (50 syncs), a write, 1,000 samples, a write, 30,000 samples:
  // 53,050 samples are 120 syncs. The first write waits for sync 50 (0xFE 48), the second
  // for sync 52, and the end mark for sync 120.
  const Result r = Run(
      VgmBuilder::AllChips().Cmd({0x61, 0x22, 0x56, 0x50, 0x9F, 0x61, 0xE8, 0x03, 0x50, 0xBF, 0x61, 0x30, 0x75, 0x66}));
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{50, kSn, 0, 0x9F}, {52, kSn, 0, 0xBF}}));
  const Bytes& d = r.File->Raw;
  EXPECT_EQ(Bytes(d.begin() + 0x60, d.end()), (Bytes{0xFE, 48, kSn, 0, 0x9F, 0xFE, 0, kSn, 0, 0xBF, 0xFE, 66, 0xFD}));
}

TEST_F(PellionTest, TheEndMarkEndsTheSong) {
  // A write, 1 s (44,100 samples: 100 syncs), the end mark, then 5 s more and a write a
  // player never reaches: the S98 lasts 100 syncs (0xFE 98, the end mark) and holds one write.
  const Result r = Run(VgmBuilder::AllChips().Cmd(
      {0x50, 0x9F, 0x61, 0x44, 0xAC, 0x66, 0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x50, 0xBF}));
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x9F}}));
  const Bytes& d = r.File->Raw;
  EXPECT_EQ(Bytes(d.begin() + 0x60, d.end()), (Bytes{kSn, 0, 0x9F, 0xFE, 98, 0xFD}));
}

TEST_F(PellionTest, FilesCutShortConvertWhatCameBefore) {
  // A song of a write, a data block at 0x42 (16 bytes), a write, the end mark and an empty
  // GD3 tag, cut at several places: each converts the writes before the cut, and says so
  // when the cut falls inside a command.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x67, 0x66, 0x00, 16, 0, 0, 0});
  v.Cmd(Bytes(16, 0x80));
  v.Cmd({0x50, 0x02, 0x66});  // 0x59: the write, 0x5B: the end mark, 0x5C: the tag
  v.Gd3 = VgmBuilder::EmptyGd3();
  const Bytes whole = v.Build();
  const std::vector<S98Write> first = {{0, kSn, 0, 0x01}}, both = {{0, kSn, 0, 0x01}, {0, kSn, 0, 0x02}};
  const struct {
    const char* name;
    std::size_t size;  // bytes kept
    bool eofZero;      // the end-of-file field cleared, as some tools leave it
    const char* note;  // nullptr: none
    std::vector<S98Write> writes;
  } cases[] = {
      {"inside the data block", 0x50, false, "warning: the file ends 46 bytes before the end its header declares",
       first},
      {"inside the data block, no declared end", 0x50, true,
       "warning: the file ends inside the command at byte offset 0x42", first},
      {"inside the tag", 0x60, false, "warning: the file ends 30 bytes before the end its header declares", both},
      // The tag's text, after the end mark, is no command (it used to be refused as unknown).
      {"inside the tag, no declared end", 0x60, true, nullptr, both},
  };
  ASSERT_EQ(whole.size(), 0x5Cu + 34u);  // the tag: 12 bytes of head and 11 UTF-16 nulls; ends at 0x7E
  for (const auto& c : cases) {
    Bytes image(whole.begin(), whole.begin() + long(c.size));
    if (c.eofZero) PutLe32(image, 0x04, 0);
    const auto in = Dir / "cut.vgm";
    WriteAll(in, image);
    TPellion p;
    const base::Outcome o = p.Convert(in.string());
    ASSERT_EQ(o.Result, base::Outcome::Converted) << c.name << ": " << o.Text;
    EXPECT_EQ(o.Notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(S98File::Parse(ReadAll(Dir / "cut.s98")).Writes, c.writes) << c.name;
  }
}

TEST_F(PellionTest, FineSyncKeepsEveryWriteAtItsOwnSample) {
  // Writes at samples 100, 107 and 842, the end at sample 10,842: with a timer of 1/44100 s
  // the S98 waits exactly that long; at 10 ms the writes fall on syncs 0, 0 and 1.
  const Bytes vgm = VgmBuilder::AllChips()
                        .Cmd({0x61, 0x64, 0x00, 0x50, 0x9F, 0x76, 0x50, 0xBF, 0x62, 0x50, 0xDF, 0x61, 0x10, 0x27, 0x66})
                        .Build();
  WriteAll(Dir / "song.vgm", vgm);
  TPellion fine;
  fine.Opt.FineSync = true;
  ASSERT_EQ(fine.Convert((Dir / "song.vgm").string()).Result, base::Outcome::Converted);
  const Bytes d = ReadAll(Dir / "song.s98");
  EXPECT_EQ(GetLe32(d, 0x04), 1u);
  EXPECT_EQ(GetLe32(d, 0x08), 44100u);
  EXPECT_EQ(S98File::Parse(d).Writes,
            (std::vector<S98Write>{{100, kSn, 0, 0x9F}, {107, kSn, 0, 0xBF}, {842, kSn, 0, 0xDF}}));
  EXPECT_EQ(Bytes(d.begin() + 0x60, d.end()), (Bytes{0xFE, 98,   kSn,  0,   0x9F, 0xFE, 5,    kSn,  0,    0xBF,
                                                     0xFE, 0xDD, 0x05, kSn, 0,    0xDF, 0xFE, 0x8E, 0x4E, 0xFD}));
  const Result r = Run(vgm);  // the default: 10 ms
  ASSERT_TRUE(r.File);
  EXPECT_EQ(GetLe32(r.File->Raw, 0x04), 10u);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x9F}, {0, kSn, 0, 0xBF}, {1, kSn, 0, 0xDF}}));
}

TEST_F(PellionTest, CutOffWaitReadsPaddingAsItsCount) {
  // 0x61 with one operand byte left: the count is 0x6605 = 26117 samples; the walk then ends.
  const Result r = Run(VgmBuilder::AllChips().Cmd({0x50, 0x01, 0x61, 0x05}));
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

// Commands read past and dropped: each is followed by operands of 0x50 (an SN76489 write
// if they were walked as commands) and then one real write.
struct DroppedCase {
  std::uint8_t Command;
  std::size_t Operands;
};

void PrintTo(const DroppedCase& c, std::ostream* os) {
  *os << "command 0x" << std::hex << std::uppercase << int(c.Command) << std::dec << " with " << c.Operands
      << " operand bytes";
}

class DroppedCommandTest : public PellionTest, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedCommandTest, SkipsItsOperandsAndWritesNothing) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({GetParam().Command});
  v.Cmd(Bytes(GetParam().Operands, 0x50));
  v.Cmd({0x50, 0x07});
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x07}}));
}

INSTANTIATE_TEST_SUITE_P(OtherChips, DroppedCommandTest,
                         ::testing::Values(DroppedCase{0x30, 1}, DroppedCase{0x3F, 1}, DroppedCase{0x4E, 1},
                                           DroppedCase{0x55, 2}, DroppedCase{0x5A, 2}, DroppedCase{0x5F, 2},
                                           DroppedCase{0xA0, 2}, DroppedCase{0xA2, 2}, DroppedCase{0xBF, 2},
                                           DroppedCase{0xC0, 3}, DroppedCase{0xDF, 3}, DroppedCase{0xE1, 4},
                                           DroppedCase{0xFF, 4}),
                         [](const auto& info) { return "Cmd" + std::to_string(info.param.Command); });

// Mend: the PCM streaming commands of VGM 1.60 are read past, not refused.
INSTANTIATE_TEST_SUITE_P(PcmStreams, DroppedCommandTest,
                         ::testing::Values(DroppedCase{0x68, 11}, DroppedCase{0x90, 4}, DroppedCase{0x91, 4},
                                           DroppedCase{0x92, 5}, DroppedCase{0x93, 10}, DroppedCase{0x94, 1},
                                           DroppedCase{0x95, 4}),
                         [](const auto& info) { return "Cmd" + std::to_string(info.param.Command); });

TEST_F(PellionTest, Commands0x40To0x4ETakeTwoOperandsFromVgm160On) {
  // 0x40-0x4E carry two operand bytes in VGM 1.60 and later (a K007232 write is 41 aa dd),
  // one before. Read with one, a 1.71 file's second operand 00 would be an unknown command.
  struct Case {
    std::uint32_t version;
    Bytes commands;
  } cases[] = {
      {0x171, {0x41, 0x50, 0x00, 0x50, 0x07}},
      {0x160, {0x40, 0x50, 0x00, 0x4E, 0x00, 0x00, 0x50, 0x07}},
      {0x161, {0x4E, 0x50, 0x50, 0x50, 0x07}},
      {0x151, {0x41, 0x50, 0x50, 0x07}},
      {0x150, {0x4E, 0x50, 0x40, 0x50, 0x50, 0x07}},
      {0x171, {0x3F, 0x50, 0x4F, 0xEE, 0x50, 0x07}},  // 0x3F and 0x4F keep one
  };
  for (const auto& c : cases) {
    VgmBuilder v = VgmBuilder::AllChips();
    v.Version = c.version;
    v.Cmd(c.commands);
    const Result r = Run(v);
    EXPECT_EQ(r.Message, "") << std::hex << c.version;
    ASSERT_TRUE(r.File) << std::hex << c.version;
    std::vector<S98Write> want = {{0, kSn, 0, 0x07}};
    if (c.commands[2] == 0x4F) want.insert(want.begin(), {0, kSn, 1, 0xEE});
    EXPECT_EQ(r.File->Writes, want) << std::hex << c.version;
  }
}

class UnknownCommandTest : public PellionTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(UnknownCommandTest, RefusesAndWritesNothing) {
  const auto out = Dir / "song.s98";
  WriteAll(out, Bytes{1, 2, 3});  // an older output stays as it was
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x62, GetParam(), 0x50, 0x02});
  const auto in = Dir / "song.vgm";
  WriteAll(in, v.Build());
  TPellion p;
  const base::Outcome o = p.Convert(in.string());
  EXPECT_EQ(o.Result, base::Outcome::Refused);
  EXPECT_EQ(o.Text, kUnknown);
  EXPECT_TRUE(o.Written.empty());
  EXPECT_EQ(ReadAll(out), (Bytes{1, 2, 3}));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"song.s98", "song.vgm"}));
}

INSTANTIATE_TEST_SUITE_P(Vgm, UnknownCommandTest,
                         ::testing::Values(0x00, 0x01, 0x2F, 0x60, 0x64, 0x65, 0x69, 0x6F, 0x96, 0x9F),
                         [](const auto& info) { return "Cmd" + std::to_string(info.param); });

TEST_F(PellionTest, UnknownCommandInsideDroppedOperandsIsNotSeen) {
  // 0x00 as an operand of 0x5A is data, not a command.
  const Result r = Run(VgmBuilder::AllChips().Cmd({0x5A, 0x00, 0x00, 0x50, 0x01}));
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes.size(), 1u);
}

// ---- Identification, header and device entries ---------------------------------------

TEST_F(PellionTest, HeaderHoldsTheFixedValues) {
  const Result r = Run(VgmBuilder::AllChips().Cmd({0x50, 0x01}));
  ASSERT_TRUE(r.File);
  const Bytes& d = r.File->Raw;
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "S983");
  EXPECT_EQ(GetLe32(d, 0x04), 10u);
  EXPECT_EQ(GetLe32(d, 0x08), 1000u);
  EXPECT_EQ(GetLe32(d, 0x0C), 0u);
  EXPECT_EQ(GetLe32(d, 0x10), 0u);
  EXPECT_EQ(GetLe32(d, 0x14), 0x60u);
  EXPECT_EQ(GetLe32(d, 0x18), 0u);
  EXPECT_EQ(GetLe32(d, 0x1C), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(GetLe32(d, 0x28 + 16 * k), 0u) << "pan " << k;
    EXPECT_EQ(GetLe32(d, 0x2C + 16 * k), 0u) << "reserved " << k;
  }
}

struct DeviceCase {
  const char* Name;
  std::uint32_t Sn, Opll, Opn2, Opm;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Entries;  // type, clock
  std::vector<S98Write> Expected;  // for the writes 50 01, 51 02 03, 52 04 05, 53 06 07, 54 08 09
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.Entries.size() << " entries, " << c.Expected.size() << " writes)";
}

class DeviceEntryTest : public PellionTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceEntryTest, ClocksChooseEntriesAndCommandBytes) {
  const DeviceCase& c = GetParam();
  VgmBuilder v;
  v.Sn76489 = c.Sn;
  v.Ym2413 = c.Opll;
  v.Ym2612 = c.Opn2;
  v.Ym2151 = c.Opm;
  v.Cmd({0x50, 0x01, 0x51, 0x02, 0x03, 0x52, 0x04, 0x05, 0x53, 0x06, 0x07, 0x54, 0x08, 0x09});
  const Result r = Run(v);
  if (c.Expected.empty()) {  // no device took a write
    EXPECT_EQ(r.Message, kMsgNoChipWrite);
    EXPECT_FALSE(r.File);
    return;
  }
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->DeviceCount, c.Entries.size());
  auto entries = c.Entries;
  entries.resize(4, {0, 0});
  EXPECT_EQ(r.File->Devices, entries);
  EXPECT_EQ(r.File->Writes, c.Expected);
}

const DeviceCase kDeviceCases[] = {
    {"AllFourInFixedOrder",
     3579545,
     3579546,
     7670453,
     4000000,
     {{16, 3579545}, {6, 3579546}, {3, 7670453}, {5, 4000000}},
     {{0, 0, 0, 0x01}, {0, 2, 0x02, 0x03}, {0, 4, 0x04, 0x05}, {0, 5, 0x06, 0x07}, {0, 6, 0x08, 0x09}}},
    // Mend: writes to a chip without a clock are dropped.
    {"SnOnly", 3579545, 0, 0, 0, {{16, 3579545}}, {{0, 0, 0, 0x01}}},
    {"SnAndOpmGivesOpmDevice1",
     3579545,
     0,
     0,
     3579545,
     {{16, 3579545}, {5, 3579545}},
     {{0, 0, 0, 0x01}, {0, 2, 0x08, 0x09}}},
    {"Opn2AloneIsDevice0", 0, 0, 7670453, 0, {{3, 7670453}}, {{0, 0, 0x04, 0x05}, {0, 1, 0x06, 0x07}}},
    {"OpllAndOpn2",
     0,
     3579545,
     7670453,
     0,
     {{6, 3579545}, {3, 7670453}},
     {{0, 0, 0x02, 0x03}, {0, 2, 0x04, 0x05}, {0, 3, 0x06, 0x07}}},
    {"NoClocksNoEntriesNoWrites", 0, 0, 0, 0, {}, {}},
    // Mend: the two top bits are flags (variant, dual chip), not frequency.
    {"ClockFlagBitsAreMasked",
     0x40000000u | 3579545u,
     0,
     0x80000000u | 7670453u,
     0xC0000000u | 4000000u,
     {{16, 3579545}, {3, 7670453}, {5, 4000000}},
     {{0, 0, 0, 0x01}, {0, 2, 0x04, 0x05}, {0, 3, 0x06, 0x07}, {0, 4, 0x08, 0x09}}},
    {"FlagsAloneAreNoClock", 0x40000000u, 0, 0, 0xC0000000u, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Vgm, DeviceEntryTest, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

Bytes Gzip(const Bytes& data);

struct NotVgmCase {
  const char* Name;
  Bytes Image;
};

void PrintTo(const NotVgmCase& c, std::ostream* os) { *os << c.Name << " (" << c.Image.size() << " bytes)"; }

class NotVgmTest : public PellionTest, public ::testing::WithParamInterface<NotVgmCase> {};

// A file that does not begin with "Vgm " (after inflating) is refused and an older
// output of the same name stays as it was.
TEST_P(NotVgmTest, IsRefusedAndWritesNothing) {
  const auto in = Dir / "song.vgm";
  const auto out = Dir / "song.s98";
  WriteAll(out, Bytes{'S', '9', '8', '3'});
  WriteAll(in, GetParam().Image);
  TPellion p;
  const base::Outcome o = p.Convert(in.string());
  EXPECT_EQ(o.Result, base::Outcome::Refused);
  EXPECT_EQ(o.Text, kNotVgm);
  EXPECT_TRUE(o.Written.empty());
  EXPECT_EQ(ReadAll(out), (Bytes{'S', '9', '8', '3'}));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"song.s98", "song.vgm"}));
}

Bytes WithIdent(const char* ident, std::initializer_list<std::uint8_t> cmds) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Ident = ident;
  v.Cmd(cmds);
  return v.Build();
}

INSTANTIATE_TEST_SUITE_P(Vgm, NotVgmTest,
                         ::testing::Values(NotVgmCase{"Empty", {}}, NotVgmCase{"ThreeBytes", {'V', 'g', 'm'}},
                                           NotVgmCase{"SixtyFourZeros", Bytes(64, 0)},
                                           NotVgmCase{"UpperCaseIdent", WithIdent("VGM ", {0x50, 0x01, 0x62})},
                                           NotVgmCase{"RiffWithUnknownCommand", WithIdent("RIFF", {0x50, 0x01, 0x00})},
                                           NotVgmCase{"GzipOfText", Gzip(Bytes{'h', 'e', 'l', 'l', 'o'})}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PellionTest, VgmHeaderShorterThan64BytesHasNoWriteAndIsRefused) {
  Bytes image = VgmBuilder::AllChips().Build();
  image.resize(0x20);  // SN76489 and YM2413 clocks present; the missing bytes read as 0
  const Result r = Run(image);
  EXPECT_EQ(r.Message, kMsgNoChipWrite);
  EXPECT_FALSE(r.File);
}

// ---- Files without a write of the default chips -----------------------------------------

struct EmptyCase {
  const char* Name;
  Bytes Image;
  bool AllChips;
  std::string Carried;  // the chips carried as with --all-chips; empty: refused
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Entries;
  std::vector<S98Write> Writes;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.Name; }

class EmptyConversionTest : public PellionTest, public ::testing::WithParamInterface<EmptyCase> {};

// A 1.51 file with clocks past 0x40 (YM2203 at 0x44, YM2608 at 0x48, AY8910 at 0x74).
Bytes Vgm151(std::vector<std::pair<std::size_t, std::uint32_t>> clocks, std::initializer_list<std::uint8_t> commands,
             std::uint32_t sn76489 = 0) {
  VgmBuilder v;
  v.Version = 0x151;
  v.HeaderSize = 0x80;
  v.DataOffset = 0x80 - 0x34;
  v.Sn76489 = sn76489;
  v.Fields = std::move(clocks);
  v.Cmd(commands);
  return v.Build();
}

// When the default conversion would write no event, the file converts as with --all-chips
// and says so, or is refused: a good S98 beside it is never replaced by an empty one.
TEST_P(EmptyConversionTest, ConvertsAsWithAllChipsOrIsRefused) {
  const EmptyCase& c = GetParam();
  const auto in = Dir / "song.vgm";
  const auto out = Dir / "song.s98";
  const Bytes kept = {'S', '9', '8', '3', 'k', 'e', 'p', 't'};
  WriteAll(out, kept);
  WriteAll(in, c.Image);
  TPellion p;
  p.Opt.AllChips = c.AllChips;
  const base::Outcome o = p.Convert(in.string());
  EXPECT_EQ(p.CarriedAsAllChips, c.Carried);
  if (c.Carried.empty()) {
    EXPECT_EQ(o.Result, base::Outcome::Refused);
    EXPECT_EQ(o.Text, "no chip write was found");
    EXPECT_TRUE(o.Written.empty());
    EXPECT_EQ(ReadAll(out), kept);
    return;
  }
  ASSERT_EQ(o.Result, base::Outcome::Converted) << o.Text;
  EXPECT_EQ(o.Text, "");
  ASSERT_FALSE(o.Notes.empty());
  EXPECT_EQ(o.Notes.back(), "carried as with --all-chips: " + c.Carried);
  const Bytes file = ReadAll(out);
  const S98File f = S98File::Parse(file);
  auto entries = c.Entries;
  entries.resize(std::max<std::size_t>(4, entries.size()), {0, 0});
  EXPECT_EQ(f.Devices, std::vector(entries.begin(), entries.begin() + 4));
  EXPECT_EQ(f.Writes, c.Writes);
  // Exactly what --all-chips writes.
  TPellion all;
  all.Opt.AllChips = true;
  Bytes image;
  EXPECT_EQ(all.ConvertImage(c.Image, "song.vgm", image), "");
  EXPECT_EQ(file, image);
  EXPECT_EQ(all.CarriedAsAllChips, "");
}

const EmptyCase kEmptyCases[] = {
    {"Ym2608Only",
     Vgm151({{0x48, 7987200}}, {0x56, 0x28, 0xF0, 0x62, 0x57, 0x30, 0x01}),
     false,
     "YM2608",
     {{4, 7987200}},
     {{0, 0, 0x28, 0xF0}, {1, 1, 0x30, 0x01}}},
    {"Ym2203AndAy8910",
     Vgm151({{0x44, 3993600}, {0x74, 1789772}}, {0xA0, 0x08, 0x0F, 0x55, 0x28, 0xF0}),
     false,
     "YM2203, AY-3-8910",
     {{2, 3993600}, {15, 2 * 1789772}},
     {{0, 2, 0x08, 0x0F}, {0, 0, 0x28, 0xF0}}},
    // An SN76489 with a clock but no write: the default has its device and nothing else.
    {"Sn76489SilentYm2608Written",
     Vgm151({{0x48, 7987200}}, {0x56, 0x28, 0xF0}, 3579545),
     false,
     "YM2608",
     {{16, 3579545}, {4, 7987200}},
     {{0, 2, 0x28, 0xF0}}},
    {"OnlyTheIdent", {'V', 'g', 'm', ' '}, false, "", {}, {}},
    {"DataOffsetPastTheEnd",
     [] {
       VgmBuilder v = VgmBuilder::AllChips();
       v.DataOffset = 0x1000;
       v.Cmd({0x50, 0x01});
       return v.Build();
     }(),
     false,
     "",
     {},
     {}},
    {"WaitsOnly", VgmBuilder::AllChips().Cmd({0x62, 0x62, 0x66}).Build(), false, "", {}, {}},
    {"WritesToChipsWithoutAClock", Vgm151({}, {0x50, 0x9F, 0x56, 0x28, 0xF0}), false, "", {}, {}},
    {"AllChipsWithoutAWrite", Vgm151({{0x48, 7987200}}, {0x62}), true, "", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Vgm, EmptyConversionTest, ::testing::ValuesIn(kEmptyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PellionTest, DefaultConversionWithWritesSaysNothingOfAllChips) {
  // An SN76489 write beside YM2608 writes: the default keeps the SN76489 alone, as before.
  const Bytes image = Vgm151({{0x48, 7987200}}, {0x50, 0x9F, 0x56, 0x28, 0xF0}, 3579545);
  WriteAll(Dir / "song.vgm", image);
  TPellion p;
  const base::Outcome o = p.Convert((Dir / "song.vgm").string());
  ASSERT_EQ(o.Result, base::Outcome::Converted);
  EXPECT_TRUE(o.Notes.empty());
  EXPECT_EQ(p.CarriedAsAllChips, "");
  EXPECT_EQ(S98File::Parse(ReadAll(Dir / "song.s98")).Writes, (std::vector<S98Write>{{0, 0, 0, 0x9F}}));
}

// ---- Where the commands start (mend: the 0x34 data offset of 1.50 and later) --------------

struct StartCase {
  const char* Name;
  std::uint32_t Version;
  std::uint32_t DataOffset;
  std::size_t HeaderSize;
  std::string Message;
  std::size_t Writes;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.Name << std::hex << std::uppercase << " (version 0x" << c.Version << ", data offset 0x" << c.DataOffset
      << ", header 0x" << c.HeaderSize << std::dec << ", " << c.Writes << " writes)";
}

class DataOffsetTest : public PellionTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(DataOffsetTest, CommandsStartWhereTheVersionSays) {
  const StartCase& c = GetParam();
  VgmBuilder v = VgmBuilder::AllChips();
  v.Version = c.Version;
  v.DataOffset = c.DataOffset;
  v.HeaderSize = c.HeaderSize;
  v.Cmd({0x50, 0x01, 0x62, 0x50, 0x02});
  const Result r = Run(v);
  EXPECT_EQ(r.Message, c.Message);
  if (c.Message.empty()) {
    ASSERT_TRUE(r.File);
    EXPECT_EQ(r.File->Writes.size(), c.Writes);
  } else {
    EXPECT_FALSE(r.File);
  }
}

const StartCase kStartCases[] = {
    {"V150Offset0x4C", 0x150, 0x4C, 0x80, "", 2},
    {"V171Offset0xCC", 0x171, 0xCC, 0x100, "", 2},
    {"V160Offset0x0C", 0x160, 0x0C, 0x40, "", 2},
    {"V150Offset0StartsAt0x40", 0x150, 0, 0x40, "", 2},
    {"V110OffsetIgnored", 0x110, 0x4C, 0x40, "", 2},
    // Older files with a longer header are walked from 0x40: the zero bytes refuse them.
    {"V110LongHeaderRefused", 0x110, 0x4C, 0x80, kUnknown, 0},
    {"V150OffsetSkipsPartOfTheData", 0x150, 0x0E, 0x40, "", 1},  // starts at 0x42, on the 0x62
    {"V150OffsetPastTheEnd", 0x150, 0x1000, 0x40, kMsgNoChipWrite, 0},
};

INSTANTIATE_TEST_SUITE_P(Vgm, DataOffsetTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- GD3 blanking ---------------------------------------------------------------------

TEST_F(PellionTest, Gd3TagIsBlankedAndProducesNothing) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x66});
  v.Gd3 = VgmBuilder::EmptyGd3();
  v.Gd3.insert(v.Gd3.end(), {0x50, 0x9F, 0x54, 0x08, 0x78});  // would be writes if walked
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

TEST_F(PellionTest, Gd3OffsetZeroIsNoTagAndTheTagBytesAreNotWalked) {
  // A GD3 offset of 0 means no tag; the tag's bytes after the end mark are not commands.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x66});
  v.Gd3 = VgmBuilder::EmptyGd3();
  v.Gd3OffsetSet = false;
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

TEST_F(PellionTest, Gd3EndOffsetPastTheFileIsClampedToIt) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01});
  v.Gd3 = VgmBuilder::EmptyGd3();
  v.EofAdjust = 0x10000;
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes.size(), 1u);
}

TEST_F(PellionTest, Gd3BlankingStopsAtTheEndOfFileOffset) {
  // The end-of-file offset says the file ends 4 bytes early: blanking stops there, and
  // (mend) the walk too, so the 4 zero bytes past the declared end are not read.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01});
  v.Gd3 = VgmBuilder::EmptyGd3();
  v.EofAdjust = -4;
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

TEST_F(PellionTest, Gd3OffsetInsideTheCommandsBlanksThemToo) {
  // The blanked area starts where the header says, even over command bytes.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x50, 0x02});
  Bytes image = v.Build();
  PutLe32(image, 0x14, 0x42 - 0x14);
  const Result r = Run(image);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
  EXPECT_EQ(ReadAll(Dir / "song.vgm"), image);  // the file on disk is never changed
}

// ---- The declared end of the file (mend) -------------------------------------------------

struct DeclaredEndCase {
  const char* Name;
  std::optional<std::uint32_t> EofField;  // the field at 0x04; nullopt: the builder's own
  Bytes Trailer;                          // bytes after the declared end
  std::string Message;
  std::vector<S98Write> Writes;
};

void PrintTo(const DeclaredEndCase& c, std::ostream* os) {
  *os << c.Name << " (";
  if (c.EofField)
    *os << "end field 0x" << std::hex << std::uppercase << *c.EofField << std::dec;
  else
    *os << "end field as built";
  *os << ", " << c.Trailer.size() << " bytes after it, " << c.Writes.size() << " writes)";
}

class DeclaredEndTest : public PellionTest, public ::testing::WithParamInterface<DeclaredEndCase> {};

TEST_P(DeclaredEndTest, BytesPastItAreNotWalked) {
  const DeclaredEndCase& c = GetParam();
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x62, 0x52, 0x2B});  // the last write is cut off by the declared end
  v.Trailer = c.Trailer;
  if (c.EofField) v.Fields = {{0x04, *c.EofField}};
  const Result r = Run(v);
  EXPECT_EQ(r.Message, c.Message);
  if (c.Message == kUnknown) {
    EXPECT_FALSE(r.File);
  } else {
    ASSERT_TRUE(r.File);
    EXPECT_EQ(r.File->Writes, c.Writes);
  }
}

// 0x40 + 5 command bytes: the declared end is 0x45 (end-of-file offset 0x41).
const std::vector<S98Write> kToTheEnd = {{0, kSn, 0, 0x01}, {1, kOpn2, 0x2B, 0x66}};
const DeclaredEndCase kDeclaredEndCases[] = {
    // What two real files carry: zero bytes after the end, which used to refuse them.
    {"ZerosAfterTheEnd", std::nullopt, {0x00, 0x00, 0x00, 0x00}, "", kToTheEnd},
    {"WritesAfterTheEndAreDropped", std::nullopt, {0x50, 0x02, 0x54, 0x08, 0x78}, "", kToTheEnd},
    {"CutOffWriteReadsThePaddingNotTheNextByte", std::nullopt, {0x77, 0x50, 0x03}, "", kToTheEnd},
    // As before: the declared end is the file's size, 0, at or before the first command, or past the file.
    {"EndIsTheSize", std::nullopt, {}, "", kToTheEnd},
    // Walked to the file's end: the first trailing byte completes the cut-off write.
    {"EndOffsetZero", 0, {0x50, 0x50, 0x02}, "", {{0, kSn, 0, 0x01}, {1, kOpn2, 0x2B, 0x50}, {1, kSn, 0, 0x02}}},
    {"EndBeforeTheFirstCommand", 0x20, {0x00, 0x00}, kUnknown, {}},
    {"EndAtTheFirstCommand", 0x3C, {0x00, 0x00}, kUnknown, {}},
    {"EndPastTheFile", 0x1000, {0x50, 0x50, 0x02}, "", {{0, kSn, 0, 0x01}, {1, kOpn2, 0x2B, 0x50}, {1, kSn, 0, 0x02}}},
    {"EndInsideTheCommands", 0x3F, {}, "", {{0, kSn, 0, 0x01}}},  // ends after 50 01 62 (0x43)
};

INSTANTIATE_TEST_SUITE_P(Vgm, DeclaredEndTest, ::testing::ValuesIn(kDeclaredEndCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PellionTest, DeclaredEndAfterGd3BlankingLeavesTheTagBlank) {
  // GD3 up to the declared end, then bytes that are neither: blanked tag, unwalked rest.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01});
  v.Gd3 = VgmBuilder::EmptyGd3();
  v.Gd3.insert(v.Gd3.end(), {0x50, 0x9F});
  v.Trailer = {0x00, 0x54, 0x08};
  const Result r = Run(v);
  EXPECT_EQ(r.Message, "");
  ASSERT_TRUE(r.File);
  EXPECT_EQ(r.File->Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

TEST_F(PellionTest, DataBlockMayNotRunPastTheDeclaredEnd) {
  // The block at 0x42 claims 12 bytes; the file holds them, but the declared end comes
  // after 2: the block is cut off there, and what came before converts.
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x67, 0x66, 0x00, 12, 0, 0, 0, 0x50, 0x50});
  v.Trailer = Bytes(10, 0x50);
  WriteAll(Dir / "song.vgm", v.Build());
  TPellion p;
  const base::Outcome o = p.Convert((Dir / "song.vgm").string());
  EXPECT_EQ(o.Result, base::Outcome::Converted) << o.Text;
  EXPECT_EQ(o.Notes, std::vector<std::string>{"warning: the file ends inside the command at byte offset 0x42"});
  EXPECT_EQ(S98File::Parse(ReadAll(Dir / "song.s98")).Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

// ---- Data blocks and the end of the file ------------------------------------------------

struct BlockEndCase {
  const char* Name;
  std::int64_t Overhang;  // bytes the block claims past the loaded file
  bool Cut;               // cut off by the end of the file: said, and what came before converts
};

void PrintTo(const BlockEndCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.Overhang << " bytes past the file, " << (c.Cut ? "cut off" : "whole") << ")";
}

class DataBlockEndTest : public PellionTest, public ::testing::WithParamInterface<BlockEndCase> {};

TEST_P(DataBlockEndTest, PastThePaddingIsCutOff) {
  VgmBuilder v = VgmBuilder::AllChips();
  v.Cmd({0x50, 0x01, 0x67, 0x66, 0x00, 0, 0, 0, 0, 0x50, 0x02, 0x50, 0x03});
  Bytes image = v.Build();
  PutLe32(image, 0x40 + 2 + 3, std::uint32_t(4 + GetParam().Overhang));  // 4 bytes are really there
  const auto in = Dir / "song.vgm";
  WriteAll(in, image);
  TPellion p;
  const base::Outcome o = p.Convert(in.string());
  EXPECT_EQ(o.Result, base::Outcome::Converted) << o.Text;
  // 0x42: the offset of the 0x67.
  EXPECT_EQ(o.Notes, GetParam().Cut
                         ? std::vector<std::string>{"warning: the file ends inside the command at byte offset 0x42"}
                         : std::vector<std::string>{});
  const S98File f = S98File::Parse(ReadAll(Dir / "song.s98"));
  EXPECT_EQ(f.Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

INSTANTIATE_TEST_SUITE_P(Vgm, DataBlockEndTest,
                         ::testing::Values(BlockEndCase{"EndsAtTheFileEnd", 0, false},
                                           BlockEndCase{"EndsInThePadding", 8, true},
                                           BlockEndCase{"PastThePadding", 9, true},
                                           BlockEndCase{"Huge", 0x7FFFFFF0, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PellionTest, CutOffDataBlockHeaderIsACutFile) {
  // 0x67 0x66 at the end: type and size read from the padding, 0x66666666 bytes.
  const auto in = Dir / "song.vgm";
  WriteAll(in, VgmBuilder::AllChips().Cmd({0x50, 0x01, 0x67, 0x66}).Build());
  TPellion p;
  const base::Outcome o = p.Convert(in.string());
  EXPECT_EQ(o.Result, base::Outcome::Converted) << o.Text;
  EXPECT_EQ(o.Notes, std::vector<std::string>{"warning: the file ends inside the command at byte offset 0x42"});
  EXPECT_EQ(S98File::Parse(ReadAll(in.parent_path() / "song.s98")).Writes, (std::vector<S98Write>{{0, kSn, 0, 0x01}}));
}

// ---- Names, folders and errors -----------------------------------------------------------

TEST_F(PellionTest, OutputNameAndFolder) {
  const Bytes image = VgmBuilder::AllChips().Cmd({0x50, 0x01}).Build();
  std::filesystem::create_directories(Dir / "in.d" / "x");
  std::filesystem::create_directories(Dir / "out");
  const struct {
    std::string Input, OutputDir, Expected;
  } cases[] = {
      {"in.d/song.vgm", "", "in.d/song.s98"},   {"in.d/song.vgz", "", "in.d/song.s98"},
      {"in.d/x/noext", "", "in.d/x/noext.s98"}, {"in.d/a.b.vgm", "", "in.d/a.b.s98"},
      {"in.d/song.vgm", "out", "out/song.s98"},
  };
  for (const auto& c : cases) {
    WriteAll(Dir / c.Input, image);
    TPellion p;
    if (!c.OutputDir.empty()) p.Opt.OutputDir = (Dir / c.OutputDir).string();
    const base::Outcome o = p.Convert((Dir / c.Input).string());
    EXPECT_EQ(o.Text, "") << c.Input;
    const auto expected = Dir / c.Expected;
    ASSERT_EQ(o.Written.size(), 1u) << c.Input;
    EXPECT_EQ(std::filesystem::path(o.Written[0]), expected) << c.Input;
    EXPECT_TRUE(std::filesystem::exists(expected)) << c.Input;
  }
}

TEST_F(PellionTest, MissingInputThrowsWithItsName) {
  TPellion p;
  const std::string in = (Dir / "absent.vgm").string();
  const base::Outcome o = p.Convert(in);
  EXPECT_EQ(o.Result, base::Outcome::Failed);
  EXPECT_NE(o.Text.find(in), std::string::npos) << o.Text;
  EXPECT_TRUE(Listing().empty());
}

TEST_F(PellionTest, MissingOutputFolderIsMade) {
  WriteAll(Dir / "song.vgm", VgmBuilder::AllChips().Cmd({0x50, 0x01}).Build());
  TPellion p;
  p.Opt.OutputDir = (Dir / "nowhere").string();
  const base::Outcome o = p.Convert((Dir / "song.vgm").string());
  EXPECT_EQ(o.Result, base::Outcome::Converted) << o.Text;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"nowhere", "song.vgm"}));
}

TEST_F(PellionTest, EachConvertStartsAfresh) {
  // Time, bank and devices of one file do not leak into the next.
  TPellion p;
  WriteAll(Dir / "a.vgm", VgmBuilder::AllChips().Cmd({0x63, 0x63, 0x50, 0x01}).Build());
  VgmBuilder b;
  b.Ym2151 = 3579545;
  WriteAll(Dir / "b.vgm", b.Cmd({0x50, 0x01, 0x54, 0x08, 0x78}).Build());
  EXPECT_EQ(p.Convert((Dir / "a.vgm").string()).Result, base::Outcome::Converted);
  EXPECT_EQ(p.Convert((Dir / "b.vgm").string()).Result, base::Outcome::Converted);
  const S98File f = S98File::Parse(ReadAll(Dir / "b.s98"));
  EXPECT_EQ(f.DeviceCount, 1u);
  EXPECT_EQ(f.Writes, (std::vector<S98Write>{{0, 0, 0x08, 0x78}}));
}

// ---- Compressed files (.vgz) ----------------------------------------------------------------

Bytes Gzip(const Bytes& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, uLong(data.size())) + 32);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = uInt(data.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class VgzTest : public PellionTest {
 protected:
  Bytes Plain() {
    VgmBuilder v = VgmBuilder::AllChips();
    for (int i = 0; i < 400; ++i) v.Cmd({0x52, 0x28, std::uint8_t(i), 0x62, 0x54, 0x08, std::uint8_t(i), 0x7F});
    v.Gd3 = VgmBuilder::EmptyGd3();
    return v.Build();
  }
};

TEST_F(VgzTest, InflatesAndConvertsLikeThePlainFile) {
  const Bytes plain = Plain();
  const Result a = Run(plain, "plain.vgm");
  const Result b = Run(Gzip(plain), "packed.vgz");
  EXPECT_EQ(a.Message, "");
  EXPECT_EQ(b.Message, "");
  ASSERT_TRUE(a.File && b.File);
  EXPECT_EQ(b.File->Raw, a.File->Raw);
  EXPECT_EQ(b.File->Writes.size(), 800u);
  EXPECT_EQ(b.Written, (Dir / "packed.s98").string());
}

TEST_F(VgzTest, ConcatenatedMembersFormOneFile) {
  const Bytes plain = Plain();
  const std::size_t half = plain.size() / 2;
  Bytes packed = Gzip(Bytes(plain.begin(), plain.begin() + long(half)));
  const Bytes second = Gzip(Bytes(plain.begin() + long(half), plain.end()));
  packed.insert(packed.end(), second.begin(), second.end());
  const Result a = Run(plain, "plain.vgm");
  const Result b = Run(packed, "packed.vgz");
  ASSERT_TRUE(a.File && b.File);
  EXPECT_EQ(b.File->Raw, a.File->Raw);
}

TEST_F(VgzTest, BrokenStreamsThrowAndWriteNothing) {
  const Bytes packed = Gzip(Plain());
  Bytes corrupt = packed;
  for (std::size_t i = 20; i < 40; ++i) corrupt[i] ^= 0xA5;
  Bytes badCrc = packed;
  badCrc[badCrc.size() - 6] ^= 0xFF;
  const struct {
    const char* Name;
    Bytes Image;
  } cases[] = {
      {"corrupt", corrupt},
      {"cut", Bytes(packed.begin(), packed.begin() + long(packed.size() / 2))},
      {"crc", badCrc},
      {"magic only", Bytes{0x1F, 0x8B}},
  };
  for (const auto& c : cases) {
    const auto in = Dir / "bad.vgz";
    WriteAll(in, c.Image);
    TPellion p;
    const base::Outcome o = p.Convert(in.string());
    EXPECT_EQ(o.Result, base::Outcome::Failed) << c.Name;
    EXPECT_NE(o.Text.find(in.string()), std::string::npos) << o.Text;
    EXPECT_NE(o.Text.find("gzip"), std::string::npos) << o.Text;
    EXPECT_EQ(Listing(), std::vector<std::string>{"bad.vgz"}) << c.Name;
  }
}

}  // namespace
