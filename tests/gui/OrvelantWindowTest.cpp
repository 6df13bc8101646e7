// orvelant's window driven as a user would: check boxes, scroll bar, "Reset",
// "Select" with a scripted file picker. Conversions through the window must
// write exactly what orvelant-cli writes with the same options.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "GuiTest.hpp"
#include "gui/OrvelantWindow.hpp"
#include "s98/S98.hpp"
#include "support/S98Builder.hpp"

namespace {

using guitest::Click;
using guitest::Key;
using guitest::Quote;
namespace fs = std::filesystem;

// Arrow-key presses on the scroll bar: negative steps to the left.
void MoveScrollBar(gui::OrvelantWindow& form, int steps) {
  // Sends one key press per step, so the bar's own limits apply: from 192, -200 steps reach 32
  // after 160 presses and the other 40 change nothing. Zero steps send no key.
  for (int k = 0; k < (steps < 0 ? -steps : steps); ++k) Key(form.barScroll, steps < 0 ? FL_Left : FL_Right);
}

// One OPNA FM voice, panned left, swept upwards in small steps (so the pitch
// crosses semitone boundaries by less than a semitone), then made louder and
// panned right: every option and the bar length change the MIDI file.
S98Builder Tune() {
  // Builds the same log at each call, so tests can save several copies or change the timer of a
  // returned copy. The timer of 10/1000 makes one wait unit 10 ms. The calls append to one stream,
  // so their order is the playing order.
  S98Builder b;
  b.TimerNumerator = 10;
  b.TimerDenominator = 1000;
  b.Device(4, 7987200);
  b.Write(0, 0, 0xB0, 0x1C);
  const std::uint8_t ops[] = {0x30, 0x34, 0x38, 0x3C};
  const std::uint8_t levels[] = {0x20, 0x00, 0x30, 0x00};
  for (int i = 0; i < 4; ++i) {
    // The four bases are the operator slots of channel 1, and each offset of 0x10 selects the next
    // parameter register of that slot. The second slot, for example, gets 0x34, 0x44, 0x54, 0x64,
    // 0x74 and 0x84. The level comes from the table because the slots need different ones; the
    // other values, apart from the first, are shared.
    b.Write(0, 0, ops[i], std::uint8_t(0x01 + i)).Write(0, 0, ops[i] + 0x10, levels[i]);
    b.Write(0, 0, ops[i] + 0x20, 0x1F).Write(0, 0, ops[i] + 0x30, 0x05);
    b.Write(0, 0, ops[i] + 0x40, 0x02).Write(0, 0, ops[i] + 0x50, 0x27);
  }
  b.Write(0, 0, 0xB4, 0x80);
  int fnum = 618;
  // The high byte with the octave block must go first: the chip holds 0xA4 back until 0xA0 is
  // written, then takes both. 618 is 0x26A, so the writes are 0x22 and 0x6A.
  b.Write(0, 0, 0xA4, std::uint8_t(0x20 | (fnum >> 8))).Write(0, 0, 0xA0, std::uint8_t(fnum & 0xFF));
  b.Write(0, 0, 0x28, 0xF0).Wait(3);
  // Eight steps of 6 take the frequency number from 618 to 666, about 1.3 semitones in all and
  // some 0.17 per step. Pitch bend therefore has small changes to express while the nearest note
  // still changes on the way. The high bits stay 2 throughout, as 666 is below 768.
  for (int k = 0; k < 8; ++k) {
    fnum += 6;
    b.Write(0, 0, 0xA4, std::uint8_t(0x20 | (fnum >> 8))).Write(0, 0, 0xA0, std::uint8_t(fnum & 0xFF)).Wait(3);
  }
  // Both changes come while the key is still on, and the wait after them gives them a time span of
  // their own before the key-off.
  b.Write(0, 0, 0x4C, 0x10).Write(0, 0, 0xB4, 0x40).Wait(3);
  b.Write(0, 0, 0x28, 0x00).Wait(2).End();
  return b;
}

// Commands in the stream: register writes, waits and the end mark.
int CommandCount(const S98Builder& b) {
  // Walks the stream by command length. A byte below 0x80 is a register write with two operand
  // bytes; 0xFE is a wait whose count runs on while bit 7 is set; other bytes stand alone. So FE
  // 80 01 counts as one command: the loop consumes 80, then 01, which ends it. The stream must be
  // complete, since the operand reads have no bounds check.
  int n = 0;
  for (std::size_t at = 0; at < b.Commands.size(); ++n) {
    const std::uint8_t c = b.Commands[at++];
    if (c < 0x80)
      at += 2;
    else if (c == 0xFE)
      while (b.Commands[at++] & 0x80) {
      }
  }
  return n;
}

// The test framework builds a new fixture for each test, so the options, the scratch folder, the
// queued picker answers and the recorded alerts start fresh. Tests can rely on the bar standing at
// 192 and on the alert list being empty.
class OrvelantWindow : public ::testing::Test {
 protected:
  // The picker and the error hook are connected before the window is shown, so no real dialog can
  // open and block the run. Error texts land in alerts, where a test can count them. Fl::check()
  // then handles the pending events, so the window is up before the first click.
  void SetUp() override {
    form.openDialog.pick = picker.Bind();
    form.showError = [this](const std::string& text) { alerts.push_back(text); };
    form.show();
    Fl::check();
  }

  // "Select", answering the dialog with `file`.
  void Select(const fs::path& file) {
    // The answer must be queued before the click, because an idle window opens the chooser inside
    // the click itself. The conversion also finishes within it, so callers can read the memo and
    // the MIDI file straight after this returns.
    picker.Answers.push_back(file.string());
    Click(form.selectButton);
  }

