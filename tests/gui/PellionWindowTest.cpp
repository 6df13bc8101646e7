// pellion's window driven as a user would: "開く" with a scripted file picker.
// Each conversion appends its message as a line; the S98 file it writes must
// be what pellion-cli writes for the same input.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GuiTest.hpp"
#include "gui/PellionWindow.hpp"
#include "s98/S98.hpp"

namespace {

using guitest::Click;
using guitest::Quote;
namespace fs = std::filesystem;

// The memo's content before any conversion. Each expected memo list in these tests starts with it,
// so a conversion that cleared or replaced the memo would fail them.
constexpr const char* kFirstLine = "ファイルを選択して下さい。";

// A VGM 1.50 file: 64-byte header, commands from 0x40.
struct VgmBuilder {
  // Four letters with no terminator; Build copies exactly these four, and NotVgm spoils the last
  // one to make a bad signature.
  char Magic[4] = {'V', 'g', 'm', ' '};
  std::uint32_t Sn76489 = 3579545;
  // In a VGM header a clock of 0 means the chip is absent, which is how Silent removes the YM2612.
  std::uint32_t Ym2612 = 7670453;
  std::uint32_t CutOff = 0;  // bytes the header declares beyond the end of the file
  s98::Bytes Commands;

  // Appends bytes as given and returns the builder so that calls can be chained. Nothing is
  // checked or completed: the caller supplies whole commands and the closing 0x66.
  VgmBuilder& Raw(std::initializer_list<std::uint8_t> bytes) {
    Commands.insert(Commands.end(), bytes);
    return *this;
  }
  // Lays the header out from the fields on each call and changes nothing in the builder, so a case
  // can alter a field or the commands at any time before saving.
  s98::Bytes Build() const {
    s98::Bytes out(0x40, 0);
    // Stores v with its low byte first, as VGM headers need: 0x150 at 0x08 becomes 50 01 00 00.
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int k = 0; k < 4; ++k) out[at + k] = std::uint8_t(v >> (8 * k));
    };
    std::copy(Magic, Magic + 4, out.begin());
    // The end-of-file offset counts from its own position, 0x04, hence the - 4. Song has 36
    // command bytes, so its file is 100 bytes long and the field holds 96; with CutOff at 12 it
    // holds 108.
    put(0x04, std::uint32_t(0x40 + Commands.size() - 4 + CutOff));
    put(0x08, 0x150);
    put(0x0C, Sn76489);
    put(0x2C, Ym2612);
    // The data offset also counts from its own field: 0x34 + 0x0C gives 0x40, where the commands
    // begin.
    put(0x34, 0x40 - 0x34);
    out.insert(out.end(), Commands.begin(), Commands.end());
    return out;
  }
  // Returns the path so that a test can write the file and name it in one expression. The stream
  // closes as the function returns, so the whole file is on disk before the caller opens it.
  std::string Save(const fs::path& p) const {
    const s98::Bytes b = Build();
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }
};

// A YM2612 note and an SN76489 tone with waits between them.
VgmBuilder Song() {
  VgmBuilder v;
  // Five port 0 writes of three bytes each (0x52, register, value). The high frequency byte at
  // 0xA4 comes before the low one at 0xA0 because the chip latches it until 0xA0 is written; 0x28
  // with 0xF0 then keys the note on.
  v.Raw({0x52, 0x30, 0x71, 0x52, 0x40, 0x10, 0x52, 0xA4, 0x22, 0x52, 0xA0, 0x69, 0x52, 0x28, 0xF0});
  // 0x8E latches the low four bits of tone 0 and 0x0F gives the upper ones, for a period of 0xFE
  // (254); 0x90 sets full volume.
  v.Raw({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90});
  // Waits of 735, 882 and 324 samples; the last is 0x61 with its count low byte first, 0x0144.
  v.Raw({0x62, 0x63, 0x61, 0x44, 0x01});
  // A port 1 write (0x53), key off, the SN76489 channel silenced, a 16-sample wait, and 0x66 to
  // end the data.
  v.Raw({0x53, 0x30, 0x02, 0x52, 0x28, 0x00, 0x50, 0x9F, 0x7F, 0x66});
  return v;
}

class PellionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be in place before the first click, or the button would open a real chooser and wait
    // for a user.
    form.openDialog.pick = picker.Bind();
    // Collects error texts instead of showing a box, so a test can go on and compare them.
    form.showError = [this](const std::string& text) { alerts.push_back(text); };
    form.show();
    Fl::check();
  }

  // "開く", answering the dialog with `file`.
  void Open(const fs::path& file) {
    // The answer is queued before the click because the click itself runs the dialog and the
    // conversion. When Open returns the conversion has ended, so tests look at the memo and the
    // files straight away.
    picker.Answers.push_back(file.string());
    Click(form.openButton);
  }

  // Runs the command-line converter on the same input and returns the bytes it wrote. Its output
  // goes to a folder of its own, so it can't overwrite the window's file and make the comparison
  // meaningless.
  std::vector<unsigned char> CliOutput(const fs::path& input) {
    const fs::path out = dir / "cli";
    fs::create_directories(out);
    guitest::RunTool(ORV_PELLION_CLI, "-o " + Quote(out) + " " + Quote(input));
    // The output keeps the input's stem: for song.vgm this reads cli/song.s98.
    return guitest::ReadBytes(out / fs::path(input).replace_extension(".s98").filename());
  }

  // Declared first and so destroyed last, after the window that reads and writes files in it.
  guitest::ScratchDir dir;
  gui::PellionWindow form;
  guitest::ScriptedPicker picker;
  std::vector<std::string> alerts;
};

TEST_F(PellionWindow, ShowsTheMemoAndTheOpenButton) {
  EXPECT_STREQ(form.label(), "Pellion");
  EXPECT_EQ(form.w(), 294);
  EXPECT_EQ(form.h(), 114);
  // An assertion, not an expectation, because child(0) and child(1) are read next and must exist.
  ASSERT_GE(form.children(), 2);
  EXPECT_EQ(form.child(0), form.openButton);  // tab order 0
  EXPECT_EQ(form.child(1), form.memo);        // tab order 1
  EXPECT_STREQ(form.openButton->label(), "開く");
  // Position and size are compared as one list, so a failure prints all four numbers together.
  const int button[] = {form.openButton->x(), form.openButton->y(), form.openButton->w(), form.openButton->h()};
  const int memo[] = {form.memo->x(), form.memo->y(), form.memo->w(), form.memo->h()};
  EXPECT_EQ(std::vector<int>(button, button + 4), (std::vector<int>{192, 60, 73, 29}));
  EXPECT_EQ(std::vector<int>(memo, memo + 4), (std::vector<int>{9, 9, 176, 80}));
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{kFirstLine});
  EXPECT_TRUE(form.memo->readonly());
  EXPECT_TRUE(form.memo->wrap());
  // Only the first eight characters are compared: the caption, the tab and the opening brace that
  // appears when several patterns are joined.
  EXPECT_EQ(gui::OpenDialog::FltkFilter(form.openDialog.filter).substr(0, 8), "vgm\t*.{v");
}

TEST_F(PellionWindow, EveryControlUsesTheJapaneseFontAt12Pixels) {
  // The casts give both pointers one type, which the braced list needs for the loop to deduce it.
  for (Fl_Widget* w : {static_cast<Fl_Widget*>(form.openButton), static_cast<Fl_Widget*>(form.memo)}) {
    EXPECT_EQ(w->labelfont(), gui::kFont);
    EXPECT_EQ(w->labelsize(), 12);
  }
  EXPECT_EQ(form.memo->textfont(), gui::kFont);
  EXPECT_EQ(form.memo->textsize(), 12);
  // Adding 0.5 before the cut to int rounds to the nearest pixel, so a measured 11.6 counts as 12.
  EXPECT_EQ(int(guitest::TextWidth(gui::kFont, 12, "指") + 0.5), 12);
}

