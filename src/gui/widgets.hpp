// The window layer over FLTK 1.3: forms laid out in pixels, group boxes with a
// caption on the frame line, controls with event properties (onClick, onChange),
// an open-file dialog with a "description|pattern" filter, files dropped anywhere on
// a form, a message pump that stops a conversion once its window is closed, and a
// default error display for exceptions that leave an event handler. Both windows are
// built from it.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Scrollbar.H>

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Outcome.hpp"

namespace gui {

// The font of every control: a proportional Japanese Gothic at 12 pixels.
// FLTK's Xft build takes the first character of a font name as its style
// (' ' = regular), hence the leading space.
inline constexpr Fl_Font kFont = FL_FREE_FONT;
inline constexpr const char* kFontName = " IPAPGothic";
inline constexpr Fl_Fontsize kFontSize = 12;

// Registers kFont (idempotent) and makes FLTK's message boxes use it too.
void UseJapaneseFont();
// Gives a widget the control font for its caption and its text.
void ApplyFont(Fl_Widget& w);

// Processes pending window messages and returns: the pump a long conversion calls.
void ProcessMessages();
// ProcessMessages at most every 10 ms: a conversion calls its pump before every command,
// and asking the display for events that often would cost more than the conversion.
// The clock is read only every kPumpClockEvery calls: even reading it costs as much as
// converting a command.
// When closed is given and *closed is true once the messages have been processed, the
// pump throws Cancelled: the conversion that called it stops and writes nothing.
inline constexpr int kPumpClockEvery = 1024;
std::function<void()> ThrottledMessagePump(const bool* closed = nullptr);

// Thrown by a pump whose window has been closed.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled: the window was closed") {}
};

class Form;

// Shows an error message in a modal message box with the given title, centred on owner
// (when given) but never under the pointer, so that a click meant for the window
// beneath cannot close it unread. Returns once it is closed, or once owner is closed.
void ShowMessageBox(const std::string& title, const std::string& text, Form* owner = nullptr);

// A rectangle in root coordinates.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool operator==(const Rect&) const = default;
};
// Where a message box of box's size goes: centred on over, within the work area, and off
// the pointer (px, py) with a margin: below it, else above, else beside it.
Rect MessageBoxPlace(Rect box, const Rect& over, const Rect& workArea, int px, int py);

// Text broken into lines no wider than width (as widthOf measures them): at the last
// space that fits, or, in a run without spaces (Japanese, a long file name), between
// any two characters. Line breaks of the text stay; a line always keeps one character.
std::string WrapText(const std::string& text, double width, const std::function<double(const std::string&)>& widthOf);
// The text an error display shows for an exception.
std::string ErrorText(const std::exception_ptr& error);

// The local file paths of a dropped text/uri-list (file:// URIs, %-escapes decoded,
// or plain absolute paths); other lines are skipped.
std::vector<std::string> DroppedFiles(const std::string& uriList);
// Dropped paths with each folder replaced by the files the CLIs convert from it: the
// files of its tree with one of the extensions (lower case: ".s98"), sorted by path;
// Notes: a memo line for each folder that could not be read and each link not followed.
struct DroppedItems {
  std::vector<std::string> Files;
  std::vector<std::string> Notes;
};
DroppedItems ExpandFolders(const std::vector<std::string>& dropped, const std::vector<std::string>& extensions);

// True when the file name ends in one of the extensions (".s98"), in any letter case.
bool HasExtension(const std::string& fileName, std::initializer_list<const char*> extensions);

// How a conversion ended, for a memo: its text, then each note in parentheses.
std::string OutcomeText(const base::Outcome& outcome);

// Places a new control at left, top (relative to its parent, whether that is
// the form or a group box) with the given size and caption.
template <class Control>
Control* Place(Fl_Group& parent, int left, int top, int width, int height, const char* caption = nullptr) {
  const bool isWindow = parent.as_window() != nullptr;
  const int x = isWindow ? left : parent.x() + left;
  const int y = isWindow ? top : parent.y() + top;
  Fl_Group* saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  auto* c = new Control(x, y, width, height);
  Fl_Group::current(saved);
  if (caption) c->copy_label(caption);
  ApplyFont(*c);
  parent.add(c);
  return c;
}

