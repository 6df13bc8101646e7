// Helpers for the window tests: user input and drops sent through FLTK's own event path,
// a scratch folder per test, file reads and runs of the command-line twins.
// Include after <gtest/gtest.h> (Xlib, pulled in by FLTK, defines None).
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gui/widgets.hpp"

namespace guitest {

namespace fs = std::filesystem;

// A mouse click (press and release of the left button) in the middle of w,
// or at offset dx from its left edge.
inline void Click(Fl_Widget* w, std::optional<int> dx = std::nullopt) {
  Fl_Window* win = w->as_window() ? w->as_window() : w->top_window();
  Fl::e_x = w->x() + (dx ? *dx : w->w() / 2);
  Fl::e_y = w->y() + w->h() / 2;
  Fl::e_x_root = win->x() + Fl::e_x;
  Fl::e_y_root = win->y() + Fl::e_y;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::e_is_click = 1;
  Fl::handle(FL_PUSH, win);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, win);
}

// A key press sent to the widget that has the keyboard focus after focusing w.
inline void Key(Fl_Widget* w, int keysym, const char* text = "") {
  Fl_Window* win = w->top_window();
  Fl::focus(w);
  static char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.15s", text);
  Fl::e_keysym = keysym;
  Fl::e_state = 0;
  Fl::e_text = buffer;
  Fl::e_length = int(std::char_traits<char>::length(buffer));
  Fl::handle(FL_KEYBOARD, win);
}

// Files dropped onto the window at the middle of w, through the path FLTK's X11
// code takes for an Xdnd drop from a file manager: DND enter and drag sent to the
// window; the pointer entering the control under it (a GTK drag source lets the
// pointer go before it sends the drop); the release sent to the window, which hands
// it to the widget below the mouse; the dropped text (a text/uri-list) pasted into
// that widget; and the event loop run once.
// Returns false when the window refused the drop.
inline bool Drop(Fl_Widget* w, const std::string& uriList, bool runEventLoop = true) {
  Fl_Window* win = w->as_window() ? w->as_window() : w->top_window();
  const bool isWindow = w == win;
  Fl::e_x = (isWindow ? 0 : w->x()) + w->w() / 2;
  Fl::e_y = (isWindow ? 0 : w->y()) + w->h() / 2;
  Fl::e_x_root = win->x() + Fl::e_x;
  Fl::e_y_root = win->y() + Fl::e_y;
  static char empty[1] = "";
  Fl::e_text = empty;
  Fl::e_length = 0;
  Fl::handle(FL_DND_ENTER, win);
  Fl::handle(FL_DND_DRAG, win);
  Fl::e_state = 0;
  Fl::handle(FL_MOVE, win);
  Fl::e_text = empty;
  Fl::e_length = 0;
  if (!Fl::handle(FL_DND_RELEASE, win)) return false;
  Fl_Widget* requestor = Fl::belowmouse();
  if (!requestor) return false;
  static std::string text;
  text = uriList;
  Fl::e_text = text.data();
  Fl::e_length = int(text.size());
  requestor->handle(FL_PASTE);
  if (runEventLoop) Fl::check();  // the event loop hands the files over once the drop has ended
  return true;
}

// A file's URI as a file manager puts it into a text/uri-list.
inline std::string FileUri(const std::filesystem::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// The text/uri-list of several files: each URI ended by CR LF.
inline std::string UriList(const std::vector<std::filesystem::path>& files) {
  std::string list;
  for (const auto& f : files) list += FileUri(f) + "\r\n";
  return list;
}

// Escape pressed in the window (focus on w).
inline void PressEscape(Fl_Widget* w) { Key(w, FL_Escape); }

// The modal window FLTK shows next (a message box or a chooser): its title, then closed
// as the window manager closes it.
struct ModalWindowCatcher {
  std::string title;
  bool isFltkWindow = false;
  ModalWindowCatcher() = default;
  ModalWindowCatcher(const ModalWindowCatcher&) = delete;
  ModalWindowCatcher& operator=(const ModalWindowCatcher&) = delete;
  ~ModalWindowCatcher() { Fl::remove_timeout(Catch, this); }
  void Arm() { Fl::add_timeout(0.3, Catch, this); }
  static void Catch(void* self) {
    auto* c = static_cast<ModalWindowCatcher*>(self);
    Fl_Window* shown = Fl::modal();
    if (!shown) {
      Fl::repeat_timeout(0.1, Catch, self);
      return;
    }
    c->title = shown->label() ? shown->label() : "";
    c->isFltkWindow = true;
    Fl::handle(FL_CLOSE, shown);  // the window manager's close button
  }
};

// Types text into an edit box, replacing what is selected (all of it by default).
inline void Type(Fl_Input_* edit, const std::string& text, bool selectAll = true) {
  Fl::focus(edit);
  if (selectAll) edit->position(0, edit->size());
  for (char c : text) Key(edit, (unsigned char)c, std::string(1, c).c_str());
}

// Answers for an injected file picker: each element is one dialog shown
// (a path, or nothing for Cancel). Counts how often the dialog was shown.
struct ScriptedPicker {
  std::deque<std::optional<std::string>> Answers;
  int Shown = 0;
  gui::OpenDialog::Picker Bind() {
    return [this](const gui::OpenDialog&) -> std::optional<std::string> {
      ++Shown;
      if (Answers.empty()) return std::nullopt;
      auto a = Answers.front();
      Answers.pop_front();
      return a;
    };
  }
};

// A fresh folder under the system temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("orv_gui_") + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum((unsigned char)c) && c != '_') c = '_';
    Path = fs::temp_directory_path() / name;
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path operator/(const std::string& name) const { return Path / name; }
  // Regular files in the folder, by name, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Path;
};

inline std::vector<unsigned char> ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs a command-line twin; returns its exit status.
inline int RunTool(const std::string& tool, const std::string& arguments) {
  const std::string command = "'" + tool + "' " + arguments + " >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Every widget below (and including) w.
inline void ForEachWidget(Fl_Widget* w, const std::function<void(Fl_Widget*)>& f) {
  f(w);
  if (auto* g = w->as_group())
    for (int i = 0; i < g->children(); ++i) ForEachWidget(g->child(i), f);
}

}  // namespace guitest