TEST_F(PellionWindow, CancellingTheDialogAppendsNothing) {
  Song().Save(dir / "song.vgm");
  // An empty optional stands for Cancel. The folder already holds a log that would convert, so the
  // later file list would reveal any conversion.
  picker.Answers.push_back(std::nullopt);
  Click(form.openButton);
  EXPECT_EQ(picker.Shown, 1);
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{kFirstLine});
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"song.vgm"});
}

struct FileCase {
  const char* name;
  VgmBuilder vgm;
  // An empty string still means a line: a plain success adds a blank one, while failures and
  // warnings add text after the file's name.
  const char* line;  // the line appended to the memo
  bool written;      // an .s98 file is written
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Joins the window fixture with the parameter interface, so each case gets a fresh window, folder
// and alert list.
class PellionFile : public PellionWindow, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PellionFile, AppendsTheMessageLineAndWritesWhatTheCliWrites) {
  const fs::path in = GetParam().vgm.Save(dir / "song.vgm");
  Open(in);
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, GetParam().line}));
  EXPECT_TRUE(alerts.empty());
  const fs::path out = dir / "song.s98";
  // Stops the test when a file is expected but absent, before its bytes are read and its first
  // four characters are taken.
  ASSERT_EQ(fs::exists(out), GetParam().written);
  if (GetParam().written) {
    const auto fromWindow = guitest::ReadBytes(out);
    // Checks the format by itself; equality with the command-line tool alone would also hold if
    // both wrote the same wrong signature.
    EXPECT_EQ(std::string(fromWindow.begin(), fromWindow.begin() + 4), "S983");
    EXPECT_EQ(fromWindow, CliOutput(in));
  }
}

VgmBuilder NotVgm() {
  VgmBuilder v = Song();
  v.Magic[3] = 'x';
  return v;
}

VgmBuilder UnknownCommand() {
  VgmBuilder v = Song();
  // Offset 6 is the boundary after two three-byte writes, so 0x90 is read as a command and not as
  // an operand. The failure thus comes after some data was accepted, and the case still expects no
  // .s98.
  v.Commands.insert(v.Commands.begin() + 6, 0x90);  // after two writes
  return v;
}

// The header declares 12 bytes more than the file holds: it converts, with a warning.
VgmBuilder CutOff() {
  VgmBuilder v = Song();
  v.CutOff = 12;
  return v;
}

// No write to any chip: only an SN76489 clock and a wait.
VgmBuilder Silent() {
  VgmBuilder v;
  // With no YM2612 clock and no write, the 0x62 wait and the 0x66 end are all that is left.
  v.Ym2612 = 0;
  v.Raw({0x62, 0x66});
  return v;
}

// Writes only to a HuC6280 (0xB9 aa dd), which S98 cannot carry.
VgmBuilder OnlyHuC6280() {
  VgmBuilder v = Silent();
  // Replaces Silent's commands with two HuC6280 writes, the "2 writes" of the expected line. The
  // 64-byte header has no clock field for this chip, so its name in the message has to come from
  // the commands.
  v.Commands = {0xB9, 0x00, 0x01, 0xB9, 0x04, 0x9F, 0x62, 0x66};
  return v;
}