// What names a program on the desktop: its window class (the desktop entry's
// StartupWMClass), the title of its message boxes and its icon (a PNG image).
struct ProgramIdentity {
  const char* windowClass;
  const char* title;
  const unsigned char* iconPng;
  std::size_t iconPngSize;
};

// Base of the program's windows. Exceptions that escape an event handler of
// one of its controls are caught here and shown by showError; the form
// stays usable. Escape does not close it; the window manager's close does, and
// stops a conversion that runs with the form's MessagePump.
// Files dropped anywhere on it, on any of its controls too, go to onDropFiles,
// never into a control.
class Form : public Fl_Double_Window {
 public:
  Form(int clientWidth, int clientHeight, const char* caption, const ProgramIdentity& identity);

  // Default error display: a message box titled with the program's name;
  // replaceable (tests record the text instead).
  std::function<void(const std::string&)> showError;
  // Receives the local files of a drop, in the order given, from the event loop
  // right after the drop; a drop without a handler is refused.
  std::function<void(const std::vector<std::string>&)> onDropFiles;

  ~Form() override;
  int handle(int event) override;

  // Runs an event handler of a control of this form.
  void Dispatch(const std::function<void()>& handler);
  // Runs an event handler for the widget w, through the form that holds it.
  static void DispatchFor(Fl_Widget* w, const std::function<void()>& handler);

  // A drag-and-drop event (or the paste that ends a drop) that reached a control of a
  // form: handled by the form, wherever the pointer is; nothing for any other event.
  static std::optional<int> RouteDrop(Fl_Widget* control, int event);

  // The pump for a conversion of this form: ThrottledMessagePump, throwing Cancelled
  // once the window has been closed.
  std::function<void()> MessagePump() const { return ThrottledMessagePump(&closed_); }
  // True once the window manager has closed the window.
  bool Closed() const { return closed_; }
  // True while a conversion runs.
  bool Converting() const { return converting_; }
  // Runs job at once when the form is idle; else it waits until the jobs before it have
  // ended, the one running included (with its chooser and its message boxes). Jobs queued
  // when the window is closed never run.
  void RunInTurn(std::function<void()> job);
  // True while a job of RunInTurn runs: a click or a drop now waits for its turn.
  bool Busy() const { return running_; }
  // Jobs waiting for their turn.
  std::size_t Waiting() const { return queue_.size(); }

 protected:
  // Marks a conversion as running while it lives.
  class ConversionScope {
   public:
    explicit ConversionScope(Form& form) : flag_(form.converting_) { flag_ = true; }
    ~ConversionScope() { flag_ = false; }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;

   private:
    bool& flag_;
  };

  // Fixed dialog border: the user cannot resize the window.
  void FixedDialog();
  // Sizeable border; the controls keep their place and size.
  void SizeableKeepingLayout();
  void PlaceAt(int left, int top);
  void CenterOnDesktop();

 private:
  // Hands the dropped files over once the drop itself has ended, so the program
  // that dragged them is not held while they convert.
  static void DeliverDrop(void* form);
  // The window manager's close button: hides the window, and a conversion running stops.
  static void CloseUnlessEscape(Fl_Widget* w, void*);
  std::vector<std::string> droppedFiles_;
  bool dropReleased_ = false;  // a drop was taken: the next paste carries its text
  bool closed_ = false;
  bool converting_ = false;
  bool running_ = false;
  std::deque<std::function<void()>> queue_;
};

// A control whose drag-and-drop events go to its form (Form::RouteDrop).
template <class Base>
class DropsToForm : public Base {
 public:
  using Base::Base;
  int handle(int event) override {
    if (const std::optional<int> handled = Form::RouteDrop(this, event)) return *handled;
    return Base::handle(event);
  }
};

// Frame with its caption on the top line; children are placed relative to it.
class GroupBox : public DropsToForm<Fl_Group> {
 public:
  GroupBox(int x, int y, int w, int h);

 protected:
  void draw() override;
};

// Push button: a click, or Space or Enter while it has the focus, fires onClick.
class Button : public DropsToForm<Fl_Button> {
 public:
  Button(int x, int y, int w, int h);
  int handle(int event) override;
  std::function<void()> onClick;
};

