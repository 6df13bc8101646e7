// The window layer: filters, dialog, memo lines, event firing,
// placement, error display, the font and the group box frame.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "GuiTest.hpp"

#include <FL/Fl_File_Chooser.H>

namespace {

using guitest::Click;

// ---- open-file dialog

struct FilterCase {
  const char* filter;
  const char* fltk;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.filter; }

class DialogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DialogFilter, BecomesTheNativeChooserFilter) {
  EXPECT_EQ(gui::OpenDialog::FltkFilter(GetParam().filter), GetParam().fltk);
}

INSTANTIATE_TEST_SUITE_P(Filters, DialogFilter,
                         ::testing::Values(FilterCase{"S98ファイル|*.s98", "S98ファイル\t*.s98"},
                                           FilterCase{"vgm|*.vgm;*.vgz", "vgm\t*.{vgm,vgz}"},
                                           FilterCase{"a|*.x|b|*.y", "a\t*.x\nb\t*.y"},
                                           FilterCase{"all|*", "all\t*"}));

TEST(OpenDialog, ExecuteTakesTheChosenFileAndKeepsTheOldOneOnCancel) {
  gui::OpenDialog dialog;
  guitest::ScriptedPicker picker;
  dialog.pick = picker.Bind();
  picker.Answers = {std::string("/music/a.s98"), std::nullopt, std::string()};

  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.fileName, "/music/a.s98");
  EXPECT_FALSE(dialog.Execute());  // Cancel
  EXPECT_EQ(dialog.fileName, "/music/a.s98");
  EXPECT_FALSE(dialog.Execute());  // an empty answer is no choice either
  EXPECT_EQ(picker.Shown, 3);
}

// ---- a form with one control of each kind

struct SampleForm : gui::Form {
  SampleForm() : gui::Form(300, 200, "Sample", {"sample", "Sample", nullptr, 0}) {
    group = gui::Place<gui::GroupBox>(*this, 10, 10, 160, 100, "Options");
    box = gui::Place<gui::CheckBox>(*group, 9, 19, 132, 20, "Box");
    bar = gui::Place<gui::ScrollBar>(*group, 9, 47, 142, 20);
    bar->SetRange(32, 1024);
    bar->value(192);
    button = gui::Place<gui::Button>(*this, 200, 150, 78, 29, "Go");
    memo = gui::Place<gui::Memo>(*this, 180, 10, 110, 80);
  }
  gui::GroupBox* group;
  gui::CheckBox* box;
  gui::ScrollBar* bar;
  gui::Button* button;
  gui::Memo* memo;
};

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    form.showError = [this](const std::string& text) { alerts.push_back(text); };
  }
  SampleForm form;
  std::vector<std::string> alerts;
};

TEST_F(Layer, ChildrenOfAGroupBoxArePlacedRelativeToIt) {
  EXPECT_EQ(form.box->parent(), form.group);
  EXPECT_EQ(form.box->x(), 19);
  EXPECT_EQ(form.box->y(), 29);
  EXPECT_EQ(form.button->parent(), &form);
  EXPECT_EQ(form.button->x(), 200);
  EXPECT_EQ(form.button->y(), 150);
}

TEST_F(Layer, ExceptionsLeavingAHandlerGoToTheErrorDisplay) {
  int runs = 0;
  form.button->onClick = [&] {
    ++runs;
    if (runs == 1) throw std::runtime_error("a.s98: cannot open");
    if (runs == 2) throw 42;
  };
  Click(form.button);
  Click(form.button);
  Click(form.button);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(alerts, (std::vector<std::string>{"a.s98: cannot open", "不明なエラー"}));
}

TEST_F(Layer, CheckBoxFiresOnClickWhenItsStateChanges) {
  int clicks = 0;
  form.box->onClick = [&] { ++clicks; };
  Click(form.box);
  EXPECT_TRUE(form.box->Checked());
  form.box->SetChecked(true);  // no change
  form.box->SetChecked(false);
  EXPECT_FALSE(form.box->Checked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(Layer, ScrollBarClampsAndFiresOnChangeOnlyOnAChange) {
  std::vector<int> seen;
  form.bar->onChange = [&] { seen.push_back(form.bar->Position()); };
  form.bar->SetPosition(192);   // unchanged
  form.bar->SetPosition(5000);  // clamped
  form.bar->SetPosition(1024);  // unchanged after clamping
  form.bar->SetPosition(-7);
  guitest::Key(form.bar, FL_Left);  // already at the minimum
  guitest::Key(form.bar, FL_Right);
  EXPECT_EQ(seen, (std::vector<int>{1024, 32, 33}));
}

TEST_F(Layer, MemoLinesAreAddedAfterTheLastOne) {
  form.memo->SetText("ファイルを選択して下さい。");
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{"ファイルを選択して下さい。"});
  form.memo->AddLine("");
  form.memo->AddLine("未知のイベントが存在します.");
  EXPECT_EQ(form.memo->Lines(),
            (std::vector<std::string>{"ファイルを選択して下さい。", "", "未知のイベントが存在します."}));
  EXPECT_EQ(form.memo->Text(), "ファイルを選択して下さい。\n\n未知のイベントが存在します.\n");

  form.memo->SetText("");
  form.memo->AddLine("");
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{""});
}