// The song and one write to a K051649 (0xD2 pp aa dd) beside it.
VgmBuilder SongAndScc() {
  VgmBuilder v = Song();
  // The four-byte command goes in front, so the song's own commands stay intact and the file still
  // converts, with one write reported as left out.
  v.Commands.insert(v.Commands.begin(), {0xD2, 0x01, 0x00, 0x10});
  return v;
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters and digits. A warning goes with a written file, an error with none.
INSTANTIATE_TEST_SUITE_P(
    Files, PellionFile,
    ::testing::Values(FileCase{"Valid", Song(), "", true},
                      FileCase{"NoChipWrite", Silent(), "song.vgm: チップへの書き込みが見つかりません.", false},
                      FileCase{"OnlyUncarriedChips", OnlyHuC6280(),
                               "song.vgm: チップへの書き込みが見つかりません. (no convertible chip: "
                               "HuC6280 (2 writes))",
                               false},
                      FileCase{"UncarriedChipBeside", SongAndScc(),
                               "song.vgm: (warning: K051649: 1 write not converted)", true},
                      FileCase{"NotVgm", NotVgm(), "song.vgm: Vgm ファイルではありません.", false},
                      FileCase{"UnknownCommand", UnknownCommand(), "song.vgm: 未知のイベントが存在します.", false},
                      FileCase{"CutOff", CutOff(),
                               "song.vgm: (warning: the file ends 12 bytes before the end its "
                               "header declares)",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PellionWindow, YM2608OnlyLogConvertsAsWithAllChipsAndSaysSo) {
  // A 1.51 file with a 0x80-byte header: a YM2608 clock at 0x48 and one write to it.
  s98::Bytes vgm(0x80, 0);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) vgm[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
  };
  // Copies four characters and leaves out the literal's terminator, which would otherwise land in
  // the size field.
  std::copy_n("Vgm ", 4, vgm.begin());
  put(0x08, 0x151);
  put(0x34, 0x80 - 0x34);
  put(0x48, 7987200);
  // One YM2608 port 0 write (key on), a 735-sample wait and the end command.
  vgm.insert(vgm.end(), {0x56, 0x28, 0xF0, 0x62, 0x66});
  // Set after the commands are added because it depends on the final size: 128 + 5 - 4 = 129.
  put(0x04, std::uint32_t(vgm.size() - 4));
  const fs::path in = dir / "opna.vgm";
  // The temporary stream is destroyed at the end of this statement, which flushes the file before
  // Open reads it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(vgm.data()), std::streamsize(vgm.size()));
  Open(in);
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{kFirstLine, "opna.vgm: --all-chips と同じく YM2608 を変換しました."}));
  EXPECT_EQ(guitest::ReadBytes(dir / "opna.s98"), CliOutput(in));
}

TEST_F(PellionWindow, CompressedLogConvertsThroughTheDialog) {
  const fs::path plain = Song().Save(dir / "plain.vgm");
  // -c writes to standard output and so keeps plain.vgm for the comparison below; -n leaves the
  // name and time out of the gzip header.
  ASSERT_EQ(std::system(("gzip -n -c " + Quote(plain) + " > " + Quote(dir / "song.vgz")).c_str()), 0);
  Open(dir / "song.vgz");
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, ""}));
  // The reference comes from the uncompressed file under another name, so neither compression nor
  // the input's name may affect the S98 data.
  EXPECT_EQ(guitest::ReadBytes(dir / "song.s98"), CliOutput(plain));
}

TEST_F(PellionWindow, MemoKeepsEveryLineAcrossConversions) {
  const fs::path good = Song().Save(dir / "a.vgm");
  const fs::path bad = UnknownCommand().Save(dir / "b.vgm");
  Open(good);
  Open(bad);
  // The same log again after a failure: its line is blank as before, so nothing of the failed run
  // carries over.
  Open(good);
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, "", "b.vgm: 未知のイベントが存在します.", ""}));
}