  // What orvelant-cli writes for `input` with `flags`, into its own folder.
  std::vector<unsigned char> CliOutput(const fs::path& input, const std::string& flags, const std::string& tag) {
    // The window writes beside the input, so a separate folder keeps the two results from
    // overwriting each other. Runs on the same file within one test need different tags for the
    // same reason. The flags go in unquoted so that one string can carry several options, while
    // the paths are quoted for names with spaces. The result for tune.s98 is read from
    // cli_<tag>/tune.mid.
    const fs::path out = dir / ("cli_" + tag);
    fs::create_directories(out);
    EXPECT_EQ(guitest::RunTool(ORV_ORVELANT_CLI, flags + " -o " + Quote(out) + " " + Quote(input)), 0);
    return guitest::ReadBytes(out / fs::path(input).replace_extension(".mid").filename());
  }

  guitest::ScratchDir dir;
  gui::OrvelantWindow form;
  guitest::ScriptedPicker picker;
  std::vector<std::string> alerts;
};

// ---- layout

TEST_F(OrvelantWindow, ControlsSitWhereTheDialogPlacesThem) {
  // Each row gives a position relative to its parent, as a dialog resource does, so a group can be
  // moved by changing one row.
  struct Row {
    Fl_Widget* control;
    Fl_Widget* parent;  // positions are relative to it
    int left, top, width, height;
    const char* caption;
  };
  Fl_Widget* form_ = &form;
  const Row rows[] = {
      {form.selectButton, form_, 271, 159, 78, 29, "Select"},
      {form.optionsGroup, form_, 9, 9, 160, 123, "Options"},
      {form.pitchBendBox, form.optionsGroup, 9, 19, 132, 20, "PitchBend"},
      {form.pitchBendVibBox, form.optionsGroup, 9, 37, 132, 20, "PitchBendVib"},
      {form.panpotBox, form.optionsGroup, 9, 56, 132, 20, "Panpot"},
      {form.velocityBox, form.optionsGroup, 9, 75, 132, 20, "Velocity"},
      {form.programChangeBox, form.optionsGroup, 9, 93, 132, 20, "ProgramChange"},
      {form.barGroup, form_, 177, 9, 170, 123, "Bar / DeltaTime"},
      {form.resetButton, form.barGroup, 9, 19, 58, 20, "Reset"},
      {form.barScroll, form.barGroup, 9, 47, 142, 20, nullptr},
      {form.barValueBox, form.barGroup, 93, 19, 58, 22, nullptr},
      {form.memo, form_, 9, 140, 254, 48, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption ? r.caption : "(no caption)");
    // FLTK gives a widget's position relative to the window, even inside a group, so the group's
    // origin is added to the table's numbers. PitchBendVib at 9,37 in a group at 9,9 is expected
    // at 18,46. For the form the origin is 0, because its own x() and y() are its place on the
    // screen.
    const int originX = r.parent == form_ ? 0 : r.parent->x();
    const int originY = r.parent == form_ ? 0 : r.parent->y();
    EXPECT_EQ(r.control->parent(), r.parent);
    EXPECT_EQ(r.control->x(), originX + r.left);
    EXPECT_EQ(r.control->y(), originY + r.top);
    EXPECT_EQ(r.control->w(), r.width);
    EXPECT_EQ(r.control->h(), r.height);
    if (r.caption) {
      EXPECT_STREQ(r.control->label(), r.caption);
    }
  }
  EXPECT_STREQ(form.label(), "Orvelant ver.2.1d");
  EXPECT_EQ(form.w(), 373);
  EXPECT_EQ(form.h(), 209);
  EXPECT_EQ(form.x(), 232);
  EXPECT_EQ(form.y(), 123);
  EXPECT_EQ(form.resizable(), nullptr);  // fixed dialog border
}

TEST_F(OrvelantWindow, TabOrderFollowsTheDialog) {
  // FLTK moves the focus with Tab in the order of a group's children, so comparing the child lists
  // checks the tab order without sending keys. Adding a control or creating the controls in
  // another order changes these lists.
  const std::vector<Fl_Widget*> top = {form.selectButton, form.optionsGroup, form.barGroup, form.memo};
  const std::vector<Fl_Widget*> options = {form.pitchBendBox, form.pitchBendVibBox, form.panpotBox, form.velocityBox,
                                           form.programChangeBox};
  const std::vector<Fl_Widget*> bar = {form.resetButton, form.barScroll, form.barValueBox};
  const auto children = [](Fl_Group* g) {
    std::vector<Fl_Widget*> v;
    for (int i = 0; i < g->children(); ++i) v.push_back(g->child(i));
    return v;
  };
  EXPECT_EQ(children(&form), top);
  EXPECT_EQ(children(form.optionsGroup), options);
  EXPECT_EQ(children(form.barGroup), bar);
}

TEST_F(OrvelantWindow, StartsWithTheDefaultOptions) {
  EXPECT_TRUE(form.pitchBendBox->Checked());
  EXPECT_TRUE(form.pitchBendVibBox->Checked());
  EXPECT_TRUE(form.panpotBox->Checked());
  EXPECT_FALSE(form.velocityBox->Checked());
  EXPECT_FALSE(form.programChangeBox->Checked());
  // Other tests count their steps from this start and these limits: +308 gives 500, -96 gives 96,
  // and it takes 160 steps to reach the lower end or 832 to reach the upper. Changing a default
  // here means changing those step counts and the expected CLI flags too.
  EXPECT_EQ(form.barScroll->Min(), 32);
  EXPECT_EQ(form.barScroll->Max(), 1024);
  EXPECT_EQ(form.barScroll->Position(), 192);
  EXPECT_EQ(form.barValueBox->Text(), "192");
  EXPECT_EQ(form.memo->Text(), "");
  EXPECT_EQ(form.openDialog.filter, "S98ファイル|*.s98");
}

TEST_F(OrvelantWindow, EveryControlUsesTheJapaneseFontAt12Pixels) {
  int checked = 0;
  guitest::ForEachWidget(&form, [&](Fl_Widget* w) {
    if (w == &form) return;
    SCOPED_TRACE(w->label() ? w->label() : "(no caption)");
    EXPECT_EQ(w->labelfont(), gui::kFont);
    EXPECT_EQ(w->labelsize(), 12);
    // Input widgets draw their contents with a text font that is separate from the label font, so
    // both have to be checked.
    if (auto* input = dynamic_cast<Fl_Input_*>(w)) {
      EXPECT_EQ(input->textfont(), gui::kFont);
      EXPECT_EQ(input->textsize(), 12);
    }
    ++checked;
  });
  // Select, the memo, two groups, five check boxes and the three controls in the bar group make
  // twelve. The count catches a walk that skipped widgets, which would otherwise pass with nothing
  // checked.
  EXPECT_EQ(checked, 12);
  // A full-width character should be as wide as the font size. Adding 0.5 before the cast rounds
  // to the nearest pixel, so 11.7 passes as 12 and 11.4 does not.
  EXPECT_EQ(int(guitest::TextWidth(gui::kFont, 12, "指") + 0.5), 12);
}

// ---- check boxes

TEST_F(OrvelantWindow, PitchBendOffSwitchesPitchBendVibOffAndOnAgainLeavesItOff) {
  Click(form.pitchBendBox);
  EXPECT_FALSE(form.pitchBendBox->Checked());
  EXPECT_FALSE(form.pitchBendVibBox->Checked());
  EXPECT_TRUE(form.pitchBendVibBox->active());  // switched off, never disabled

  // The second click shows that the link works one way: switching PitchBend on neither sets
  // PitchBendVib nor brings back the state it had before.
  Click(form.pitchBendBox);
  EXPECT_TRUE(form.pitchBendBox->Checked());
  EXPECT_FALSE(form.pitchBendVibBox->Checked());
}

TEST_F(OrvelantWindow, PitchBendVibCanBeSwitchedOnAloneWhilePitchBendIsOff) {
  // Order matters here. PitchBend clears PitchBendVib when it is switched off, so the second click
  // finds the box empty and sets it.
  Click(form.pitchBendBox);
  Click(form.pitchBendVibBox);
  EXPECT_FALSE(form.pitchBendBox->Checked());
  EXPECT_TRUE(form.pitchBendVibBox->Checked());
}

TEST_F(OrvelantWindow, OtherCheckBoxesToggleOnlyThemselves) {
  // PitchBend is left out because it also changes PitchBendVib. The changes add up from round to
  // round, so the state is read again before each click instead of being compared with the
  // defaults.
  for (gui::CheckBox* box : {form.pitchBendVibBox, form.panpotBox, form.velocityBox, form.programChangeBox}) {
    SCOPED_TRACE(box->label());
    const bool before[] = {form.pitchBendBox->Checked(), form.pitchBendVibBox->Checked(), form.panpotBox->Checked(),
                           form.velocityBox->Checked(), form.programChangeBox->Checked()};
    Click(box);
    const gui::CheckBox* boxes[] = {form.pitchBendBox, form.pitchBendVibBox, form.panpotBox, form.velocityBox,
                                    form.programChangeBox};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(boxes[k]->Checked(), boxes[k] == box ? !before[k] : before[k]) << k + 1;
  }
}

// ---- scroll bar, edit box, "Reset"

TEST_F(OrvelantWindow, ScrollBarArrowsAndKeysShowThePositionInTheEditBox) {
  // The arrows are squares as high as the bar, so half the height in from an end is an arrow's
  // middle: with a bar of 142 by 20, the clicks land at 132 and 10.
  Click(form.barScroll, form.barScroll->w() - form.barScroll->h() / 2);  // right arrow
  EXPECT_EQ(form.barScroll->Position(), 193);
  EXPECT_EQ(form.barValueBox->Text(), "193");
  Click(form.barScroll, form.barScroll->h() / 2);  // left arrow
  Key(form.barScroll, FL_Left);
  EXPECT_EQ(form.barScroll->Position(), 191);
  EXPECT_EQ(form.barValueBox->Text(), "191");
}

TEST_F(OrvelantWindow, ScrollBarStopsAt32And1024) {
  // Both runs overshoot on purpose. 160 steps would reach 32, and 992 steps lead from there to
  // 1024; the surplus presses must leave the position and the shown number at the limit.
  MoveScrollBar(form, -300);
  EXPECT_EQ(form.barScroll->Position(), 32);
  EXPECT_EQ(form.barValueBox->Text(), "32");
  MoveScrollBar(form, +1200);
  EXPECT_EQ(form.barScroll->Position(), 1024);
  EXPECT_EQ(form.barValueBox->Text(), "1024");
}

// Wheel notches (positive: down) with the pointer in the middle of w, sent to the
// window as the X server sends them.
void Wheel(gui::OrvelantWindow& form, Fl_Widget* w, int notches) {
  // FLTK reads the pointer and wheel data from its event globals, so they are filled in before
  // each event. Window and screen coordinates must agree, hence the added window position. For the
  // window itself the point 360,120 lies right of its controls, which end at 349. A count of 0
  // sends nothing.
  const bool isWindow = w == &form;
  for (int k = 0; k < (notches < 0 ? -notches : notches); ++k) {
    Fl::e_x = isWindow ? 360 : w->x() + w->w() / 2;  // the window: its right margin
    Fl::e_y = isWindow ? 120 : w->y() + w->h() / 2;
    Fl::e_x_root = form.x() + Fl::e_x;
    Fl::e_y_root = form.y() + Fl::e_y;
    Fl::e_dx = 0;
    Fl::e_dy = notches < 0 ? -1 : 1;
    Fl::handle(FL_MOUSEWHEEL, &form);
  }
}

TEST_F(OrvelantWindow, WheelMovesTheBarOnlyOverTheScrollBar) {
  // Whichever control has the focus: the scroll bar itself (Tab or a click put it there) or none.
  for (const bool barFocused : {false, true}) {
    SCOPED_TRACE(barFocused ? "scroll bar focused" : "memo focused");
    guitest::ForEachWidget(&form, [&](Fl_Widget* w) {
      // The middle of the group, 262,70, falls on the scroll bar, which spans 186 to 328 across
      // and 56 to 76 down, so a wheel there rightly moves it.
      if (w == form.barScroll || w == form.barGroup) return;  // the group holds the bar
      // The focus is set again for each widget, so a change caused by the previous wheel events
      // cannot weaken the check.
      Fl::focus(barFocused ? static_cast<Fl_Widget*>(form.barScroll) : form.memo);
      Wheel(form, w, 5);
      EXPECT_EQ(form.barScroll->Position(), 192) << "wheel over widget at " << w->x() << "," << w->y();
      EXPECT_EQ(form.barValueBox->Text(), "192");
    });
  }
  // Over the bar each notch is one position: down to the right, up to the left.
  Fl::focus(form.memo);
  Wheel(form, form.barScroll, 5);
  EXPECT_EQ(form.barValueBox->Text(), "197");
  Wheel(form, form.barScroll, -2);
  EXPECT_EQ(form.barValueBox->Text(), "195");

  // The next conversion uses the bar as shown, not a bar moved by a stray wheel.
  Wheel(form, form.memo, 5);
  const fs::path in = Tune().Save(dir / "tune.s98");
  Select(in);
  EXPECT_EQ(guitest::ReadBytes(dir / "tune.mid"), CliOutput(in, "--bar 195", "cli"));
}

TEST_F(OrvelantWindow, ResetRestores192InScrollBarAndEditBox) {
  // 192 + 308 gives 500. The assertion after it makes sure the bar has really moved, since a bar
  // still at 192 would make the Reset check pass without proving anything.
  MoveScrollBar(form, +308);
  ASSERT_EQ(form.barValueBox->Text(), "500");
  Click(form.resetButton);
  EXPECT_EQ(form.barScroll->Position(), 192);
  EXPECT_EQ(form.barValueBox->Text(), "192");
}

TEST_F(OrvelantWindow, BarValueBoxTakesNoTypingPasteOrDropAndTheConversionUsesTheScrollBar) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  MoveScrollBar(form, +108);
  ASSERT_EQ(form.barValueBox->Text(), "300");

