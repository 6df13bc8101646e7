// The window layer: filters, dialog, memo lines, event firing,
// placement, error display, the font and the group box frame.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "GuiTest.hpp"

#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/fl_draw.H>

namespace {

using guitest::Click;
namespace fs = std::filesystem;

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
                                           FilterCase{"a|*.x|b|*.y", "a\t*.x\nb\t*.y"}, FilterCase{"all|*", "all\t*"}));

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
    display = gui::Place<gui::DisplayBox>(*this, 10, 150, 58, 22);
    display->SetText("192");
  }
  gui::GroupBox* group;
  gui::CheckBox* box;
  gui::ScrollBar* bar;
  gui::Button* button;
  gui::Memo* memo;
  gui::DisplayBox* display;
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

  form.memo->SetLastLine("a.s98: Please Wait...");
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{"a.s98: Please Wait..."});
  form.memo->AddLine("b.s98: Please Wait...");
  form.memo->SetLastLine("b.s98: [Done]");
  EXPECT_EQ(form.memo->Text(), "a.s98: Please Wait...\nb.s98: [Done]\n");
}

// A line changed in place: the text around it stays byte for byte.
struct MemoEdit {
  const char* before;
  const char* what;  // "replace FROM>TO", "remove LINE", "above LINE>ENDING"
  const char* after;
  bool found;
};

class MemoEdits : public ::testing::TestWithParam<MemoEdit> {};

TEST_P(MemoEdits, ChangeTheFirstMatchingLineOnly) {
  SampleForm form;
  form.memo->SetText(GetParam().before);
  const std::string what = GetParam().what;
  const std::size_t space = what.find(' '), arrow = what.find('>');
  const std::string verb = what.substr(0, space);
  const std::string first = what.substr(space + 1, arrow == std::string::npos ? std::string::npos : arrow - space - 1);
  const std::string second = arrow == std::string::npos ? "" : what.substr(arrow + 1);
  bool found = true;
  if (verb == "replace") found = form.memo->ReplaceLine(first, second);
  if (verb == "remove") found = form.memo->RemoveLine(first);
  if (verb == "above") form.memo->AddLineAbove(first, second);
  EXPECT_EQ(form.memo->Text(), GetParam().after);
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoEdits,
    ::testing::Values(
        // A text without a final line break (orvelant's "Please Wait...") keeps none.
        MemoEdit{"Please Wait...", "replace Please Wait...>[Done]", "[Done]", true},
        MemoEdit{"Please Wait...\nb: Waiting...\n", "replace Please Wait...>[Done]", "[Done]\nb: Waiting...\n", true},
        // The first of two equal lines; a line that only starts with the text is not it.
        MemoEdit{"a: Waiting...x\na: Waiting...\na: Waiting...\n", "replace a: Waiting...>a: [Done]",
                 "a: Waiting...x\na: [Done]\na: Waiting...\n", true},
        MemoEdit{"a\nb\n", "replace c>d", "a\nb\n", false},
        MemoEdit{"a\n\nb\n", "replace >x", "a\nx\nb\n", true},  // an empty line
        MemoEdit{"a\nSelect: Waiting...\nb\n", "remove Select: Waiting...", "a\nb\n", true},
        MemoEdit{"a\nlast", "remove last", "a\n", true}, MemoEdit{"a\n", "remove b", "a\n", false},
        // Above the first waiting line; at the end when nothing waits.
        MemoEdit{"x\nb: 待機中...\nc: 待機中...\n", "above :) ok>待機中...", "x\n:) ok\nb: 待機中...\nc: 待機中...\n",
                 true},
        MemoEdit{"x\n", "above y>待機中...", "x\ny\n", true}));

