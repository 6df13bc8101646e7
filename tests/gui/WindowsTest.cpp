// What both windows do alike: their place on the desktop, Escape, and the title of the
// error message box; one typed suite over orvelant's and pellion's window.
#include <gtest/gtest.h>

#include "Drawing.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GuiTest.hpp"
#include "gui/OrvelantWindow.hpp"
#include "gui/PellionWindow.hpp"

namespace {

namespace fs = std::filesystem;

// What tells the two windows apart in these tests.
template <class W>
struct WindowFacts;

template <>
struct WindowFacts<gui::OrvelantWindow> {
  static constexpr const char* kClass = "orvelant";
  static constexpr const char* kTitle = "Orvelant";
  static constexpr const char* kMissingFile = "gone.s98";
  static gui::Button* OpenButton(gui::OrvelantWindow& w) { return w.selectButton; }
};

template <>
struct WindowFacts<gui::PellionWindow> {
  static constexpr const char* kClass = "pellion";
  static constexpr const char* kTitle = "Pellion";
  static constexpr const char* kMissingFile = "gone.vgm";
  static gui::Button* OpenButton(gui::PellionWindow& w) { return w.openButton; }
};

template <class W>
class Windows : public ::testing::Test {
 protected:
  using Facts = WindowFacts<W>;
  void SetUp() override {
    form.show();
    Fl::check();
  }
  guitest::ScratchDir dir;
  W form;
};

using WindowTypes = ::testing::Types<gui::OrvelantWindow, gui::PellionWindow>;
TYPED_TEST_SUITE(Windows, WindowTypes);

TYPED_TEST(Windows, CarryTheirWindowClassAndIconToTheDesktop) {
  EXPECT_STREQ(this->form.xclass(), TestFixture::Facts::kClass);
  const guitest::XWindowFacts facts = guitest::ReadXWindowFacts(this->form);
  EXPECT_EQ(facts.instance, TestFixture::Facts::kClass);  // the desktop entry's StartupWMClass
  EXPECT_EQ(facts.iconSizes, (std::vector<std::pair<unsigned long, unsigned long>>{{48, 48}}));
}

TYPED_TEST(Windows, EscapeLeavesThemOpen) {
  guitest::PressEscape(this->form.memo);
  Fl::check();
  EXPECT_TRUE(this->form.shown());
  EXPECT_TRUE(this->form.visible());
}

TYPED_TEST(Windows, ErrorMessageBoxIsTitledWithTheProgramName) {
  const std::string gone = (this->dir / TestFixture::Facts::kMissingFile).string();
  this->form.openDialog.pick = [&](const gui::OpenDialog&) -> std::optional<std::string> { return gone; };
  guitest::ModalWindowCatcher catcher;
  catcher.Arm();
  guitest::Click(TestFixture::Facts::OpenButton(this->form));
  EXPECT_EQ(catcher.title, TestFixture::Facts::kTitle);
}

TYPED_TEST(Windows, CloseButtonDuringTheErrorBoxClosesBoth) {
  const std::string gone = (this->dir / TestFixture::Facts::kMissingFile).string();
  this->form.openDialog.pick = [&](const gui::OpenDialog&) -> std::optional<std::string> { return gone; };
  // Once the box is up, the window manager's close button of the window beneath it.
  struct Closer {
    TypeParam* form;
    Fl_Window* box = nullptr;
    static void Tick(void* self) {
      auto* c = static_cast<Closer*>(self);
      if (!Fl::modal()) {
        Fl::repeat_timeout(0.05, Tick, self);
        return;
      }
      c->box = Fl::modal();
      Fl::handle(FL_CLOSE, c->form);
    }
  };
  Closer closer{&this->form};
  Fl::add_timeout(0.2, Closer::Tick, &closer);
  guitest::Click(TestFixture::Facts::OpenButton(this->form));  // returns once the box is gone
  Fl::remove_timeout(Closer::Tick, &closer);
  ASSERT_NE(closer.box, nullptr);
  EXPECT_TRUE(this->form.Closed());
  EXPECT_FALSE(this->form.shown());
  EXPECT_EQ(Fl::modal(), nullptr);         // the box is closed too
  EXPECT_EQ(Fl::first_window(), nullptr);  // nothing left open: the program ends
}

}  // namespace
