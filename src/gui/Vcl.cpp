/*
 * Implements the form and control layer on top of FLTK. A control's constructor installs an FLTK
 * callback, which passes the control's OnClick or OnChange to TForm::DispatchFor; that finds the
 * enclosing form and runs the handler where exceptions are caught and shown. Setters such as
 * SetChecked and SetPosition call the handler directly instead, so an exception there travels to
 * the caller. The form's constructor registers the shared font, and the file dialog translates its
 * filter text before it opens the native chooser.
 */
#include "gui/Vcl.hpp"

#include <chrono>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <exception>

namespace vcl {

void UseJapaneseFont() {
  Fl::set_font(kFont, kFontName);
  fl_message_font(kFont, kFontSize);
}

void ApplyFont(Fl_Widget& w) {
  w.labelfont(kFont);
  w.labelsize(kFontSize);
  // Only input widgets have a text font apart from the label font; for others the cast gives null
  // and the caption font is enough.
  if (auto* input = dynamic_cast<Fl_Input_*>(&w)) {
    input->textfont(kFont);
    input->textsize(kFontSize);
  }
}

void ProcessMessages() { Fl::check(); }

std::function<void()> ThrottledMessagePump() {
  // The time of the last pump lives inside the closure, so each copy of the function keeps its
  // own. After a pump at 0 ms, a call at 4 ms returns at once and one at 11 ms pumps again. The
  // steady clock keeps changes of the system time out of this.
  return [last = std::chrono::steady_clock::time_point{}]() mutable {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(10)) return;
    last = now;
    Fl::check();
  };
}

// The text goes in as an argument, not as the format, so a percent sign in a file name is shown as
// it is.
void ShowMessageBox(const std::string& text) { fl_alert("%s", text.c_str()); }

// ---- TForm

TForm::TForm(int clientWidth, int clientHeight, const char* caption)
    : Fl_Double_Window(clientWidth, clientHeight) {
  // An FLTK group makes itself the current parent when constructed. Ending that here keeps later
  // widgets from being added by themselves; Place adds them explicitly.
  end();
  UseJapaneseFont();
  copy_label(caption);
  color(FL_BACKGROUND_COLOR);  // button face
}

// Catches everything, so that no exception unwinds through FLTK's event loop. An empty handler is
// simply skipped, which lets a control go without one.
void TForm::Dispatch(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    if (ShowException) ShowException(e.what());
  } catch (...) {
    if (ShowException) ShowException("不明なエラー");
  }
}

void TForm::DispatchFor(Fl_Widget* w, const std::function<void()>& handler) {
  // A widget that is itself a window is used directly. One outside any window gives null, the cast
  // below then fails, and the plain path at the end takes over.
  Fl_Window* top = w->as_window() ? w->as_window() : w->top_window();
  if (auto* form = dynamic_cast<TForm*>(top)) {
    form->Dispatch(handler);
    return;
  }
  // A control outside any form: run the handler with the plain default display.
  try {
    if (handler) handler();
  } catch (const std::exception& e) {
    ShowMessageBox(e.what());
  }
}

void TForm::FixedDialog() {
  resizable(nullptr);
  // Equal minimum and maximum sizes tell the window manager to offer no resizing.
  size_range(w(), h(), w(), h());
}

void TForm::SizeableKeepingLayout() {
  // A 1-pixel box in the bottom-right corner takes all growth, so controls
  // above and to the left of it keep their position and size.
  auto* corner = Place<Fl_Box>(*this, w() - 1, h() - 1, 1, 1);
  resizable(corner);
  size_range(1, 1);
}

void TForm::PlaceAt(int left, int top) { position(left, top); }

void TForm::CenterOnDesktop() {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  // The work area need not start at 0,0, so its origin is added. A 294 x 114 form in a 1920 x 1040
  // area at 0,0 lands at 813,463.
  position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
}

// ---- TGroupBox

TGroupBox::TGroupBox(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
  end();
  box(FL_NO_BOX);
  align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);  // drawn by draw(), never by the parent
}

void TGroupBox::draw() {
  // When only a child needs redrawing, background and frame are skipped: filling the rectangle
  // would erase children that draw_children then leaves alone.
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_font(labelfont(), labelsize());
    const int textHeight = fl_height();
    // Puts the frame's top line at half the caption's height. With y 9 and a text height of 14 the
    // line is at 16, and the frame is 7 pixels shorter than the group.
    const int frameTop = y() + textHeight / 2;
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    draw_box(FL_ENGRAVED_FRAME, x(), frameTop, w(), h() - (frameTop - y()), color());
    if (label() && *label()) {
      const int captionLeft = x() + 8;
      const int textWidth = int(fl_width(label()));
      fl_color(color());
      // Clears the frame line behind the caption, with one pixel to spare on each side.
      fl_rectf(captionLeft - 1, y(), textWidth + 2, textHeight);
      fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
      fl_draw(label(), captionLeft, y() + textHeight - fl_descent());
    }
  }
  draw_children();
}

// ---- controls

namespace {

void FireClick(Fl_Widget* w, void*) {
  // Buttons and check boxes share this callback. TCheckBox does not derive from TButton, so the
  // casts tell them apart.
  if (auto* b = dynamic_cast<TButton*>(w)) TForm::DispatchFor(w, b->OnClick);
  else if (auto* c = dynamic_cast<TCheckBox*>(w)) TForm::DispatchFor(w, c->OnClick);
}

void FireChange(Fl_Widget* w, void*) {
  // The static cast holds because only TScrollBar's constructor installs this callback.
  auto* s = static_cast<TScrollBar*>(w);
  TForm::DispatchFor(w, s->OnChange);
}

}  // namespace