TEST_F(Layer, JobsRunInTurnAndThoseQueuedWhenTheWindowClosesNeverRun) {
  form.show();
  Fl::check();
  std::vector<std::string> ran;
  form.RunInTurn([&] {
    ran.push_back("first");
    EXPECT_TRUE(form.Busy());
    // Clicks and drops while the first runs: queued, in the order they came.
    form.RunInTurn([&] { ran.push_back("second"); });
    form.RunInTurn([&] {
      ran.push_back("third");
      throw std::runtime_error("third failed");  // its error is shown; the next still runs
    });
    form.RunInTurn([&] { ran.push_back("fourth"); });
    EXPECT_EQ(form.Waiting(), 3u);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(alerts, std::vector<std::string>{"third failed"});
  EXPECT_FALSE(form.Busy());

  ran.clear();
  form.RunInTurn([&] {
    form.RunInTurn([&] { ran.push_back("never"); });
    Fl::handle(FL_CLOSE, &form);  // the window manager's close button
  });
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(form.Waiting(), 0u);
}

// Every character 10 units wide: lines of at most 5 characters in 50 units.
struct Wrap {
  const char* text;
  const char* wrapped;
};

class WrapTexts : public ::testing::TestWithParam<Wrap> {};

TEST_P(WrapTexts, BreakAtASpaceOrBetweenAnyTwoCharacters) {
  const auto widthOf = [](const std::string& s) {
    double w = 0;
    for (unsigned char c : s) w += (c & 0xC0) == 0x80 ? 0 : 10;  // one per UTF-8 character
    return w;
  };
  EXPECT_EQ(gui::WrapText(GetParam().text, 50, widthOf), GetParam().wrapped);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapTexts,
                         ::testing::Values(Wrap{"abc de", "abc\nde"},                 // at the space, which goes
                                           Wrap{"abcde fg", "abcde\nfg"},             // a space right at the edge
                                           Wrap{"abcdefghijkl", "abcde\nfghij\nkl"},  // a long name: anywhere
                                           Wrap{"ファイルを選択して下さい。", "ファイルを\n選択して下\nさい。"},
                                           Wrap{"a.s9: 指定のファイル", "a.s9:\n指定のファ\nイル"},
                                           Wrap{"ab\ncd\n", "ab\ncd\n"},  // its own breaks stay
                                           Wrap{"", ""}));

TEST_F(Layer, MemoWrapsJapaneseAndLongNamesToItsWidthAndKeepsItsText) {
  form.show();
  Fl::check();
  const std::string line = "とても長い名前のファイルを変換しました.";
  const std::string name = "a_very_long_file_name_without_any_space_in_it.s98: [Done]";
  form.memo->AddLine(line);
  form.memo->AddLine(name);
  EXPECT_EQ(form.memo->Text(), line + "\n" + name + "\n");  // what it was given
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{line, name}));
  // What the box shows: lines that each fit its width, together the same characters.
  const std::string shown = form.memo->value();
  fl_font(form.memo->textfont(), form.memo->textsize());
  const double room = form.memo->w() - Fl::box_dw(form.memo->box());
  std::string joined;
  int rows = 0;
  for (std::size_t start = 0; start < shown.size(); ++rows) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    const std::string row = shown.substr(start, end - start);
    EXPECT_LE(fl_width(row.c_str(), int(row.size())), room) << row;
    joined += row;
    start = end + 1;
  }
  EXPECT_GE(rows, 4);  // a 110-pixel memo: each of the two lines takes two rows at least
  EXPECT_EQ(joined, line + name);
}

