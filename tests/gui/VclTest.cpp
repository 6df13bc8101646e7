// The form-and-controls layer: filters, dialog, memo lines, event firing,
// placement, error display, the font and the group box frame.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "GuiTest.hpp"

namespace {

using guitest::Click;

// ---- open-file dialog

struct FilterCase {
  // Pairs of caption and pattern separated by "|", with ";" between the patterns of one caption.
  const char* filter;
  // One "caption, tab, pattern" line per pair. Several patterns share a brace group, so
  // *.vgm;*.vgz becomes *.{vgm,vgz}, while a single one stays as it is.
  const char* fltk;
};

// Shows the filter text in GoogleTest's failure messages instead of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.filter; }

class DialogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DialogFilter, BecomesTheNativeChooserFilter) {
  EXPECT_EQ(vcl::TOpenDialog::FltkFilter(GetParam().filter), GetParam().fltk);
}

INSTANTIATE_TEST_SUITE_P(Filters, DialogFilter,
                         ::testing::Values(FilterCase{"S98ファイル|*.s98", "S98ファイル\t*.s98"},
                                           FilterCase{"vgm|*.vgm;*.vgz", "vgm\t*.{vgm,vgz}"},
                                           FilterCase{"a|*.x|b|*.y", "a\t*.x\nb\t*.y"},
                                           FilterCase{"all|*", "all\t*"}));

TEST(OpenDialog, ExecuteTakesTheChosenFileAndKeepsTheOldOneOnCancel) {
  vcl::TOpenDialog dialog;
  guitest::ScriptedPicker picker;
  dialog.Pick = picker.Bind();
  // One answer for each Execute call below, taken in this order: a path, a cancel and an empty
  // string.
  picker.Answers = {std::string("/music/a.s98"), std::nullopt, std::string()};

  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/music/a.s98");
  EXPECT_FALSE(dialog.Execute());  // Cancel
  EXPECT_EQ(dialog.FileName, "/music/a.s98");
  EXPECT_FALSE(dialog.Execute());  // an empty answer is no choice either
  EXPECT_EQ(picker.Shown, 3);
}

// ---- a form with one control of each kind

struct SampleForm : vcl::TForm {
  SampleForm() : vcl::TForm(300, 200, "Sample") {
    Group = vcl::Place<vcl::TGroupBox>(*this, 10, 10, 160, 100, "Options");
    // The parent is the group box, and 9, 19 count from its corner, not from the form's.
    Box = vcl::Place<vcl::TCheckBox>(*Group, 9, 19, 132, 20, "Box");
    Bar = vcl::Place<vcl::TScrollBar>(*Group, 9, 47, 142, 20);
    Bar->SetRange(32, 1024);
    // The position inside 32..1024 from which the scroll bar test starts; setting 192 there has to
    // count as no change.
    Bar->value(192);
    Button = vcl::Place<vcl::TButton>(*this, 200, 150, 78, 29, "Go");
    Memo = vcl::Place<vcl::TMemo>(*this, 180, 10, 110, 80);
  }
  // These pointers refer to controls inside the form and are valid only as long as it lives.
  vcl::TGroupBox* Group;
  vcl::TCheckBox* Box;
  vcl::TScrollBar* Bar;
  vcl::TButton* Button;
  vcl::TMemo* Memo;
};

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the form's error display, so exceptions from handlers end up in a list that the
    // tests compare.
    form.ShowException = [this](const std::string& text) { alerts.push_back(text); };
  }
  SampleForm form;
  std::vector<std::string> alerts;
};

TEST_F(Layer, ChildrenOfAGroupBoxArePlacedRelativeToIt) {
  EXPECT_EQ(form.Box->parent(), form.Group);
  // The group's corner plus the offset given to Place: 10 + 9 = 19 across and 10 + 19 = 29 down.
  EXPECT_EQ(form.Box->x(), 19);
  EXPECT_EQ(form.Box->y(), 29);
  EXPECT_EQ(form.Button->parent(), &form);
  EXPECT_EQ(form.Button->x(), 200);
  EXPECT_EQ(form.Button->y(), 150);
}

TEST_F(Layer, ExceptionsLeavingAHandlerGoToTheErrorDisplay) {
  int runs = 0;
  form.Button->OnClick = [&] {
    ++runs;
    if (runs == 1) throw std::runtime_error("a.s98: cannot open");
    // An int has no message to show, so it must arrive as the general text. The third click throws
    // nothing and proves that the button still works after both.
    if (runs == 2) throw 42;
  };
  Click(form.Button);
  Click(form.Button);
  Click(form.Button);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(alerts, (std::vector<std::string>{"a.s98: cannot open", "不明なエラー"}));
}