  guitest::Type(form.barValueBox, "96");
  EXPECT_EQ(form.barValueBox->Text(), "300");
  Key(form.barValueBox, FL_BackSpace);
  EXPECT_EQ(form.barValueBox->Text(), "300");
  // Fl::e_text is a pointer to writable characters, so a string literal will not do. The paste
  // event takes its text and length from these globals, and the length of 3 leaves out the
  // terminator.
  static char pasted[] = "500";
  Fl::e_text = pasted;
  Fl::e_length = 3;
  form.barValueBox->handle(FL_PASTE);  // a middle-click paste
  EXPECT_EQ(form.barValueBox->Text(), "300");
  // The drop is accepted yet has no effect: the number stays 300 and no chooser opens. Acceptance
  // alone therefore does not mean that something was converted.
  EXPECT_TRUE(guitest::Drop(form.barValueBox, "500"));  // dropped text that names no file
  EXPECT_EQ(form.barValueBox->Text(), "300");
  EXPECT_EQ(picker.Shown, 0);

  Select(in);
  EXPECT_EQ(form.memo->Text(), "[Done]");
  EXPECT_EQ(guitest::ReadBytes(dir / "tune.mid"), CliOutput(in, "--bar 300", "bar300"));

  // The scroll bar and "Reset" still drive it.
  Click(form.resetButton);
  EXPECT_EQ(form.barValueBox->Text(), "192");
  Key(form.barScroll, FL_Right);
  EXPECT_EQ(form.barValueBox->Text(), "193");
}