TEST_F(PellionWindow, ErrorIsShownInABoxAndStaysInTheMemoAndTheWindowStaysUsable) {
  std::vector<std::string> memoDuringAlert;
  form.showError = [&](const std::string& text) {
    alerts.push_back(text);
    // Copies the memo at the moment the error is shown, which proves that the line is already
    // there while a real box would still be open.
    memoDuringAlert = form.memo->Lines();
  };
  Open(dir / "missing.vgm");
  ASSERT_EQ(alerts.size(), 1u);
  // The box names the file by its path; the memo line by its name, once.
  const std::string path = (dir / "missing.vgm").string();
  // rfind with position 0 can match only at the start, so this is a "begins with" test.
  ASSERT_EQ(alerts[0].rfind(path + ": ", 0), 0u) << alerts[0];
  // Built from the alert itself, skipping the path and the two characters ": ", so the test
  // doesn't fix the wording of the error.
  const std::string line = "missing.vgm: " + alerts[0].substr(path.size() + 2);
  EXPECT_EQ(memoDuringAlert, (std::vector<std::string>{kFirstLine, line}));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, line}));
  EXPECT_TRUE(dir.Files().empty());

  Open(Song().Save(dir / "song.vgm"));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, line, ""}));
  EXPECT_TRUE(fs::exists(dir / "song.s98"));
  EXPECT_EQ(alerts.size(), 1u);
}

// A YM2203 log (VGM 1.51, clock at 0x44) whose header declares 12 bytes more than the file holds.
s98::Bytes TruncatedYm2203() {
  s98::Bytes vgm(0x80, 0);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) vgm[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
  };
  std::copy_n("Vgm ", 4, vgm.begin());
  put(0x08, 0x151);
  put(0x34, 0x80 - 0x34);
  put(0x44, 3993600);
  // Frequency, key on, wait and key off for a YM2203 (0x55, register, value), 14 bytes with the
  // end command.
  vgm.insert(vgm.end(), {0x55, 0xA4, 0x22, 0x55, 0xA0, 0x69, 0x55, 0x28, 0xF0, 0x62, 0x55, 0x28, 0x00, 0x66});
  // The file is 142 bytes long. The field holds 142 - 4 + 12 = 150, which puts the declared end at
  // 154, 12 bytes too far.
  put(0x04, std::uint32_t(vgm.size() - 4 + 12));
  return vgm;
}

TEST_F(PellionWindow, FileConvertedAsWithAllChipsKeepsItsWarningsInTheMemoLine) {
  const s98::Bytes vgm = TruncatedYm2203();
  const fs::path in = dir / "opn.vgm";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(vgm.data()), std::streamsize(vgm.size()));
  Open(in);
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{kFirstLine,
                                      "opn.vgm: --all-chips と同じく YM2203 を変換しました. (warning: the file "
                                      "ends 12 bytes before the end its header declares)"}));
  EXPECT_EQ(guitest::ReadBytes(dir / "opn.s98"), CliOutput(in));
  // The CLI prints the same warning for the file.
  const std::string printed = (dir / "cli.txt").string();
  // A second run, this time to catch what the tool prints. 2>&1 comes after the redirection to the
  // file, so both output streams land there and the warning is found on either.
  std::system(
      ("'" ORV_PELLION_CLI "' -o " + Quote(dir / "cli") + " " + Quote(in) + " > " + Quote(printed) + " 2>&1").c_str());
  std::ifstream f(printed);
  const std::string cli((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(cli.find("(warning: the file ends 12 bytes before the end its header declares)"), std::string::npos) << cli;
  EXPECT_TRUE(alerts.empty());
}

// ---- files dropped onto the window

TEST_F(PellionWindow, DroppedLogsConvertInTurnEachAddingItsLine) {
  const fs::path plain = Song().Save(dir / "a song.vgm");
  ASSERT_EQ(std::system(("gzip -n -c " + Quote(plain) + " > " + Quote(dir / "曲.vgz")).c_str()), 0);
  const fs::path bad = UnknownCommand().Save(dir / "bad.vgm");
  // Dropped onto the memo: its URIs must not end up in it.
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({plain, bad, dir / "曲.vgz"})));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, "", "bad.vgm: 未知のイベントが存在します.", ""}));
  EXPECT_EQ(picker.Shown, 0);
  EXPECT_EQ(guitest::ReadBytes(dir / "a song.s98"), CliOutput(plain));
  EXPECT_EQ(guitest::ReadBytes(dir / "曲.s98"), CliOutput(plain));
  EXPECT_FALSE(fs::exists(dir / "bad.s98"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PellionWindow, DroppedFilesOfOtherKindsAddTheRefusalLineAndWriteNothing) {
  const fs::path text = dir / "song.txt";
  Song().Save(text);  // a VGM log in all but its name
  ASSERT_TRUE(guitest::Drop(&form, guitest::UriList({text})));
  ASSERT_TRUE(guitest::Drop(form.openButton, guitest::UriList({text})));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, "song.txt: Vgm ファイルではありません.",
                                                          "song.txt: Vgm ファイルではありません."}));
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"song.txt"});
}

