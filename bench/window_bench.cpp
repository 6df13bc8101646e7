// orv_window_bench orvelant|pellion FILE
// Opens a program's window, converts FILE through it as "Select" (or "開く") does,
// with the window's own message pump, and exits: a whole-process timing of a
// conversion in the window, beside the CLI's. Needs an X display.
#include <FL/Fl.H>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gui/OrvelantWindow.hpp"
#include "gui/PellionWindow.hpp"

namespace {

template <class Window>
int ConvertIn(Window& window, const std::string& file, void (Window::*click)()) {
  bool failed = false;
  window.showError = [&](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  };
  window.openDialog.pick = [&](const gui::OpenDialog&) -> std::optional<std::string> { return file; };
  window.show();
  Fl::check();
  window.Dispatch([&] { (window.*click)(); });
  std::printf("%s\n", window.memo->Text().c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orv_window_bench orvelant|pellion FILE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "orvelant") == 0) {
    gui::OrvelantWindow window;
    return ConvertIn(window, argv[2], &gui::OrvelantWindow::SelectClick);
  }
  gui::PellionWindow window;
  return ConvertIn(window, argv[2], &gui::PellionWindow::OpenClick);
}