// ---- "Select"

TEST_F(OrvelantWindow, CancellingTheDialogChangesNothing) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  // Text set beforehand reveals a cancel that clears or rewrites the memo; an empty memo would
  // hide that.
  form.memo->SetText("earlier text");
  picker.Answers.push_back(std::nullopt);
  Click(form.selectButton);
  EXPECT_EQ(picker.Shown, 1);
  EXPECT_EQ(form.memo->Text(), "earlier text");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"tune.s98"});
  EXPECT_TRUE(alerts.empty());
}

TEST_F(OrvelantWindow, ConversionShowsPleaseWaitWhileItRunsAndDoneAfter) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  // Counts the pump calls under the memo text seen at each one. A single key at the end means the
  // text did not change during the run, and its count is the number of pump calls.
  std::map<std::string, int> memoDuringRun;
  form.pump = [&] {
    ++memoDuringRun[form.memo->Text()];
    Fl::check();
  };
  Select(in);
  EXPECT_EQ(picker.Shown, 1);
  // This has to be an assertion that stops the test, because the next lines read the first entry
  // of the map.
  ASSERT_EQ(memoDuringRun.size(), 1u);
  EXPECT_EQ(memoDuringRun.begin()->first, "Please Wait...");
  EXPECT_GE(memoDuringRun.begin()->second, CommandCount(Tune()));  // before every command
  EXPECT_EQ(form.memo->Text(), "[Done]");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"tune.mid", "tune.s98"}));
  EXPECT_TRUE(alerts.empty());
}

struct RefusalCase {
  const char* name;
  s98::Bytes bytes;
  const char* memo;
};

// The framework finds this by overload and prints the case name in failure messages instead of the
// raw bytes of the structure.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class OrvelantRefusal : public OrvelantWindow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OrvelantRefusal, MemoShowsTheRefusalAndNothingIsWritten) {
  // A refusal differs from an error: the reason appears in the memo alone and the error hook is
  // not called. The file list also shows that no empty or partial MIDI file is left behind.
  const fs::path in = S98Builder::SaveBytes(dir / "bad.s98", GetParam().bytes);
  Select(in);
  EXPECT_EQ(form.memo->Text(), GetParam().memo);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"bad.s98"});
  EXPECT_TRUE(alerts.empty());
}