TEST_F(Layer, MemoCaretMovesWithUpDownHomeEndAndPageKeys) {
  form.show();
  Fl::check();
  for (const char* line : {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"}) form.memo->AddLine(line);
  // "lN\n" takes 3 bytes: line N starts at 3N; after AddLine the caret is at the end, 30.
  const int rows = form.memo->h() / (form.memo->textsize() + 2);  // an 80-pixel memo: 5 rows of 14 pixels
  ASSERT_EQ(rows, 5);
  struct Step {
    int key;
    int at;
  };
  // Up and Down keep the column where the line has it; Page keys go 5 lines, stopping at the
  // first line and at the empty line after the last line break.
  for (const Step& s :
       {Step{FL_Up, 27}, Step{FL_Up, 24}, Step{FL_Home, 24}, Step{FL_End, 26}, Step{FL_Down, 29}, Step{FL_Page_Up, 14},
        Step{FL_Page_Up, 2}, Step{FL_Up, 2}, Step{FL_Home, 0}, Step{FL_Page_Down, 15}, Step{FL_End, 17},
        Step{FL_Down, 20}, Step{FL_Page_Down, 30}, Step{FL_Down, 30}}) {
    guitest::Key(form.memo, s.key);
    EXPECT_EQ(form.memo->position(), s.at) << "key " << s.key;
  }
  EXPECT_EQ(form.memo->Lines().size(), 10u);  // the keys change no text
}

TEST_F(Layer, MemoIsReadOnlyAndWrapsLongLines) {
  form.show();
  form.memo->SetText("kept");
  EXPECT_TRUE(form.memo->readonly());
  EXPECT_TRUE(form.memo->wrap());
  guitest::Type(form.memo, "typed");
  guitest::Key(form.memo, FL_BackSpace);
  static char pasted[] = "file:///m/a.s98";
  Fl::e_text = pasted;
  Fl::e_length = int(sizeof pasted - 1);
  form.memo->handle(FL_PASTE);  // a middle-click paste: no drop, no text
  EXPECT_EQ(form.memo->Text(), "kept");
}

// ---- the keyboard and the mouse wheel

TEST_F(Layer, TabReachesTheScrollBarWhoseArrowsAndWheelMoveIt) {
  form.show();
  Fl::check();
  std::vector<int> seen;
  form.bar->onChange = [&] { seen.push_back(form.bar->Position()); };
  Fl::focus(form.box);
  guitest::Key(form.box, FL_Tab);
  ASSERT_EQ(Fl::focus(), form.bar);
  Fl::e_keysym = FL_Right;
  Fl::handle(FL_KEYBOARD, &form);  // to the widget with the focus
  Fl::e_keysym = FL_Left;
  Fl::handle(FL_KEYBOARD, &form);
  Fl::handle(FL_KEYBOARD, &form);
  // The wheel over the bar: one notch down, then two up.
  Fl::e_x = form.bar->x() + form.bar->w() / 2;
  Fl::e_y = form.bar->y() + form.bar->h() / 2;
  for (const int dy : {1, -1, -1}) {
    Fl::e_dx = 0;
    Fl::e_dy = dy;
    Fl::handle(FL_MOUSEWHEEL, &form);
  }
  EXPECT_EQ(seen, (std::vector<int>{193, 192, 191, 192, 191, 190}));
}

TEST_F(Layer, EnterOrSpaceOnTheFocusedButtonPressesIt) {
  form.show();
  Fl::check();
  int clicks = 0;
  form.button->onClick = [&] { ++clicks; };
  guitest::Key(form.button, FL_Enter, "\r");
  guitest::Key(form.button, FL_KP_Enter, "\r");
  guitest::Key(form.button, ' ', " ");
  EXPECT_EQ(clicks, 3);
  guitest::Key(form.box, FL_Enter, "\r");  // the focus elsewhere
  EXPECT_EQ(clicks, 3);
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

TEST(MessagePump, OfAFormThrowsCancelledOnceTheWindowIsClosed) {
  SampleForm form;
  form.show();
  const std::function<void()> pump = form.MessagePump();
  EXPECT_NO_THROW(pump());
  EXPECT_FALSE(form.Closed());
  Fl::handle(FL_CLOSE, &form);  // the window manager's close button
  EXPECT_TRUE(form.Closed());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int calls = 0;
  try {
    for (; calls <= gui::kPumpClockEvery; ++calls) pump();
  } catch (const gui::Cancelled&) {
  }
  EXPECT_EQ(calls, gui::kPumpClockEvery - 1);  // on the first call that looks for messages again
}

struct OutcomeCase {
  const char* text;
  std::vector<std::string> notes;
  const char* shown;
};

TEST(OutcomeText, IsTheTextFollowedByEachNote) {
  const OutcomeCase cases[] = {
      {"[Done]", {}, "[Done]"},
      {"[Done]", {"warning: a", "warning: b"}, "[Done] (warning: a) (warning: b)"},
      {"", {"warning: the file ends 4 bytes early"}, "(warning: the file ends 4 bytes early)"},
      {"", {}, ""},
  };
  for (const OutcomeCase& c : cases) {
    const base::Outcome outcome{base::Outcome::Converted, c.text, {}, c.notes};
    EXPECT_EQ(gui::OutcomeText(outcome), c.shown);
  }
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
        DropCase{"CommentsRemoteAndTextSkipped",
                 "# from a file manager\r\nhttp://x/a.s98\r\nfile://host/a.s98\r\n500\r\n",
                 {}},
        DropCase{"BrokenEscapeKept", "file:///m/a%2", {"/m/a%2"}}, DropCase{"Empty", "", {}}),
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

TEST_F(Layer, FilesDroppedOnEveryControlGoToTheFormAndNeverIntoTheControl) {
  form.show();
  Fl::check();
  form.memo->SetText("kept");
  std::vector<std::vector<std::string>> drops;
  form.onDropFiles = [&](const std::vector<std::string>& files) { drops.push_back(files); };
  int controls = 0;
  guitest::ForEachWidget(&form, [&](Fl_Widget* w) {
    SCOPED_TRACE(controls);
    drops.clear();
    EXPECT_TRUE(guitest::Drop(w, "file:///m/a.s98\r\n"));
    EXPECT_EQ(drops, std::vector<std::vector<std::string>>{{"/m/a.s98"}});
    ++controls;
  });
  EXPECT_EQ(controls, 7);  // the form, its group box and the five controls
  EXPECT_EQ(form.memo->Text(), "kept");
  EXPECT_EQ(form.display->Text(), "192");
  EXPECT_FALSE(form.box->Checked());
  EXPECT_EQ(form.bar->Position(), 192);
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
  form.onDropFiles = [](const std::vector<std::string>& files) {
    throw std::runtime_error(files[0] + ": cannot open");
  };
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

// A 200 x 100 box over a 400 x 300 window at 100,windowTop on a 1024 x 768 work area.
struct BoxPlace {
  const char* name;
  int windowTop;
  int px, py;  // the pointer
  gui::Rect at;
};

class MessageBoxPlaces : public ::testing::TestWithParam<BoxPlace> {};

TEST_P(MessageBoxPlaces, AreOnTheWindowAndOffThePointer) {
  const BoxPlace& c = GetParam();
  const gui::Rect at =
      gui::MessageBoxPlace({0, 0, 200, 100}, {100, c.windowTop, 400, 300}, {0, 0, 1024, 768}, c.px, c.py);
  EXPECT_EQ(at, c.at) << at.x << "," << at.y;
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageBoxPlaces,
                         ::testing::Values(
                             // Centred on the window: 100 + (400 - 200) / 2 = 200, 100 + (300 - 100) / 2 = 200.
                             BoxPlace{"PointerElsewhere", 100, 50, 50, {200, 200, 200, 100}},
                             // The pointer on the centre (where a button was clicked): the box goes 25 pixels below it.
                             BoxPlace{"PointerOnTheCentre", 100, 300, 250, {200, 275, 200, 100}},
                             // Within the 24-pixel margin above the centred box: below the pointer too.
                             BoxPlace{"PointerJustAbove", 100, 300, 180, {200, 205, 200, 100}},
                             // A window at the bottom (centred box at 568..668), the pointer on it at 650: no room
                             // below (650 + 25 + 100 > 768), so above it: 650 - 24 - 100 = 526.
                             BoxPlace{"NoRoomBelow", 468, 300, 650, {200, 526, 200, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// The chooser with its name field typed into: Fl::modal() is the chooser once it shows.
struct ChooserTyping {
  std::vector<std::string> entries;  // each typed into the cleared name field, then Enter
  static void Type(void* self) {
    auto* typing = static_cast<ChooserTyping*>(self);
    Fl_Window* chooser = Fl::modal();
    Fl_File_Input* name = nullptr;
    if (chooser)
      guitest::ForEachWidget(chooser, [&](Fl_Widget* w) {
        if (!name) name = dynamic_cast<Fl_File_Input*>(w);
      });
    if (!name) {
      Fl::repeat_timeout(0.1, Type, self);
      return;
    }
    for (const std::string& text : typing->entries) {
      guitest::Type(name, text);
      guitest::Key(name, FL_Enter, "\r");
    }
  }
};

TEST(OpenDialog, ChooserTakesATypedPathAsItIsAndANameFromTheFolderShown) {
  guitest::ScratchDir dir;
  fs::create_directories(dir / "one" / "two");
  for (const char* file : {"one/two/first.s98", "one/two/second.s98", "one/third.s98"})
    std::ofstream(dir / file) << "x";
  SampleForm form;
  form.show();
  struct Case {
    std::vector<std::string> typed;
    std::string chosen;
  };
  const Case cases[] = {
      {{(dir / "one/two/first.s98").string()}, (dir / "one/two/first.s98").string()},
      {{"second.s98"}, (dir / "one/two/second.s98").string()},
      {{"../third.s98"}, (dir / "one/third.s98").string()},
      {{(dir / "one").string() + "/", "two/first.s98"}, (dir / "one/two/first.s98").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    gui::OpenDialog dialog;
    dialog.filter = "S98ファイル|*.s98";
    dialog.fileName = (dir / "one/two/first.s98").string();  // it opens in that folder
    ChooserTyping typing{c.typed};
    Fl::add_timeout(0.2, ChooserTyping::Type, &typing);
    EXPECT_EQ(gui::OpenDialog::NativePicker(dialog), c.chosen);
    Fl::remove_timeout(ChooserTyping::Type, &typing);
  }
}

struct ChooserPathCase {
  const char* folder;
  const char* typed;
  const char* path;
};

TEST(OpenDialog, ChooserPathTakesTypedNamesFromTheFolderShown) {
  ::setenv("HOME", "/home/user", 1);
  const ChooserPathCase cases[] = {
      {"/music/s98", "song.s98", "/music/s98/song.s98"},
      {"/music/s98", "/data/a b/c/song.s98", "/data/a b/c/song.s98"},
      {"/music/s98", "../vgm/./x.vgz", "/music/vgm/x.vgz"},
      {"/music/s98", "sub/folder/", "/music/s98/sub/folder"},
      {"/", "song.s98", "/song.s98"},
      {"/music", "~/song.s98", "/home/user/song.s98"},
  };
  for (const ChooserPathCase& c : cases) EXPECT_EQ(gui::OpenDialog::ChooserPath(c.folder, c.typed), c.path) << c.typed;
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
