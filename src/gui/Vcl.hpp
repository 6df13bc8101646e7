// A small form-and-controls layer over FLTK 1.3 in the manner of a classic
// dialog toolkit: forms laid out in pixels, group boxes with a caption on the
// frame line, event properties (OnClick, OnChange), an open-file dialog with a
// "description|pattern" filter, and a default error display for exceptions that
// leave an event handler. Both windows are built from it.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Scrollbar.H>

// Xlib's X.h (pulled in by <FL/fl_draw.H> and <FL/x.H>) names the mouse
// buttons Button1 to Button5 as macros, while the forms name their push
// buttons so: a unit that needs both includes the X headers first.
#undef Button1
#undef Button2
#undef Button3
#undef Button4
#undef Button5

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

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
std::function<void()> ThrottledMessagePump();

// Shows an error message in a modal message box (the default error display).
void ShowMessageBox(const std::string& text);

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

// Base of the program's windows. Exceptions that escape an event handler of
// one of its controls are caught here and shown by ShowException; the form
// stays usable.
class TForm : public Fl_Double_Window {
 public:
  TForm(int clientWidth, int clientHeight, const char* caption);

  // Default error display; replaceable (tests record the text instead).
  std::function<void(const std::string&)> ShowException = ShowMessageBox;

  // Runs an event handler of a control of this form.
  void Dispatch(const std::function<void()>& handler);
  // Runs an event handler for the widget w, through the form that holds it.
  static void DispatchFor(Fl_Widget* w, const std::function<void()>& handler);

 protected:
  // Fixed dialog border: the user cannot resize the window.
  void FixedDialog();
  // Sizeable border; the controls keep their place and size.
  void SizeableKeepingLayout();
  void PlaceAt(int left, int top);
  void CenterOnDesktop();
};

// Frame with its caption on the top line; children are placed relative to it.
class TGroupBox : public Fl_Group {
 public:
  TGroupBox(int x, int y, int w, int h);

 protected:
  void draw() override;
};

class TButton : public Fl_Button {
 public:
  TButton(int x, int y, int w, int h);
  std::function<void()> OnClick;
};

class TCheckBox : public Fl_Check_Button {
 public:
  TCheckBox(int x, int y, int w, int h);
  bool Checked() const { return value() != 0; }
  // Changing the state fires OnClick, as a click does.
  void SetChecked(bool on);
  std::function<void()> OnClick;
};

// Horizontal scroll bar with integer positions from Min to Max.
class TScrollBar : public Fl_Scrollbar {
 public:
  TScrollBar(int x, int y, int w, int h);
  void SetRange(int min, int max);
  int Min() const { return int(minimum()); }
  int Max() const { return int(maximum()); }
  int Position() const { return int(value()); }
  // Clamps to Min..Max; fires OnChange when the position changes.
  void SetPosition(int position);
  std::function<void()> OnChange;
};

// Single-line edit box.
class TEdit : public Fl_Input {
 public:
  TEdit(int x, int y, int w, int h);
  std::string Text() const { return value(); }
  void SetText(const std::string& text) { value(text.c_str()); }
};

// Multi-line edit box. Its text is a list of lines; as the text, each line
// added is followed by a line break.
class TMemo : public Fl_Multiline_Input {
 public:
  TMemo(int x, int y, int w, int h);
  std::string Text() const { return value(); }
  void SetText(const std::string& text);
  std::vector<std::string> Lines() const;
  void AddLine(const std::string& line);
};

// Open-file dialog. Filter as "description|pattern|description|pattern",
// several patterns of one entry separated by ';'.
class TOpenDialog {
 public:
  using Picker = std::function<std::optional<std::string>(const TOpenDialog&)>;

  std::string Filter;
  std::string Title;
  std::string FileName;  // the chosen file after Execute returned true
  // Shows the chooser; nothing when the user cancels. Replaceable.
  Picker Pick = NativePicker;

  // True with FileName set when a file was chosen; false (FileName unchanged) on cancel.
  bool Execute();

  // The filter in the form Fl_Native_File_Chooser takes ("desc\tpattern\n...").
  static std::string FltkFilter(const std::string& filter);
  static std::optional<std::string> NativePicker(const TOpenDialog& dialog);
};

// Shows the main form and runs the message loop until it is closed.
int Run(TForm& mainForm);

}  // namespace vcl