s98::Bytes WithMagic(const char* magic) {
  // Starts from a valid log and replaces its first three bytes, so the signature is the one thing
  // wrong with the file. The argument must have at least three characters.
  s98::Bytes b = Tune().Build();
  std::copy(magic, magic + 3, b.begin());
  return b;
}

// The 31 zero bytes lack both the length and the signature. Expecting the size message for them
// fixes the order of the checks: size first, then signature.
INSTANTIATE_TEST_SUITE_P(Files, OrvelantRefusal,
                         ::testing::Values(RefusalCase{"ShortHeader", s98::Bytes(31, 0),
                                                       "ファイルが読み込めない又はファイルサイズが不正です."},
                                           RefusalCase{"WrongMagic", WithMagic("MID"),
                                                       "指定のファイルはS98形式ではありません."}),
                         [](const auto& info) { return std::string(info.param.name); });

// A case with create set to false leaves its builder unused. The folder flag defaults to false, so
// just the case that needs it has to name it.
struct ErrorCase {
  const char* name;
  bool create;  // false: the picked file does not exist
  S98Builder file;
  bool outputIsFolder = false;  // a folder stands where the MIDI file goes: the write fails
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class OrvelantError : public OrvelantWindow, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OrvelantError, AlertShowsTheErrorThenTheMemoShowsItAndTheWindowStaysUsable) {
  const fs::path bad = dir / "broken.s98";
  if (GetParam().create) GetParam().file.Save(bad);
  if (GetParam().outputIsFolder) fs::create_directory(dir / "broken.mid");
  std::string memoDuringAlert;
  // Replaces the fixture's hook to catch the memo at the moment the alert opens. It must still
  // append to alerts, which the checks below read.
  form.showError = [this, &memoDuringAlert](const std::string& text) {
    memoDuringAlert = form.memo->Text();
    alerts.push_back(text);
  };
  Select(bad);
  ASSERT_EQ(alerts.size(), 1u);
  // The search stops at the dot because the text may name the input, broken.s98, or the output,
  // broken.mid, depending on which step failed.
  EXPECT_NE(alerts[0].find("broken."), std::string::npos) << alerts[0];
  EXPECT_EQ(memoDuringAlert, "Please Wait...");
  EXPECT_EQ(form.memo->Text(), alerts[0]);
  // The folder is empty when the input was missing; otherwise just the log may be listed. A
  // broken.mid folder is not expected in that list, so the next check looks inside it for
  // leftovers.
  EXPECT_TRUE(fs::is_empty(dir.Path) || dir.Files() == std::vector<std::string>{"broken.s98"});
  if (GetParam().outputIsFolder) {
    EXPECT_TRUE(fs::is_empty(dir / "broken.mid"));
  }

  // A second, valid file proves that the failure left no state behind that blocks the next run.
  // The alert count staying at 1 shows that this run raised none.
  const fs::path good = Tune().Save(dir / "tune.s98");
  Select(good);
  EXPECT_EQ(form.memo->Text(), "[Done]");
  EXPECT_TRUE(fs::exists(dir / "tune.mid"));
  EXPECT_EQ(alerts.size(), 1u);
}

S98Builder WriteToMissingDevice() {
  // Three entries give devices 0 to 2, so the write to device 3 has none. The valid write and the
  // wait before it let the conversion get under way before it meets the error.
  S98Builder b;
  b.Device(4).Device(4).Device(4);
  b.Write(0, 0, 0x28, 0xF0).Wait(2).Write(3, 0, 0x28, 0xF0).Wait(1).End();
  return b;
}