TEST_F(PellionWindow, DroppedFileThatFailsShowsTheErrorAndTheRestStillConvert) {
  const fs::path good = Song().Save(dir / "song.vgm");
  // The missing file comes first, so the good one converts only if the failure doesn't end the
  // whole drop.
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({dir / "gone.vgm", good})));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("gone.vgm"), std::string::npos) << alerts[0];
  const std::string path = (dir / "gone.vgm").string() + ": ";
  ASSERT_EQ(alerts[0].rfind(path, 0), 0u) << alerts[0];
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{kFirstLine, "gone.vgm: " + alerts[0].substr(path.size()), ""}));
  EXPECT_TRUE(fs::exists(dir / "song.s98"));
}

TEST_F(PellionWindow, DroppedFolderConvertsItsTreesLogsAsTheCliDoes) {
  const fs::path folder = dir / "logs";
  fs::create_directories(folder / "deeper");
  const fs::path plain = Song().Save(folder / "b.vgm");
  ASSERT_EQ(std::system(("gzip -n -c " + Quote(plain) + " > " + Quote(folder / "deeper" / "a.vgz")).c_str()), 0);
  UnknownCommand().Save(folder / "c.vgm");
  Song().Save(folder / "song.txt");  // not searched for
  // Dropped with a file beside it: the folder's files take its place in the order.
  const fs::path single = Song().Save(dir / "z.vgm");
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({folder, single})));
  // The order is by path: b.vgm, c.vgm, deeper/a.vgz, then z.vgm. Sorting by bare file name would
  // put a.vgz first and move the error from second to third place.
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{kFirstLine, "", "c.vgm: 未知のイベントが存在します.", "", ""}));
  EXPECT_EQ(guitest::ReadBytes(folder / "b.s98"), CliOutput(plain));
  EXPECT_EQ(guitest::ReadBytes(folder / "deeper" / "a.s98"), CliOutput(plain));
  EXPECT_TRUE(fs::exists(dir / "z.s98"));
  EXPECT_FALSE(fs::exists(folder / "c.s98"));
  EXPECT_FALSE(fs::exists(folder / "song.s98"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PellionWindow, FileDroppedOnAnyPartConvertsEvenWhenTheWindowIsEnlarged) {
  const fs::path in = Song().Save(dir / "song.vgm");
  const auto expected = CliOutput(in);
  form.size(400, 300);  // the corner that takes the growth now covers the bottom right
  Fl::check();
  int targets = 0;
  guitest::ForEachWidget(&form, [&](Fl_Widget* w) {
    SCOPED_TRACE(targets);
    // Removed before each drop, so a file left by the previous widget can't satisfy the
    // comparison.
    fs::remove(dir / "song.s98");
    // A failed assertion leaves only this lambda, not the test; the widget then goes uncounted and
    // the total below is wrong too.
    ASSERT_TRUE(guitest::Drop(w, guitest::UriList({in})));
    EXPECT_EQ(guitest::ReadBytes(dir / "song.s98"), expected);
    ++targets;
  });
  EXPECT_EQ(targets, 4);  // the form, "開く", the memo and the corner
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, "", "", "", ""}));
  EXPECT_EQ(picker.Shown, 0);
}

