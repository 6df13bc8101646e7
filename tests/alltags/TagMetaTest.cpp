// The S98 song tag: its reader and writer, and orvelant's --meta, which puts the names
// at the start of every MIDI file without touching the rest.
#include <gtest/gtest.h>

#include <string>

#include "support/MidiReader.hpp"
#include "support/S98Builder.hpp"
#include "run/Orvelant.hpp"
#include "s98/S98Tag.hpp"

using namespace orvelant;

namespace {

// Copies by length, so zero bytes inside the string are kept.
s98::Bytes Text(const std::string& s) { return s98::Bytes(s.begin(), s.end()); }

// An S98 file of the given version with a YM2612 note, the end mark and then the tail.
s98::Bytes WithTail(char version, const std::string& tail, bool pointAtTail = true) {
  S98Builder b;
  b.Version = version;
  b.Device(s98::kTypeYM2612, 7987200);
  // Total level 0 is the loudest, and algorithm 7 below makes all four operators carriers, so each
  // of them is heard.
  for (std::uint8_t reg : {0x40, 0x44, 0x48, 0x4C}) b.Write(0, 0, reg, 0x00);
  // The block and high pitch bits (A4) go before the low byte (A0), because the chip takes the
  // pair over when A0 is written. 0x22 and 0x69 mean block 4, F-number 0x269 = 617: at this clock
  // about 261 Hz, near middle C.
  b.Write(0, 0, 0xB0, 0x07).Write(0, 0, 0xB4, 0xC0).Write(0, 0, 0xA4, 0x22).Write(0, 0, 0xA0, 0x69);
  b.Write(0, 0, 0x28, 0xF0).Wait(100).Write(0, 0, 0x28, 0x00).Wait(10).End();
  s98::Bytes file = b.Build();
  // The file's size is the tail's offset only until the tail is appended, so the header field at
  // 0x10 is set first. With pointAtTail false the tail is there but the header does not lead to
  // it.
  if (pointAtTail && !tail.empty()) s98::PutLE32(file.data() + 0x10, std::uint32_t(file.size()));
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// Stands above the case tables because they use it while they are initialised, and the
// namespace-scope objects of one source file are initialised in the order of their definitions.
const std::string kBom = "\xEF\xBB\xBF";

// ---- Reading a tag ----------------------------------------------------------------------

struct ReadCase {
  const char* Name;
  s98::Bytes File;
  // What ReadTag must return. A tag with no fields is still found, as the EmptyTag case shows.
  bool Found;
  s98::TagFields Fields;
};

// GoogleTest finds this overload by the argument's type, so it must stay in the struct's
// namespace; a failure then prints this summary in place of the raw bytes of the case.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.Name << " (" << c.File.size() << " bytes, " << (c.Found ? "a tag of " : "no tag, ") << c.Fields.size()
      << " fields)";
}

class ReadTagTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTagTest, FindsVersion3TagsOnly) {
  // The stale field shows that ReadTag replaces what the caller passes in, even when it returns
  // false: the cases without a tag expect an empty list.
  s98::TagFields fields{{"stale", "x"}};
  EXPECT_EQ(s98::ReadTag(GetParam().File, fields), GetParam().Found);
  EXPECT_EQ(fields, GetParam().Fields);
}