INSTANTIATE_TEST_SUITE_P(Files, OrvelantError,
                         ::testing::Values(ErrorCase{"Missing", false, {}},
                                           ErrorCase{"UnwritableOutput", true, Tune(), true},
                                           ErrorCase{"DeviceWithoutEntry", true, WriteToMissingDevice()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- options reach the run: the window writes what the CLI writes

struct OptionCase {
  // The flags describe the state the controls end up in, not the clicks made. One click on
  // PitchBend needs two flags, because it clears PitchBendVib as well.
  const char* name;
  std::function<void(gui::OrvelantWindow&)> set;
  const char* cliFlags;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OrvelantOptions : public OrvelantWindow, public ::testing::WithParamInterface<OptionCase> {};

// Bar steps count from 192, so +308 pairs with 500. The runs to 32 and 1024 use 200 and 900 steps,
// more than the 160 and 832 needed, and stop at the limit. A new option needs a row here, and its
// flags must change the output for Tune(), or the test that tells the cases apart fails.
const OptionCase kOptionCases[] = {
    {"Defaults", [](gui::OrvelantWindow&) {}, ""},
    {"PitchBendOff", [](gui::OrvelantWindow& f) { Click(f.pitchBendBox); }, "--no-pitch-bend --no-pitch-bend-vib"},
    {"PitchBendOffVibOn",
     [](gui::OrvelantWindow& f) {
       // PitchBend has to come first. In the other order the second click would clear PitchBendVib
       // again and both would end up off.
       Click(f.pitchBendBox);
       Click(f.pitchBendVibBox);
     },
     "--no-pitch-bend"},
    {"PitchBendVibOff", [](gui::OrvelantWindow& f) { Click(f.pitchBendVibBox); }, "--no-pitch-bend-vib"},
    {"PanpotOff", [](gui::OrvelantWindow& f) { Click(f.panpotBox); }, "--no-panpot"},
    {"VelocityOn", [](gui::OrvelantWindow& f) { Click(f.velocityBox); }, "--velocity"},
    {"ProgramChangeOn", [](gui::OrvelantWindow& f) { Click(f.programChangeBox); }, "--program-change"},
    {"Bar500", [](gui::OrvelantWindow& f) { MoveScrollBar(f, +308); }, "--bar 500"},
    {"Bar32", [](gui::OrvelantWindow& f) { MoveScrollBar(f, -200); }, "--bar 32"},
    {"Bar1024", [](gui::OrvelantWindow& f) { MoveScrollBar(f, +900); }, "--bar 1024"},
    {"AllChanged",
     [](gui::OrvelantWindow& f) {
       // PitchBendVib is missing from the list because the click on PitchBend already clears it; a
       // further click would switch it back on. The bar then goes from 192 to 92.
       for (auto* box : {f.pitchBendBox, f.panpotBox, f.velocityBox, f.programChangeBox}) Click(box);
       MoveScrollBar(f, -100);
     },
     "--no-pitch-bend --no-pitch-bend-vib --no-panpot --velocity --program-change --bar 92"},
};

TEST_P(OrvelantOptions, WindowWritesWhatTheCliWritesWithTheSameOptions) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  GetParam().set(form);
  Select(in);
  ASSERT_EQ(form.memo->Text(), "[Done]");
  const auto fromWindow = guitest::ReadBytes(dir / "tune.mid");
  // Two empty results would compare equal, so the window's file must have contents before the
  // comparison means anything.
  ASSERT_FALSE(fromWindow.empty());
  EXPECT_EQ(fromWindow, CliOutput(in, GetParam().cliFlags, "expected"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrvelantOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without this, a dropped option could pass the table above unnoticed.
TEST_F(OrvelantWindow, TuneTellsEveryOptionCaseApart) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  // Keyed by the whole output file, so two cases with equal bytes collide. emplace then keeps the
  // first entry and returns it, which lets the message name both cases.
  std::map<std::vector<unsigned char>, std::string> seen;
  int tag = 0;
  for (const OptionCase& c : kOptionCases) {
    const auto out = CliOutput(in, c.cliFlags, std::to_string(tag++));
    ASSERT_FALSE(out.empty()) << c.name;
    const auto [it, fresh] = seen.emplace(out, c.name);
    EXPECT_TRUE(fresh) << c.name << " writes the same file as " << it->second;
  }
}

// ---- the message pump: "Select" and drops during a conversion

TEST_F(OrvelantWindow, SelectAndDropDuringAConversionWaitTheirTurnAndTheMemoSaysSo) {
  const fs::path first = Tune().Save(dir / "first.s98");
  S98Builder other = Tune();
  // A different timer makes the second log convert to different bytes, so the comparisons at the
  // end would notice if it were mixed up with another file.
  other.TimerNumerator = 1;
  other.TimerDenominator = 60;
  const fs::path second = other.Save(dir / "second.s98");
  const fs::path third = Tune().Save(dir / "third.s98");

  int pumped = 0;
  // Starts at -1, a count the picker cannot give, so the check below also fails if the third pump
  // call never comes.
  int shownDuringRun = -1;
  std::vector<std::string> memos;  // the memo at each pump call, when it changed
  form.pump = [&] {
    // The click and the drop arrive from inside the first conversion, as real events would. The
    // counter runs on through the later files, so this happens once. The queued answer stays
    // unused until the waiting click gets its turn, which is why the picker count is still 1 here.
    if (++pumped == 3) {
      picker.Answers.push_back(second.string());
      Click(form.selectButton);
      EXPECT_TRUE(guitest::Drop(form.memo, guitest::UriList({third})));  // the file manager is told it worked
      shownDuringRun = picker.Shown;
      EXPECT_TRUE(form.Converting());
      EXPECT_EQ(form.Waiting(), 2u);
    }
    if (memos.empty() || memos.back() != form.memo->Text()) memos.push_back(form.memo->Text());
    Fl::check();
  };
  Select(first);

  EXPECT_EQ(shownDuringRun, 1);  // the chooser of the waiting click opens once the first file is done
  EXPECT_EQ(picker.Shown, 2);
  // The waiting click and file each have a line, which becomes the file's line in turn:
  // the click came first, so its file converts before the dropped one.
  EXPECT_EQ(memos, (std::vector<std::string>{
                       "Please Wait...",
                       "Please Wait...\nSelect: Waiting...\nthird.s98: Waiting...\n",
                       "[Done]\nsecond.s98: Please Wait...\nthird.s98: Waiting...\n",
                       "[Done]\nsecond.s98: [Done]\nthird.s98: Please Wait...\n",
                   }));
  EXPECT_EQ(form.memo->Text(), "[Done]\nsecond.s98: [Done]\nthird.s98: [Done]\n");
  EXPECT_FALSE(form.Converting());
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(guitest::ReadBytes(dir / "first.mid"), CliOutput(first, "", "first"));
  EXPECT_EQ(guitest::ReadBytes(dir / "second.mid"), CliOutput(second, "", "second"));
  EXPECT_EQ(guitest::ReadBytes(dir / "third.mid"), CliOutput(third, "", "third"));

  // Idle again: "Select" converts at once and the memo shows that file alone.
  form.pump = [] {};
  // Converting the same log again starts a new memo instead of adding to the three lines, and the
  // click opens the third chooser.
  Select(first);
  EXPECT_EQ(picker.Shown, 3);
  EXPECT_EQ(form.memo->Text(), "[Done]");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(OrvelantWindow, WaitingClickWhoseChooserIsCancelledLeavesNoLine) {
  const fs::path first = Tune().Save(dir / "first.s98");
  form.pump = [&] {
    // Holds at the first pump call and not after it: the click makes the waiting count 1, and its
    // chooser later makes the shown count 2. Without both conditions, later pump calls would queue
    // further clicks.
    if (form.Waiting() == 0 && picker.Shown == 1) {
      picker.Answers.push_back(std::nullopt);  // Cancel
      Click(form.selectButton);
      EXPECT_EQ(form.memo->Text(), "Please Wait...\nSelect: Waiting...\n");
    }
  };
  Select(first);
  EXPECT_EQ(picker.Shown, 2);
  // The cancelled click's line is gone, but the memo keeps the line break it gained when it became
  // a list.
  EXPECT_EQ(form.memo->Text(), "[Done]\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"first.mid", "first.s98"}));
}

TEST_F(OrvelantWindow, FileDroppedWhileTheErrorBoxIsOpenConvertsOnceItCloses) {
  const fs::path good = Tune().Save(dir / "good.s98");
  std::vector<std::string> memoDuringAlert;
  form.showError = [&](const std::string& text) {
    alerts.push_back(text);
    // The box is modal: a drop from the file manager still reaches the window.
    EXPECT_TRUE(guitest::Drop(form.memo, guitest::UriList({good})));
    memoDuringAlert = form.memo->Lines();
    EXPECT_FALSE(fs::exists(dir / "good.mid"));  // not while the box is open
  };
  // The outer drop returns after both files are dealt with, so the checks below can read good.mid
  // at once. The file dropped from inside the error hook had been accepted and listed as waiting
  // by then.
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({dir / "gone.s98"})));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(memoDuringAlert, (std::vector<std::string>{"gone.s98: Please Wait...", "good.s98: Waiting..."}));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{"gone.s98: " + alerts[0], "good.s98: [Done]"}));
  EXPECT_EQ(guitest::ReadBytes(dir / "good.mid"), CliOutput(good, "", "good"));
}

// ---- files dropped onto the window

TEST_F(OrvelantWindow, DroppedFilesConvertInTurnWithTheOptionsShown) {
  // One name has a space and the other a character outside ASCII, so both must survive the
  // encoding of the dropped URIs and its reversal.
  const fs::path a = Tune().Save(dir / "a tune.s98");
  S98Builder other = Tune();
  other.TimerDenominator = 600;
  const fs::path b = other.Save(dir / "曲.s98");
  Click(form.programChangeBox);
  MoveScrollBar(form, -96);

  // Which outputs exist while each conversion runs: the first file converts first.
  std::set<std::pair<bool, bool>> written;
  // Each pump call records which outputs exist. Converting the first file gives {false, false} and
  // the second {true, false}; the reverse order would add {false, true}. The set also shows that a
  // file's output does not appear until its own pump calls are over.
  form.pump = [&] { written.emplace(fs::exists(dir / "a tune.mid"), fs::exists(dir / "曲.mid")); };
  // Dropped onto the memo: its URIs must not end up in it.
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({a, b})));
  EXPECT_EQ(written, (std::set<std::pair<bool, bool>>{{false, false}, {true, false}}));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{"a tune.s98: [Done]", "曲.s98: [Done]"}));
  EXPECT_EQ(form.barValueBox->Text(), "96");
  EXPECT_EQ(picker.Shown, 0);
  EXPECT_EQ(guitest::ReadBytes(dir / "a tune.mid"), CliOutput(a, "--program-change --bar 96", "a"));
  EXPECT_EQ(guitest::ReadBytes(dir / "曲.mid"), CliOutput(b, "--program-change --bar 96", "b"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(OrvelantWindow, DroppedFilesOfOtherKindsGetTheRefusalAndNothingIsPasted) {
  const fs::path text = dir / "notes.txt";
  // The contents begin with the letters S98, so the expected refusal cannot come from those three
  // letters being absent.
  std::ofstream(text) << "S98 not inside";
  const fs::path log = Tune().Save(dir / "tune.s98");

  const std::string refused = std::string("notes.txt: ") + s98::kMsgNotS98;
  for (Fl_Widget* target : {static_cast<Fl_Widget*>(form.memo), static_cast<Fl_Widget*>(form.barValueBox),
                            static_cast<Fl_Widget*>(&form)}) {
    // Clearing the memo keeps a line left by the previous target from passing as the result of
    // this one.
    form.memo->SetText("");
    ASSERT_TRUE(guitest::Drop(target, guitest::UriList({text})));
    EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{refused});
    EXPECT_EQ(form.barValueBox->Text(), "192");
  }
  // A refused file among others leaves the others converting; each has its line.
  ASSERT_TRUE(guitest::Drop(&form, guitest::UriList({text, log})));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{refused, "tune.s98: [Done]"}));
  ASSERT_TRUE(guitest::Drop(&form, guitest::UriList({log, text})));
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{"tune.s98: [Done]", refused}));
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"notes.txt", "tune.mid", "tune.s98"}));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(OrvelantWindow, DroppedFileThatFailsShowsTheErrorLikeSelect) {
  std::vector<std::string> memoDuringAlert;
  form.showError = [&](const std::string& text) {
    memoDuringAlert = form.memo->Lines();
    alerts.push_back(text);
  };
  // A dropped file's memo line starts with its name, unlike the single result of Select, while the
  // alert text has no such prefix. The checks below therefore put the name in front of the alert.
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({dir / "gone.s98"})));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("gone.s98"), std::string::npos) << alerts[0];
  EXPECT_EQ(memoDuringAlert, std::vector<std::string>{"gone.s98: Please Wait..."});
  EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{"gone.s98: " + alerts[0]});
}