TEST_F(Layer, CheckBoxFiresOnClickWhenItsStateChanges) {
  int clicks = 0;
  form.Box->OnClick = [&] { ++clicks; };
  Click(form.Box);
  EXPECT_TRUE(form.Box->Checked());
  form.Box->SetChecked(true);  // no change
  // A change made by the program fires OnClick as a user's click does; with the one real click
  // that makes two.
  form.Box->SetChecked(false);
  EXPECT_FALSE(form.Box->Checked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(Layer, ScrollBarClampsAndFiresOnChangeOnlyOnAChange) {
  std::vector<int> seen;
  form.Bar->OnChange = [&] { seen.push_back(form.Bar->Position()); };
  form.Bar->SetPosition(192);   // unchanged
  form.Bar->SetPosition(5000);  // clamped
  form.Bar->SetPosition(1024);  // unchanged after clamping
  // Clamped up to 32. Left then has nowhere to go and fires nothing, and Right moves one step to
  // 33.
  form.Bar->SetPosition(-7);
  guitest::Key(form.Bar, FL_Left);  // already at the minimum
  guitest::Key(form.Bar, FL_Right);
  EXPECT_EQ(seen, (std::vector<int>{1024, 32, 33}));
}

TEST_F(Layer, MemoLinesAreAddedAfterTheLastOne) {
  form.Memo->SetText("ファイルを選択して下さい。");
  EXPECT_EQ(form.Memo->Lines(), std::vector<std::string>{"ファイルを選択して下さい。"});
  form.Memo->AddLine("");
  form.Memo->AddLine("未知のイベントが存在します.");
  EXPECT_EQ(form.Memo->Lines(),
            (std::vector<std::string>{"ファイルを選択して下さい。", "", "未知のイベントが存在します."}));
  // SetText stores its text without a final break. The first AddLine therefore ends that line
  // before adding its own, and each added line ends with a break.
  EXPECT_EQ(form.Memo->Text(), "ファイルを選択して下さい。\n\n未知のイベントが存在します.\n");

  form.Memo->SetText("");
  // In an empty memo there is no earlier line to end, so one blank line gives one entry and not
  // two.
  form.Memo->AddLine("");
  EXPECT_EQ(form.Memo->Lines(), std::vector<std::string>{""});
}

// ---- font and drawing

TEST(Font, JapaneseGothicDrawsAFullWidthCharacterIn12Pixels) {
  // This test creates no form, so it sets the font up itself before measuring.
  vcl::UseJapaneseFont();
  EXPECT_EQ(int(guitest::TextWidth(vcl::kFont, vcl::kFontSize, "指") + 0.5), 12);
  EXPECT_EQ(int(guitest::TextWidth(vcl::kFont, vcl::kFontSize, "S98ファイル") + 0.5) > 5 * 12, true);
}

// The caption interrupts the engraved frame line, which runs half a text height below the top.
TEST_F(Layer, GroupBoxDrawsItsCaptionOnTheFrameLine) {
  const int gw = form.Group->w(), rows = 20;
  const std::vector<unsigned char> pixels = guitest::DrawToPixels(*form.Group);
  // Three bytes per pixel. The assertion guards the lookups below, which index the buffer without
  // checking.
  ASSERT_EQ(pixels.size(), std::size_t(3 * gw * form.Group->h()));
  const auto dark = [&](int x, int y) {
    const unsigned char* p = &pixels[3 * (y * gw + x)];
    // Dark means that the average of the three colour values is under 160.
    return p[0] + p[1] + p[2] < 3 * 160;
  };
  const int lineY = guitest::TextHeight(vcl::kFont, vcl::kFontSize) / 2;
  // The caption is taken to start 8 pixels from the left edge, so its columns run from 8 up to
  // this value.
  const int captionEnd = 8 + int(guitest::TextWidth(vcl::kFont, vcl::kFontSize, "Options"));
  // Stays -1 when no row qualifies, which fails the comparison with lineY. A row must be dark at
  // two distant points, just past the caption and near the right edge, so a stray pixel isn't
  // taken for the line.
  int frameRow = -1;  // first row with a dark line right of the caption
  for (int y = 0; y < rows && frameRow < 0; ++y)
    if (dark(captionEnd + 10, y) && dark(gw - 10, y)) frameRow = y;
  EXPECT_EQ(frameRow, lineY);
  EXPECT_TRUE(dark(3, lineY));  // the line also runs left of the caption
  // Counts dark pixels, each true adding 1; more than 20 shows that text was really drawn there.
  int captionInk = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < captionEnd; ++x) captionInk += dark(x, y);
  EXPECT_GT(captionInk, 20);
  int lineUnderCaption = 0;
  for (int x = 8; x < captionEnd; ++x) lineUnderCaption += dark(x, lineY);
  // An unbroken line would be dark in all captionEnd - 8 columns, so a smaller count means that
  // the caption leaves gaps in it.
  EXPECT_LT(lineUnderCaption, captionEnd - 8);  // interrupted by the caption
}

}  // namespace