// ---- the window stays live during a conversion

TEST_F(PellionWindow, OpenAndDropDuringAConversionWaitTheirTurnAndTheMemoSaysSo) {
  const fs::path first = Song().Save(dir / "first.vgm");
  const fs::path second = Song().Save(dir / "second.vgm");
  const fs::path third = UnknownCommand().Save(dir / "third.vgm");
  int pumped = 0;
  int shownDuringRun = -1;
  std::vector<std::vector<std::string>> memos;  // the memo at each pump call, when it changed
  // Stands in for the window's own pump, which a conversion calls as it works. This is how the
  // test acts in the middle of a run.
  form.pump = [&] {
    // The count is never reset between conversions, so the click and the drop happen once, during
    // the first one.
    if (++pumped == 3) {
      picker.Answers.push_back(second.string());
      Click(form.openButton);
      EXPECT_TRUE(guitest::Drop(form.memo, guitest::UriList({third})));
      // Still 1, from Open(first): the click made here has to wait and must not open its chooser
      // inside the running conversion.
      shownDuringRun = picker.Shown;
    }
    // Keeping only changed states makes the list a sequence of stages that doesn't depend on how
    // many pump calls a conversion makes.
    if (memos.empty() || memos.back() != form.memo->Lines()) memos.push_back(form.memo->Lines());
    Fl::check();
  };
  Open(first);
  EXPECT_EQ(shownDuringRun, 1);
  EXPECT_EQ(picker.Shown, 2);
  // The click's line goes when its chooser opens; the dropped file's line becomes its outcome.
  EXPECT_EQ(memos, (std::vector<std::vector<std::string>>{
                       {kFirstLine},
                       {kFirstLine, "開く: 待機中...", "third.vgm: 待機中..."},
                       {kFirstLine, "", "third.vgm: 待機中..."},
                       {kFirstLine, "", "", "third.vgm: 待機中..."},
                   }));
  // The third file's outcome replaces its waiting line after the last pump call, so it appears
  // here and not in the recorded stages.
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{kFirstLine, "", "", "third.vgm: 未知のイベントが存在します."}));
  EXPECT_EQ(guitest::ReadBytes(dir / "first.s98"), CliOutput(first));
  EXPECT_EQ(guitest::ReadBytes(dir / "second.s98"), CliOutput(second));
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PellionWindow, ClosingDuringAConversionStopsItAndWhatWaitsNeverRuns) {
  const fs::path first = Song().Save(dir / "first.vgm");
  const fs::path second = Song().Save(dir / "second.vgm");
  // A pump that looks for messages at every call, as the window's own does every 10 ms.
  int pumped = 0;
  form.pump = [&] {
    ++pumped;
    if (pumped == 3) {
      // This answer is ready but must stay unused; a chooser opened for the waiting click would
      // raise picker.Shown to 2.
      picker.Answers.push_back(second.string());
      Click(form.openButton);  // waits for the conversion: no dialog yet
      EXPECT_TRUE(guitest::Drop(form.memo, guitest::UriList({second})));
      EXPECT_TRUE(form.Converting());
    }
    if (pumped == 6) Fl::handle(FL_CLOSE, &form);  // the window manager's close button
    Fl::check();
    // The exception unwinds the conversion from inside its pump call. The window has to take it as
    // a stop and not as an error, so alerts stays empty.
    if (form.Closed()) throw gui::Cancelled();
  };
  Open(first);
  EXPECT_EQ(picker.Shown, 1);
  EXPECT_EQ(pumped, 6);  // stopped at the first pump call after the close
  EXPECT_FALSE(form.shown());
  EXPECT_FALSE(form.Converting());
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(form.Waiting(), 0u);
  // Neither log has an .s98 beside it: the stopped conversion leaves no partial output.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"first.vgm", "second.vgm"}));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{kFirstLine, "開く: 待機中...", "second.vgm: 待機中..."}));
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