TEST_F(OrvelantWindow, DroppedFolderConvertsItsTreesS98FilesAsTheCliDoes) {
  const fs::path folder = dir / "music";
  fs::create_directories(folder / "sub");
  const fs::path b = Tune().Save(folder / "b.s98");
  const fs::path a = Tune().Save(folder / "sub" / "A.S98");  // any letter case, in a subfolder
  std::ofstream(folder / "notes.txt") << "not a log";
  fs::create_directory_symlink(dir.Path, folder / "up");  // a link back up the tree: not followed
  ASSERT_TRUE(guitest::Drop(form.memo, guitest::UriList({folder})));
  // Sorted by path, as orvelant-cli converts them: "music/b.s98" < "music/sub/A.S98".
  EXPECT_EQ(form.memo->Lines(), (std::vector<std::string>{"up: skipped: a symbolic link to a folder: not followed",
                                                          "b.s98: [Done]", "A.S98: [Done]"}));
  // Each result lies beside its source, also in the subfolder, and the upper-case extension
  // becomes .mid as well. The comparison runs the CLI on each file by itself.
  EXPECT_EQ(guitest::ReadBytes(folder / "b.mid"), CliOutput(b, "", "b"));
  EXPECT_EQ(guitest::ReadBytes(folder / "sub" / "A.mid"), CliOutput(a, "", "a"));
  EXPECT_FALSE(fs::exists(folder / "notes.mid"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(OrvelantWindow, FileDroppedOnAnyControlConvertsAndChangesNoControl) {
  const fs::path in = Tune().Save(dir / "tune.s98");
  const auto expected = CliOutput(in, "", "cli");
  int targets = 0;
  guitest::ForEachWidget(&form, [&](Fl_Widget* w) {
    SCOPED_TRACE(targets);
    // The previous target's output is removed first, so each drop has to write the file anew. An
    // assertion that fails here leaves just the lambda, and the missing increment then shows in
    // the final count.
    fs::remove(dir / "tune.mid");
    ASSERT_TRUE(guitest::Drop(w, guitest::UriList({in})));
    EXPECT_EQ(form.memo->Lines(), std::vector<std::string>{"tune.s98: [Done]"});
    EXPECT_EQ(guitest::ReadBytes(dir / "tune.mid"), expected);
    ++targets;
  });
  EXPECT_EQ(targets, 13);  // the form and its twelve controls
  EXPECT_TRUE(form.pitchBendBox->Checked());
  EXPECT_FALSE(form.velocityBox->Checked());
  EXPECT_EQ(form.barValueBox->Text(), "192");
  EXPECT_EQ(picker.Shown, 0);
  EXPECT_TRUE(alerts.empty());
}

// ---- closing the window during a conversion

TEST_F(OrvelantWindow, ClosingTheWindowDuringAConversionStopsItAndWritesNothing) {
  const fs::path first = Tune().Save(dir / "first.s98");
  const fs::path second = Tune().Save(dir / "second.s98");
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "Select");
    // Each round needs its own window because the test closes it. The hooks are set again since
    // the fixture's SetUp() connected those of form.
    gui::OrvelantWindow window;
    window.openDialog.pick = [&](const gui::OpenDialog&) -> std::optional<std::string> { return first.string(); };
    window.showError = [this](const std::string& text) { alerts.push_back(text); };
    window.show();
    Fl::check();
    // A pump that looks for messages at every call, as the window's own does every 10 ms:
    // the window manager's close button is pressed at the fifth.
    int pumped = 0;
    // A test pump replaces the window's own, so it has to do the stopping itself: once the close
    // event has been handled, throwing gui::Cancelled leaves the conversion from within. The count
    // of 5 proves that neither this file nor the second one is pumped again.
    window.pump = [&] {
      if (++pumped == 5) Fl::handle(FL_CLOSE, &window);
      Fl::check();
      if (window.Closed()) throw gui::Cancelled();
    };
    if (dropped)
      ASSERT_TRUE(guitest::Drop(window.memo, guitest::UriList({first, second})));
    else
      Click(window.selectButton);
    EXPECT_FALSE(window.shown());
    EXPECT_EQ(pumped, 5);  // stopped at the first pump call after the close
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"first.s98", "second.s98"}));
    EXPECT_FALSE(window.Converting());
    EXPECT_EQ(window.memo->Text(), dropped ? "first.s98: Please Wait...\n" : "Please Wait...");  // no outcome
  }
  EXPECT_TRUE(alerts.empty());
}