// ---- the message pump a conversion calls before every command

TEST(MessagePump, ProcessesMessagesOnItsFirstCallThenAfterEnoughCallsAndTime) {
  int checks = 0;
  const auto count = [](void* n) { ++*static_cast<int*>(n); };
  Fl::add_check(count, &checks);
  const std::function<void()> pump = gui::ThrottledMessagePump();
  pump();
  EXPECT_EQ(checks, 1);
  for (int k = 1; k < gui::kPumpClockEvery; ++k) pump();  // not even the clock is read
  EXPECT_EQ(checks, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pump();  // the next call reads the clock: more than 10 ms have passed
  EXPECT_EQ(checks, 2);
  for (int k = 0; k < 3 * gui::kPumpClockEvery; ++k) pump();
  EXPECT_LE(checks, 5);
  Fl::remove_check(count, &checks);
}

// ---- drops

struct DropCase {
  const char* name;
  const char* text;
  std::vector<std::string> files;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedText : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedText, GivesTheLocalFilesInOrder) { EXPECT_EQ(gui::DroppedFiles(GetParam().text), GetParam().files); }

INSTANTIATE_TEST_SUITE_P(
    Lists, DroppedText,
    ::testing::Values(
        DropCase{"TwoUrisCrLf", "file:///music/a.s98\r\nfile:///music/b.s98\r\n", {"/music/a.s98", "/music/b.s98"}},
        DropCase{"EscapesDecoded", "file:///m/a%20b%25.s98\n", {"/m/a b%.s98"}},
        DropCase{"Utf8Escapes", "file:///m/%E6%9B%B2.vgz", {"/m/曲.vgz"}},
        DropCase{"LocalhostAndPlainPath", "file://localhost/m/a.s98\n/m/b.s98\n", {"/m/a.s98", "/m/b.s98"}},
        DropCase{"CommentsRemoteAndTextSkipped", "# from a file manager\r\nhttp://x/a.s98\r\nfile://host/a.s98\r\n500\r\n", {}},
        DropCase{"BrokenEscapeKept", "file:///m/a%2", {"/m/a%2"}},
        DropCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extension, MatchesTheEndInAnyLetterCase) {
  EXPECT_TRUE(gui::HasExtension("/m/a.s98", {".s98"}));
  EXPECT_TRUE(gui::HasExtension("/m/A.S98", {".s98"}));
  EXPECT_TRUE(gui::HasExtension("/m/a.b.vgz", {".vgm", ".vgz"}));
  EXPECT_FALSE(gui::HasExtension("/m/a.s98.txt", {".s98"}));
  EXPECT_FALSE(gui::HasExtension(".s98", {".s98"}));  // a name of its own is needed
  EXPECT_FALSE(gui::HasExtension("/m/as98", {".s98"}));
}

TEST_F(Layer, DropWithoutAHandlerIsRefusedAndNeverPastedIntoAControl) {
  form.show();
  form.memo->SetText("kept");
  EXPECT_FALSE(guitest::Drop(form.memo, "file:///m/a.s98\r\n"));
  EXPECT_EQ(form.memo->Text(), "kept");

  std::vector<std::vector<std::string>> drops;
  form.onDropFiles = [&](const std::vector<std::string>& files) { drops.push_back(files); };
  EXPECT_TRUE(guitest::Drop(form.memo, "file:///m/a.s98\r\n"));
  EXPECT_TRUE(guitest::Drop(form.button, "plain text"));  // no file: nothing to hand over
  EXPECT_EQ(form.memo->Text(), "kept");
  EXPECT_EQ(drops, std::vector<std::vector<std::string>>{{"/m/a.s98"}});
}

TEST_F(Layer, DroppedFilesArriveFromTheEventLoopOnceTheDropHasEnded) {
  form.show();
  std::vector<std::vector<std::string>> drops;
  form.onDropFiles = [&](const std::vector<std::string>& files) { drops.push_back(files); };
  EXPECT_TRUE(guitest::Drop(form.memo, "file:///m/a.s98\r\n", false));
  EXPECT_TRUE(guitest::Drop(form.memo, "file:///m/b.s98\r\n", false));
  EXPECT_TRUE(drops.empty());  // the drag source is not held while they convert
  Fl::check();
  EXPECT_EQ(drops, (std::vector<std::vector<std::string>>{{"/m/a.s98", "/m/b.s98"}}));
}

TEST_F(Layer, ErrorInADropHandlerGoesToTheErrorDisplay) {
  form.show();
  form.onDropFiles = [](const std::vector<std::string>& files) { throw std::runtime_error(files[0] + ": cannot open"); };
  EXPECT_TRUE(guitest::Drop(&form, "file:///m/a.s98"));
  EXPECT_EQ(alerts, std::vector<std::string>{"/m/a.s98: cannot open"});
}

// ---- desktop behaviour: Escape, the close button, message boxes, the chooser

TEST_F(Layer, EscapeLeavesTheFormOpenAndTheCloseButtonClosesIt) {
  form.show();
  Fl::check();
  guitest::PressEscape(form.memo);
  guitest::PressEscape(form.button);
  Fl::check();
  EXPECT_TRUE(form.shown());
  Fl::handle(FL_CLOSE, &form);  // what the window manager's close button sends
  EXPECT_FALSE(form.shown());
}

TEST(MessageBox, DefaultErrorDisplayIsTitledWithTheProgramName) {
  SampleForm form;
  form.show();
  form.button->onClick = [] { throw std::runtime_error("a.s98: cannot open"); };
  guitest::ModalWindowCatcher catcher;
  catcher.Arm();
  Click(form.button);
  EXPECT_EQ(catcher.title, "Sample");
}

// stderr collected into a file while an action runs.
std::string StderrOf(const std::function<void()>& action) {
  std::fflush(stderr);
  FILE* sink = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  action();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(sink);
  std::string text;
  for (int c; (c = std::fgetc(sink)) != EOF;) text += char(c);
  std::fclose(sink);
  return text;
}

TEST(OpenDialog, ChooserIsFltksOwnAndPrintsNothing) {
  SampleForm form;
  form.show();
  gui::OpenDialog dialog;
  dialog.filter = "S98ファイル|*.s98";
  guitest::ModalWindowCatcher catcher;
  std::optional<std::string> chosen = std::string("unset");
  const std::string printed = StderrOf([&] {
    catcher.Arm();
    chosen = gui::OpenDialog::NativePicker(dialog);
  });
  EXPECT_TRUE(catcher.isFltkWindow);
  EXPECT_EQ(catcher.title, "開く");
  EXPECT_EQ(chosen, std::nullopt);  // closed: no choice
  EXPECT_EQ(printed, "");
  // Its text, the Japanese filter name included, is drawn in the Gothic font.
  EXPECT_STREQ(Fl::get_font(FL_HELVETICA), gui::kFontName);
  EXPECT_STREQ(Fl_File_Chooser::filename_label, "ファイル名:");
}

// ---- font and drawing

TEST(Font, JapaneseGothicDrawsAFullWidthCharacterIn12Pixels) {
  gui::UseJapaneseFont();
  EXPECT_EQ(int(guitest::TextWidth(gui::kFont, gui::kFontSize, "指") + 0.5), 12);
  EXPECT_EQ(int(guitest::TextWidth(gui::kFont, gui::kFontSize, "S98ファイル") + 0.5) > 5 * 12, true);
}

// The caption interrupts the engraved frame line, which runs half a text height below the top.
TEST_F(Layer, GroupBoxDrawsItsCaptionOnTheFrameLine) {
  const int gw = form.group->w(), rows = 20;
  const std::vector<unsigned char> pixels = guitest::DrawToPixels(*form.group);
  ASSERT_EQ(pixels.size(), std::size_t(3 * gw * form.group->h()));
  const auto dark = [&](int x, int y) {
    const unsigned char* p = &pixels[3 * (y * gw + x)];
    return p[0] + p[1] + p[2] < 3 * 160;
  };
  const int lineY = guitest::TextHeight(gui::kFont, gui::kFontSize) / 2;
  const int captionEnd = 8 + int(guitest::TextWidth(gui::kFont, gui::kFontSize, "Options"));
  int frameRow = -1;  // first row with a dark line right of the caption
  for (int y = 0; y < rows && frameRow < 0; ++y)
    if (dark(captionEnd + 10, y) && dark(gw - 10, y)) frameRow = y;
  EXPECT_EQ(frameRow, lineY);
  EXPECT_TRUE(dark(3, lineY));  // the line also runs left of the caption
  int captionInk = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < captionEnd; ++x) captionInk += dark(x, y);
  EXPECT_GT(captionInk, 20);
  int lineUnderCaption = 0;
  for (int x = 8; x < captionEnd; ++x) lineUnderCaption += dark(x, lineY);
  EXPECT_LT(lineUnderCaption, captionEnd - 8);  // interrupted by the caption
}

}  // namespace