TButton::TButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) { callback(FireClick); }

TCheckBox::TCheckBox(int x, int y, int w, int h) : Fl_Check_Button(x, y, w, h) {
  callback(FireClick);  // on release, when the state changed: a click
}

void TCheckBox::SetChecked(bool on) {
  // Stops handlers that set each other's boxes from going round in circles.
  if (Checked() == on) return;
  value(on ? 1 : 0);
  // FLTK's value() runs no callback, so the handler is called by hand, after the change, and reads
  // the new state.
  if (OnClick) OnClick();
}

TScrollBar::TScrollBar(int x, int y, int w, int h) : Fl_Scrollbar(x, y, w, h) {
  type(FL_HORIZONTAL);
  step(1);
  linesize(1);
  callback(FireChange);
  // Reports movement while the thumb is being dragged, not just on release.
  when(FL_WHEN_CHANGED);
}

void TScrollBar::SetRange(int min, int max) {
  bounds(min, max);
  // A small fixed thumb, as a bar with no page size shows.
  const int trough = w() - 2 * h();
  // The trough is the width less a square arrow button at each end. A bar of 142 x 20 has 102
  // pixels, and a thumb of 15 gives a fraction of about 0.147. A bar too short for a trough falls
  // back to 0.1, which avoids dividing by zero.
  slider_size(trough > 0 ? double(h() * 3 / 4) / trough : 0.1);
  // Pulls the old position into the new range without firing OnChange.
  value(clamp(value()));
}

void TScrollBar::SetPosition(int position) {
  // Clamped before the comparison, so a request past the end fires nothing when the bar is already
  // there: with a maximum of 1024, SetPosition(2000) at 1024 does nothing.
  const int p = int(clamp(double(position)));
  if (p == Position()) return;
  value(p);
  if (OnChange) OnChange();
}

TEdit::TEdit(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}

TMemo::TMemo(int x, int y, int w, int h) : Fl_Multiline_Input(x, y, w, h) {}

void TMemo::SetText(const std::string& text) {
  value(text.c_str());
  redraw();
}

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const std::string text = Text();
  std::size_t start = 0;
  // A final line break yields no extra empty line, while empty lines inside are kept: "a", "",
  // "b", each followed by a break, come back as exactly those three.
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

void TMemo::AddLine(const std::string& line) {
  std::string text = Text();
  // Text from SetText may lack a final break; without this the new line would be glued to its last
  // one.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
  text += '\n';
  value(text.c_str());
  position(size());  // keep the newest line in view
  redraw();
}

// ---- TOpenDialog

bool TOpenDialog::Execute() {
  if (!Pick) return false;
  std::optional<std::string> chosen = Pick(*this);
  if (!chosen || chosen->empty()) return false;
  // Reached only with a real choice, so a cancel keeps the earlier name, which NativePicker
  // presets the next time.
  FileName = *chosen;
  return true;
}

// Splits at each bar into description and pattern pairs, then rewrites each pair.
// "vgm|*.vgm;*.vgz" becomes "vgm", a tab and "*.{vgm,vgz}"; further pairs follow after a line
// break.
std::string TOpenDialog::FltkFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  // Steps by whole pairs, so a last description without a pattern is dropped and an empty filter
  // gives an empty result.
  for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
    // "*.vgm;*.vgz" -> "*.{vgm,vgz}"; a single pattern stays as it is.
    std::vector<std::string> patterns;
    std::size_t s = 0;
    const std::string& p = parts[k + 1];
    for (;;) {
      const std::size_t semi = p.find(';', s);
      patterns.push_back(p.substr(s, semi == std::string::npos ? std::string::npos : semi - s));
      if (semi == std::string::npos) break;
      s = semi + 1;
    }
    std::string pattern;
    bool allExtensions = patterns.size() > 1;
    // Braces work only if every pattern starts with "*.", as just the part after it goes inside;
    // otherwise the patterns are joined again with semicolons.
    for (const auto& q : patterns) allExtensions = allExtensions && q.rfind("*.", 0) == 0;
    if (allExtensions) {
      pattern = "*.{";
      for (std::size_t i = 0; i < patterns.size(); ++i) pattern += (i ? "," : "") + patterns[i].substr(2);
      pattern += "}";
    } else {
      for (std::size_t i = 0; i < patterns.size(); ++i) pattern += (i ? ";" : "") + patterns[i];
    }
    if (!out.empty()) out += '\n';
    out += parts[k] + '\t' + pattern;
  }
  return out;
}

std::optional<std::string> TOpenDialog::NativePicker(const TOpenDialog& dialog) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  const std::string filter = FltkFilter(dialog.Filter);
  chooser.filter(filter.c_str());
  chooser.title(dialog.Title.empty() ? "開く" : dialog.Title.c_str());
  if (!dialog.FileName.empty()) chooser.preset_file(dialog.FileName.c_str());
  if (chooser.show() != 0) return std::nullopt;  // cancelled, or the chooser failed
  const char* chosen = chooser.filename();
  if (!chosen || !*chosen) return std::nullopt;
  return std::string(chosen);
}

// ---- application

int Run(TForm& mainForm) {
  mainForm.show();
  // Returns once no window is shown any more.
  return Fl::run();
}

}  // namespace vcl