// ---- the keyboard

TEST_F(OrvelantWindow, TabReachesTheScrollBarAndEnterPressesTheFocusedButton) {
  // The keys after Tab go to the window, not to a chosen widget, so FLTK itself must pass them to
  // whatever has the focus. The number going to 193 and back to 192 shows that the scroll bar and
  // then Reset received them.
  Fl::focus(form.resetButton);
  guitest::Key(form.resetButton, FL_Tab);
  ASSERT_EQ(Fl::focus(), form.barScroll);
  Fl::e_keysym = FL_Right;
  Fl::handle(FL_KEYBOARD, &form);
  EXPECT_EQ(form.barValueBox->Text(), "193");
  Fl::focus(form.resetButton);
  Fl::e_keysym = FL_Enter;
  Fl::handle(FL_KEYBOARD, &form);
  EXPECT_EQ(form.barValueBox->Text(), "192");

  const fs::path in = Tune().Save(dir / "tune.s98");
  picker.Answers.push_back(in.string());
  guitest::Key(form.selectButton, FL_Enter, "\r");
  EXPECT_EQ(picker.Shown, 1);
  EXPECT_EQ(form.memo->Text(), "[Done]");
}

TEST_F(OrvelantWindow, SpaceAndEnterToggleTheFocusedCheckBox) {
  // Velocity starts off; each key toggles it, as a click does.
  const std::vector<std::pair<int, bool>> keys = {{' ', true}, {FL_Enter, false}, {FL_KP_Enter, true}, {' ', false}};
  for (const auto& [key, after] : keys) {
    Key(form.velocityBox, key, key == ' ' ? " " : "\r");
    EXPECT_EQ(form.velocityBox->Checked(), after) << key;
  }
  // PitchBend off by the keyboard switches PitchBendVib off, as a click does.
  Key(form.pitchBendBox, FL_Enter, "\r");
  EXPECT_FALSE(form.pitchBendBox->Checked());
  EXPECT_FALSE(form.pitchBendVibBox->Checked());
}

TEST_F(OrvelantWindow, MemoIsReadOnlyAndWrapsLongLinesAndTabLeavesIt) {
  EXPECT_TRUE(form.memo->readonly());
  EXPECT_TRUE(form.memo->wrap());
  // Typed text must leave the memo empty, and Tab must move the focus instead of entering a tab
  // character. The memo is the form's last child, so the focus goes on to Select.
  guitest::Type(form.memo, "typed");
  guitest::Key(form.memo, FL_Tab);
  EXPECT_EQ(form.memo->Text(), "");
  EXPECT_EQ(Fl::focus(), form.selectButton);  // around to the first control
}

}  // namespace