// Check box: a click, or Space or Enter while it has the focus, toggles it.
class CheckBox : public DropsToForm<Fl_Check_Button> {
 public:
  CheckBox(int x, int y, int w, int h);
  int handle(int event) override;
  bool Checked() const { return value() != 0; }
  // Changing the state fires onClick, as a click does.
  void SetChecked(bool on);
  std::function<void()> onClick;
};

// Horizontal scroll bar with integer positions from Min to Max. It takes the focus
// from Tab; the arrow keys and the mouse wheel move it a position at a time.
class ScrollBar : public DropsToForm<Fl_Scrollbar> {
 public:
  ScrollBar(int x, int y, int w, int h);
  int handle(int event) override;
  void SetRange(int min, int max);
  int Min() const { return int(minimum()); }
  int Max() const { return int(maximum()); }
  int Position() const { return int(value()); }
  // Clamps to Min..Max; fires onChange when the position changes.
  void SetPosition(int position);
  std::function<void()> onChange;
};

// Single-line box that shows a value: it looks like an edit box and its text can
// be selected and copied, but typing, pasting and dropping change nothing.
class DisplayBox : public DropsToForm<Fl_Input> {
 public:
  DisplayBox(int x, int y, int w, int h);
  std::string Text() const { return value(); }
  void SetText(const std::string& text) { value(text.c_str()); }
};

// Multi-line box of messages: read-only (its text can be selected and copied), long
// lines wrapped. Its text is a list of lines; as the text, each line added is
// followed by a line break.
class Memo : public DropsToForm<Fl_Multiline_Input> {
 public:
  Memo(int x, int y, int w, int h);
  // The text as set; the box shows it wrapped to its width (WrapText): FLTK's own wrap
  // breaks only at spaces, so Japanese text and long file names ran off the right edge.
  std::string Text() const { return text_; }
  void SetText(const std::string& text);
  void resize(int x, int y, int w, int h) override;
  // Up and Down move the caret a line, Page Up and Page Down a memo's height of lines,
  // Home and End to the start and end of its line; the view follows the caret.
  int handle(int event) override;
  std::vector<std::string> Lines() const;
  void AddLine(const std::string& line);
  // Replaces the last line (adds it to an empty memo).
  void SetLastLine(const std::string& line);
  // Replaces the first line that reads `from` with `to`, the rest of the text as it was;
  // false when no line reads so.
  bool ReplaceLine(const std::string& from, const std::string& to);
  // Removes the first line that reads `line`; false when none does.
  bool RemoveLine(const std::string& line);
  // Adds line above the first line that ends with `ending`; at the end when none does.
  void AddLineAbove(const std::string& line, const std::string& ending);

 private:
  // Sets the text and shows it wrapped; keepEnd: the end in view (the newest line).
  void Show(std::string text, bool keepEnd);
  std::string text_;
};

// Open-file dialog. Filter as "description|pattern|description|pattern",
// several patterns of one entry separated by ';'.
class OpenDialog {
 public:
  using Picker = std::function<std::optional<std::string>(const OpenDialog&)>;

  std::string filter;
  std::string title;
  std::string fileName;  // the chosen file after Execute returned true
  // Shows the chooser; nothing when the user cancels. Replaceable.
  Picker pick = NativePicker;

  // True with fileName set when a file was chosen; false (fileName unchanged) on cancel.
  bool Execute();

  // The filter in the form Fl_Native_File_Chooser takes ("desc\tpattern\n...").
  static std::string FltkFilter(const std::string& filter);
  // FLTK's own chooser (the GTK one prints GTK warnings on stderr when it first opens),
  // with a name field that takes a typed path as it is: absolute, or relative to the
  // folder shown (ChooserPath); Enter or "開く" opens a folder or picks a file.
  static std::optional<std::string> NativePicker(const OpenDialog& dialog);
  // The path that typed names in the chooser showing folder: "~" and "$VAR" expanded,
  // a relative name taken from folder, "." and ".." resolved.
  static std::string ChooserPath(const std::string& folder, const std::string& typed);
};

// Shows the main form and runs the message loop until it is closed.
int Run(Form& mainForm);

}  // namespace gui