// With kBom in the sum the text is a std::string, and + '\0' appends a real zero byte. The cases
// without it need std::string(1, '\0'), since adding the char to a bare literal would only add 0
// to a pointer.
const ReadCase kReadCases[] = {
    {"Utf8Tag",
     WithTail('3', "[S98]" + kBom + "title=\xE6\x9B\xB2\nartist=A=B\n" + '\0'),
     true,
     {{"title", "\xE6\x9B\xB2"}, {"artist", "A=B"}}},
    {"KeysIgnoreCaseAndCrLf",
     WithTail('3', "[S98]" + kBom + "TITLE=T\r\nYear=1990\r\n" + '\0'),
     true,
     {{"title", "T"}, {"year", "1990"}}},
    {"LinesWithoutKeyAreSkipped", WithTail('3', "[S98]" + kBom + "junk\n=x\ngame=G\n" + '\0'), true, {{"game", "G"}}},
    {"EndsAtTheFileEndWithoutItsZero",
     WithTail('3', "[S98]" + kBom + "title=T\ngame=G"),
     true,
     {{"title", "T"}, {"game", "G"}}},
    {"StopsAtTheZero", WithTail('3', "[S98]" + kBom + "title=T\n" + '\0' + "game=G\n"), true, {{"title", "T"}}},
    // Without the byte-order mark the text is Shift-JIS, read as UTF-8; what is not Shift-JIS is left out.
    {"NoBomAscii", WithTail('3', "[S98]title=T\n" + std::string(1, '\0')), true, {{"title", "T"}}},
    {"NoBomShiftJis",
     WithTail('3', "[S98]title=\x8B\xC8\ngame=G\n" + std::string(1, '\0')),
     true,
     {{"title", "\xE6\x9B\xB2"}, {"game", "G"}}},
    {"NoBomNeitherEncoding",
     WithTail('3', "[S98]title=\x81\x20\ngame=G\n" + std::string(1, '\0')),
     true,
     {{"game", "G"}}},
    {"EmptyTag", WithTail('3', "[S98]" + kBom + '\0'), true, {}},
    // Marked as UTF-8 but not: each longest run of bytes that could not begin a character
    // becomes one U+FFFD (EF BF BD); a stray FF, a character cut short (E6 9B of E6 9B B2),
    // an overlong C0 AF (two: C0 never leads) and a surrogate ED A0 80 (three: ED takes 80-9F).
    {"BomButNotUtf8",
     WithTail('3', "[S98]" + kBom +
                       "title=A\xFF"
                       "B\xE6\x9B\ngame=\xC0\xAF|\xED\xA0\x80|\xF0\x9F\x8E\xB5\n" +
                       '\0'),
     true,
     {{"title",
       "A\xEF\xBF\xBD"
       "B\xEF\xBF\xBD"},
      {"game", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xF0\x9F\x8E\xB5"}}},
    {"Version2TextIsNoTag", WithTail('2', "[S98]" + kBom + "title=T\n" + '\0'), false, {}},
    {"Version1TextIsNoTag", WithTail('1', "[S98]" + kBom + "title=T\n" + '\0'), false, {}},
    {"TagOffsetZero", WithTail('3', "[S98]" + kBom + "title=T\n" + '\0', false), false, {}},
    {"NoMagicAtTheOffset", WithTail('3', "[S97]" + kBom + "title=T\n" + '\0'), false, {}},
    {"TagOffsetPastTheFile",
     [] {
       // An empty tail leaves the offset unset, so it is written by hand here, one byte beyond the
       // end of the file.
       s98::Bytes f = WithTail('3', "");
       s98::PutLE32(f.data() + 0x10, std::uint32_t(f.size() + 1));
       return f;
     }(),
     false,
     {}},
    {"TooShortForAHeader", Text("S983"), false, {}},
};

// Case names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(S98Tag, ReadTagTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(S98Tag, BuildLeavesOutEmptyValuesAndKeepsEachFieldOnOneLine) {
  // CR LF counts as one break and a lone LF as another, so each turns into a single space:
  // "A\r\nB\nC" becomes "A B C".
  const s98::Bytes tag = s98::BuildTag({{"title", "A\r\nB\nC"}, {"game", ""}, {"artist", "X"}});
  EXPECT_EQ(tag, Text("[S98]" + kBom + "title=A B C\nartist=X\n" + '\0'));
  // What is built reads back.
  s98::TagFields fields;
  ASSERT_TRUE(s98::ReadTag(WithTail('3', std::string(tag.begin(), tag.end())), fields));
  EXPECT_EQ(fields, (s98::TagFields{{"title", "A B C"}, {"artist", "X"}}));
  // Lookup ignores the key's case, and a field that was left out reads as an empty value.
  EXPECT_EQ(s98::TagValue(fields, "Artist"), "X");
  EXPECT_EQ(s98::TagValue(fields, "game"), "");
}

// ---- orvelant --meta --------------------------------------------------------------------------

std::vector<TOutputFile> Convert(const s98::Bytes& file, bool meta, const std::string& name = "/tmp/song.s98") {
  // A new converter for each call, so no option or remark carries over between the runs a test
  // compares.
  TOrvelant run;
  run.Opt.TagMeta = meta;
  std::vector<TOutputFile> outputs;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(run.ConvertImage(file, name, outputs)) << run.Message;
  return outputs;
}

// Builds the event with a one-byte length, which holds for texts of up to 127 bytes; a longer one
// would need MIDI's multi-byte length. Type 3 with a three-byte title gives FF 03 03 and the
// title's bytes.
s98::Bytes Meta(std::uint8_t type, const std::string& text) {
  s98::Bytes e = {0xFF, type, std::uint8_t(text.size())};
  e.insert(e.end(), text.begin(), text.end());
  return e;
}

struct MetaCase {
  const char* Name;
  // The tag's lines alone; the test adds the magic, the byte-order mark and the closing zero.
  std::string Lines;
  std::vector<s98::Bytes> Expected;  // meta events at tick 0, in order, before everything else
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.Name << " (" << c.Expected.size() << " meta events)"; }

class TagMetaTest : public ::testing::TestWithParam<MetaCase> {};

// Converts the same music without a tag as the baseline, then checks that the option's output is
// the expected names followed by the baseline's events, shifted in index but not in time.
TEST_P(TagMetaTest, NamesLeadTheTrackAndTheRestIsUnchanged) {
  const s98::Bytes untagged = WithTail('3', "");
  const s98::Bytes tagged = WithTail('3', "[S98]" + kBom + GetParam().Lines + '\0');
  const auto plain = Convert(untagged, false);
  ASSERT_EQ(plain.size(), 1u);
  // The tag alone changes nothing; without the option nothing is added.
  EXPECT_EQ(Convert(tagged, false)[0].Data, plain[0].Data);

  const auto withMeta = Convert(tagged, true);
  ASSERT_EQ(withMeta.size(), 1u);
  EXPECT_EQ(withMeta[0].Name, plain[0].Name);
  const MidiFile m = MidiFile::Parse(withMeta[0].Data);
  const MidiFile p = MidiFile::Parse(plain[0].Data);
  const auto& expected = GetParam().Expected;
  // Stops the test on a wrong count, since the loops below index both event lists by it.
  ASSERT_EQ(m.Events.size(), p.Events.size() + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.Events[i].Tick, 0u);
    EXPECT_EQ(m.Events[i].Bytes, expected[i]) << i;
  }
  for (std::size_t i = 0; i < p.Events.size(); ++i) {
    EXPECT_EQ(m.Events[expected.size() + i].Tick, p.Events[i].Tick) << i;
    EXPECT_EQ(m.Events[expected.size() + i].Bytes, p.Events[i].Bytes) << i;
  }
  EXPECT_EQ(m.EndTick, p.EndTick);
}

// The order comes from the kind of name, not from the tag: title (type 3), artist and year joined
// by a comma (type 2), then game and system (type 1). YearAlone puts the year first in the tag,
// yet the title still leads.
const MetaCase kMetaCases[] = {
    {"EveryName",
     "title=\xE6\x9B\xB2\ngame=G\nsystem=S\nartist=A\nyear=1990\ns98by=R\ncomment=C\n",
     {Meta(0x03, "\xE6\x9B\xB2"), Meta(0x02, "A, 1990"), Meta(0x01, "G"), Meta(0x01, "S")}},
    {"ArtistAlone", "artist=A\n", {Meta(0x02, "A")}},
    {"YearAlone", "year=1990\ntitle=T\n", {Meta(0x03, "T"), Meta(0x02, "1990")}},
    {"OnlyOtherKeys", "s98by=R\ncomment=C\n", {}},
    {"EmptyTag", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Orvelant, TagMetaTest, ::testing::ValuesIn(kMetaCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// WithTail sets the header offset here too, so the version alone keeps the text from being read as
// a tag.
TEST(OrvelantMeta, Version2TextAfterTheEndMarkAddsNothing) {
  const s98::Bytes file = WithTail('2', "[S98]" + kBom + "title=T\n" + '\0');
  EXPECT_EQ(Convert(file, true)[0].Data, Convert(file, false)[0].Data);
}

TEST(OrvelantMeta, TextMarkedAsUtf8ThatIsNotIsMendedAndSaid) {
  // The meta event carries valid UTF-8 only, and the line names the field.
  const s98::Bytes file = WithTail('3', "[S98]" + kBom +
                                            "title=A\xFF"
                                            "B\ngame=G\n" +
                                            '\0');
  // Runs the converter directly because Convert does not hand back the remarks checked below.
  TOrvelant run;
  run.Opt.TagMeta = true;
  std::vector<TOutputFile> outputs;
  ASSERT_TRUE(run.ConvertImage(file, "/tmp/song.s98", outputs)) << run.Message;
  const MidiFile m = MidiFile::Parse(outputs.at(0).Data);
  ASSERT_FALSE(m.Events.empty());
  // The single byte FF becomes the three bytes of U+FFFD, so the title is 5 bytes long. The
  // literal is split before B because a hex escape would take that letter as another digit.
  EXPECT_EQ(m.Events[0].Bytes, Meta(0x03,
                                    "A\xEF\xBF\xBD"
                                    "B"));
  EXPECT_EQ(run.Remarks,
            std::vector<std::string>{
                "warning: the tag's title is marked as UTF-8 but is not: bytes that do not decode became U+FFFD"});
}

TEST(OrvelantMeta, EveryFileOfAPerDeviceRunGetsTheNames) {
  // A YM2608 beside an SN76489 matches no shared profile: two files.
  S98Builder b;
  b.Device(s98::kTypeYM2608).Device(s98::kTypeSN76489);
  // Each device gets a write of its own, the first argument choosing the device in the order added
  // above.
  b.Write(0, 0, 0x28, 0xF0).Write(1, 0, 0, 0x90).Wait(100).End();
  s98::Bytes file = b.Build();
  // As in WithTail, the offset is taken before the tag is appended.
  s98::PutLE32(file.data() + 0x10, std::uint32_t(file.size()));
  const s98::Bytes tag = s98::BuildTag({{"title", "T"}});
  file.insert(file.end(), tag.begin(), tag.end());
  const auto outputs = Convert(file, true);
  ASSERT_EQ(outputs.size(), 2u);
  for (const auto& out : outputs) {
    const MidiFile m = MidiFile::Parse(out.Data);
    ASSERT_FALSE(m.Events.empty());
    EXPECT_EQ(m.Events[0].Bytes, Meta(0x03, "T")) << out.Name;
  }
}

}  // namespace
