/*
 * Feeds register writes with absolute times to the S98 writer and compares the built bytes with
 * hand-worked ones. The writer stores the gaps between times, so writes, loop marks and the end
 * are given in time order before Build or SaveToFile. An image is the header bytes, then waits and
 * three-byte commands, then the end mark 0xFD. Later tests check the wait encoding alone and read
 * a saved file back through the parser.
 */
#include "vgm/S98Writer.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "PellionSupport.hpp"
#include "base/Files.hpp"
#include "s98/S98.hpp"

using namespace pellion;

namespace {

TS98Event Ev(std::uint32_t time, std::uint8_t cmd, std::uint8_t reg, std::uint8_t val) {
  TS98Event e;
  e.Time = time;
  e.Command = cmd;
  e.Register = reg;
  e.Value = val;
  return e;
}

// Drops a header of the default size so that only command bytes are compared. The image must be at
// least that long, and a resized Header needs another cut.
Bytes Tail(const Bytes& image) { return Bytes(image.begin() + TS98Writer::kHeaderImageSize, image.end()); }

TEST(S98Writer, WaitsBetweenEventsAtTimes0_0_1_3_133) {
  TS98Writer w;
  w.AddEvent(Ev(0, 0x00, 0x10, 0x01));
  w.AddEvent(Ev(0, 0x01, 0x11, 0x02));
  w.AddEvent(Ev(1, 0x02, 0x12, 0x03));
  w.AddEvent(Ev(3, 0x03, 0x13, 0x04));
  w.AddEvent(Ev(133, 0x04, 0x14, 0x05));
  const Bytes image = w.Build();
  // A wait of one sync is the single byte 0xFF. A longer wait n is 0xFE followed by n - 2 in
  // groups of seven bits, lowest first, with the high bit set while more follow: 130 leaves 128,
  // hence 0x80 0x01.
  const Bytes expected = {0x00, 0x10, 0x01,                    // first write, no wait
                          0x01, 0x11, 0x02,                    // same time: no wait
                          0xFF, 0x02, 0x12, 0x03,              // 1 sync
                          0xFE, 0x00, 0x03, 0x13, 0x04,        // 2 syncs
                          0xFE, 0x80, 0x01, 0x04, 0x14, 0x05,  // 130 syncs
                          0xFD};
  EXPECT_EQ(Tail(image), expected);
  const std::int32_t deltas[] = {0, 0, 1, 2, 130};
  for (std::size_t i = 0; i < w.Count(); ++i) EXPECT_EQ(w.Events(i).Delta, deltas[i]) << i;
}

TEST(S98Writer, FirstEventWaitsForItsOwnTimeAndTheSongForItsEnd) {
  // A first write at sync 50 follows the wait 0xFE 48; the end at sync 133 puts the wait
  // of 82 syncs after the last write before the end mark.
  TS98Writer w;
  w.AddEvent(Ev(50, 0x00, 0x9F, 0x00));
  w.AddEvent(Ev(51, 0x00, 0x9F, 0x01));
  w.EndAt(133);
  EXPECT_EQ(Tail(w.Build()), (Bytes{0xFE, 48, 0x00, 0x9F, 0x00, 0xFF, 0x00, 0x9F, 0x01, 0xFE, 80, 0xFD}));
  EXPECT_EQ(w.Events(0).Delta, 50);
  EXPECT_EQ(w.Events(0).Time, 50u);
  EXPECT_EQ(w.Events(1).Time, 51u);
  // An end at the last write's time adds nothing.
  TS98Writer atLast;
  atLast.AddEvent(Ev(0, 0x00, 0x9F, 0x00));
  atLast.EndAt(0);
  EXPECT_EQ(Tail(atLast.Build()), (Bytes{0x00, 0x9F, 0x00, 0xFD}));
}

// The loop offset must fall between two commands, so a loop inside a silence cuts its wait in two.
// Loop 20 before the write at 50 gives waits of 20 and 30, stored as 18 and 28, and offset 2
// points between them.
TEST(S98Writer, LoopPointsSplitTheLeadingAndTheFinalSilence) {
  struct Case {
    const char* name;
    std::uint32_t loop;  // the loop's time; the writes are at 50 and 60, the end at 100
    bool beforeFirst, afterLast;
    Bytes tail;
    std::size_t loopAt;  // offset of the loop point in the tail
  } cases[] = {
      {"at the start", 0, true, false, {0xFE, 48, 0x00, 0x9F, 0x00, 0xFE, 8, 0x00, 0x9F, 0x01, 0xFE, 38, 0xFD}, 0},
      {"inside the leading silence",
       20,
       true,
       false,
       {0xFE, 18, 0xFE, 28, 0x00, 0x9F, 0x00, 0xFE, 8, 0x00, 0x9F, 0x01, 0xFE, 38, 0xFD},
       2},
      {"at the first write",
       50,
       true,
       false,
       {0xFE, 48, 0x00, 0x9F, 0x00, 0xFE, 8, 0x00, 0x9F, 0x01, 0xFE, 38, 0xFD},
       2},
      {"inside the final silence",
       70,
       false,
       true,
       {0xFE, 48, 0x00, 0x9F, 0x00, 0xFE, 8, 0x00, 0x9F, 0x01, 0xFE, 8, 0xFE, 28, 0xFD},
       12},
      {"at the end", 100, false, true, {0xFE, 48, 0x00, 0x9F, 0x00, 0xFE, 8, 0x00, 0x9F, 0x01, 0xFE, 38, 0xFD}, 12},
  };
  for (const auto& c : cases) {
    TS98Writer w;
    // Marks go in at their place in time: loop 50 is marked before the write at 50, so it lands
    // after the wait and ahead of that write.
    if (c.beforeFirst) w.MarkLoop(c.loop);
    w.AddEvent(Ev(50, 0x00, 0x9F, 0x00));
    w.AddEvent(Ev(60, 0x00, 0x9F, 0x01));
    if (c.afterLast) w.MarkLoop(c.loop);
    w.EndAt(100);
    const Bytes image = w.Build();
    EXPECT_EQ(Tail(image), c.tail) << c.name;
    // The little-endian word at 0x18 counts from the start of the file, hence the added header
    // size. For loop 100 the tail offset 12 is the end mark itself.
    EXPECT_EQ(GetLe32(image, 0x18), TS98Writer::kHeaderImageSize + c.loopAt) << c.name;
  }
}

// Mend: an empty list is the header image followed by the end mark alone.
TEST(S98Writer, EmptyListIsHeaderAndEndMark) {
  TS98Writer w;
  const Bytes image = w.Build();
  ASSERT_EQ(image.size(), 97u);
  EXPECT_EQ(image.back(), 0xFD);
  EXPECT_TRUE(std::all_of(image.begin(), image.end() - 1, [](std::uint8_t b) { return b == 0; }));
}

TEST(S98Writer, HeaderImageIsWrittenUnchangedWithAllFourEntries) {
  TS98Writer w;
  s98::Header h;
  h.Magic = {'S', '9', '8'};
  h.Version = '3';
  h.TimerNumerator = 10;
  h.TimerDenominator = 1000;
  h.DumpOffset = 0x60;
  h.DeviceCount = 1;
  s98::WriteHeader(w.Header.data(), h);
  // Device entries take 16 bytes each from 0x20, so the first ends at 0x30 and four reach exactly
  // to 0x60.
  s98::WriteDeviceEntry(w.Header.data() + 0x20, {s98::kTypeSN76489, 3579545, 0, 0});
  w.AddEvent(Ev(0, 0x00, 0x00, 0x9F));
  const Bytes image = w.Build();
  ASSERT_GE(image.size(), 0x60u);
  EXPECT_TRUE(std::equal(w.Header.begin(), w.Header.end(), image.begin()));
  // Entries 1-3 unused: 48 zero bytes; the first command at 0x60.
  EXPECT_TRUE(std::all_of(image.begin() + 0x30, image.begin() + 0x60, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(image[0x60], 0x00);
  EXPECT_EQ(image[0x61], 0x00);
  EXPECT_EQ(image[0x62], 0x9F);
}

TEST(S98Writer, CommandsFollowAHeaderOfAnySize) {
  // Four entries (the room kept in front), six (a grown table), and a bare header.
  for (std::size_t size : {std::size_t(0x60), std::size_t(0x80), std::size_t(0x20)}) {
    TS98Writer w;
    w.Header.assign(size, 0);
    // Values 1 to at most 0x80 are all different and never zero, so a lost, moved or overwritten
    // header byte shows.
    for (std::size_t i = 0; i < size; ++i) w.Header[i] = std::uint8_t(i + 1);
    w.AddEvent(Ev(0, 0x00, 0x10, 0x01));
    w.AddEvent(Ev(2, 0x01, 0x11, 0x02));
    Bytes expected = w.Header;
    expected.insert(expected.end(), {0x00, 0x10, 0x01, 0xFE, 0x00, 0x01, 0x11, 0x02, 0xFD});
    EXPECT_EQ(w.Build(), expected) << size;
    // The rvalue call comes last because it may consume the writer; it also shows that the first
    // Build kept the events.
    EXPECT_EQ(std::move(w).Build(), expected) << size;
  }
}

struct WaitCase {
  std::int32_t Delta;
  Bytes Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaitCase.
void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << "delta " << c.Delta << " (" << c.Expected.size() << " bytes)";
}

class WriteWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WriteWaitTest, EncodesTheDelta) {
  Bytes out = {0xAA};  // appends after what is there
  TS98Writer::WriteWait(out, GetParam().Delta);
  Bytes expected = {0xAA};
  expected.insert(expected.end(), GetParam().Expected.begin(), GetParam().Expected.end());
  EXPECT_EQ(out, expected);
}

// The values sit on the edges: zero and below write nothing, 129 is the last to need one byte
// after 0xFE, 16385 the last to need two. INT_MAX leaves 0x7FFFFFFD, which fills five groups.
INSTANTIATE_TEST_SUITE_P(Deltas, WriteWaitTest,
                         ::testing::Values(WaitCase{0, {}}, WaitCase{-5, {}}, WaitCase{INT_MIN, {}},
                                           WaitCase{1, {0xFF}}, WaitCase{2, {0xFE, 0x00}}, WaitCase{3, {0xFE, 0x01}},
                                           WaitCase{129, {0xFE, 0x7F}}, WaitCase{130, {0xFE, 0x80, 0x01}},
                                           WaitCase{16385, {0xFE, 0xFF, 0x7F}},
                                           WaitCase{16386, {0xFE, 0x80, 0x80, 0x01}},
                                           WaitCase{INT_MAX, {0xFE, 0xFD, 0xFF, 0xFF, 0xFF, 0x07}}));

class S98WriterFile : public ScratchDirTest {};

TEST_F(S98WriterFile, SavedFilePassesValidationAndReadsBack) {
  TS98Writer w;
  s98::Header h;
  h.Magic = {'S', '9', '8'};
  h.Version = '3';
  h.DumpOffset = 0x60;
  h.DeviceCount = 2;
  s98::WriteHeader(w.Header.data(), h);
  s98::WriteDeviceEntry(w.Header.data() + 0x20, {s98::kTypeSN76489, 3579545, 0, 0});
  s98::WriteDeviceEntry(w.Header.data() + 0x30, {s98::kTypeYM2151, 4000000, 0, 0});
  // The step from 133 to 20000 stores 19865, which needs three groups (0x99 0x9B 0x01), so longer
  // waits are read back too.
  const std::uint32_t times[] = {0, 0, 1, 3, 133, 20000};
  for (std::uint32_t t : times) w.AddEvent(Ev(t, 0x02, 0x08, std::uint8_t(t)));
  const auto path = Dir / "out.s98";
  // The 500 old bytes outnumber the 125 new ones, so writing over them without truncating would
  // leave a tail.
  WriteAll(path, Bytes(500, 0x55));  // an older file of that name is replaced
  w.SaveToFile(path.string());

  const Bytes file = ReadAll(path);
  std::string message;
  s98::DeviceMarks used{};
  EXPECT_EQ(s98::Validate(file, message, used), 3) << message;
  EXPECT_FALSE(used[0]);
  EXPECT_TRUE(used[1]);
  const S98File f = S98File::Parse(file);
  ASSERT_EQ(f.Writes.size(), std::size(times));
  for (std::size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(f.Writes[i].Time, times[i]);
  EXPECT_TRUE(f.EndsWithEndMark);
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.s98"});  // no temporary left behind
}

TEST_F(S98WriterFile, UnwritableTargetThrowsAndLeavesNothing) {
  TS98Writer w;
  // The parent directory does not exist, so the file cannot be created.
  const auto path = Dir / "missing" / "out.s98";
  try {
    w.SaveToFile(path.string());
    FAIL() << "no error";
  } catch (const base::ConvertError& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
