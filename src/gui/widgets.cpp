/*
 * Connects FLTK's events to handlers held in std::function members and supplies the text, dialog
 * and drop handling around them. A click or scroll passes through FireClick or FireChange to
 * Form::DispatchFor and then Form::Dispatch, which turns an escaping exception into a message box.
 * Drag events take another path: controls pass them to their form, which parses the dropped text
 * and delivers the files from a timeout. Message boxes, the file chooser and the message pump
 * process events inside a running handler, so handlers can be entered again, and Form::RunInTurn
 * queues jobs for that reason. The form's closed_ flag ties these together: closing the window
 * sets it, and the pump, the message box and the queue stop on it.
 */
#include "gui/widgets.hpp"

#include "base/Files.hpp"
#include "base/FolderSearch.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/filename.H>

#include <exception>

namespace gui {

void UseJapaneseFont() {
  Fl::set_font(kFont, kFontName);
  fl_message_font(kFont, kFontSize);
}

void ApplyFont(Fl_Widget& w) {
  w.labelfont(kFont);
  w.labelsize(kFontSize);
  // FLTK keeps the font of an input's text apart from that of its caption, so inputs need a second
  // pair of settings.
  if (auto* input = dynamic_cast<Fl_Input_*>(&w)) {
    input->textfont(kFont);
    input->textsize(kFontSize);
  }
}

void ProcessMessages() { Fl::check(); }

std::function<void()> ThrottledMessagePump(const bool* closed) {
  // The counters live in the closure, so a copy of the pump counts for itself. The first call
  // takes countdown to -1 and goes on to the clock; after that 1023 calls return at once and the
  // 1024th reads the clock again.
  return [closed, last = std::chrono::steady_clock::time_point{}, countdown = 0]() mutable {
    if (--countdown > 0) return;
    countdown = kPumpClockEvery;
    const auto now = std::chrono::steady_clock::now();
    // When less than 10 ms have passed, countdown has already been reset, so another 1024 calls go
    // by before the next look.
    if (now - last < std::chrono::milliseconds(10)) return;
    last = now;
    Fl::check();
    // Tested after Fl::check because that call may run the close callback that sets the flag. The
    // pump keeps only the pointer, so the flag must outlive it.
    if (closed && *closed) throw Cancelled();
  };
}

Rect MessageBoxPlace(Rect box, const Rect& over, const Rect& workArea, int px, int py) {
  // Taking the minimum first and the maximum last lets the left and top edges win: a box 900 wide
  // in a work area 800 wide starting at 0 gets x = max(0, -100) = 0.
  const auto fit = [&](Rect& r) {
    r.x = std::max(workArea.x, std::min(r.x, workArea.x + workArea.w - r.w));
    r.y = std::max(workArea.y, std::min(r.y, workArea.y + workArea.h - r.h));
  };
  box.x = over.x + (over.w - box.w) / 2;
  box.y = over.y + (over.h - box.h) / 2;
  fit(box);
  constexpr int kMargin = 24;  // the pointer stays this far from the box
  const auto clear = [&](const Rect& r) {
    return !Rect{r.x - kMargin, r.y - kMargin, r.w + 2 * kMargin, r.h + 2 * kMargin}.Holds(px, py);
  };
  if (clear(box)) return box;
  // Below, above, right, left. With a 400x100 box centred at (200, 250) and the pointer at (300,
  // 300), the first try has y = 300 + 24 + 1 = 325; its margin then starts at 301, just past the
  // pointer. The + 1 is needed only below and to the right, because Rect::Holds counts the near
  // edge as inside and the far edge as outside.
  for (const Rect& tried :
       {Rect{box.x, py + kMargin + 1, box.w, box.h}, Rect{box.x, py - kMargin - box.h, box.w, box.h},
        Rect{px + kMargin + 1, box.y, box.w, box.h}, Rect{px - kMargin - box.w, box.y, box.w, box.h}}) {
    Rect r = tried;
    // Moving a try back into the work area can put it under the pointer again, so it is tested
    // after the move.
    fit(r);
    if (clear(r)) return r;
  }
  return box;  // a work area too small to leave the pointer out
}

namespace {

// The byte count of a UTF-8 character from its first byte: 0xE3 gives 3. A stray continuation byte
// counts as 1, so WrapText moves forward on malformed text too.
std::size_t Utf8Length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

// Fills a line character by character and breaks when the next one would pass the width. With a
// width of 5 and characters 1 wide, "ab cd ef" becomes "ab cd" and "ef", the space at the break
// dropped; "ab cdef" overflows at "e", goes back to the space and becomes "ab" and "cdef".
std::string WrapText(const std::string& text, double width, const std::function<double(const std::string&)>& widthOf) {
  std::string out, line;
  std::size_t lastSpace = std::string::npos;  // in line: where its last space is
  const auto flush = [&] {
    out += line;
    line.clear();
    lastSpace = std::string::npos;
  };
  for (std::size_t k = 0; k < text.size();) {
    if (text[k] == '\n') {
      flush();
      out += '\n';
      ++k;
      continue;
    }
    // The minimum keeps a character cut off at the end of the text from counting bytes that are
    // not there.
    const std::string c = text.substr(k, std::min(Utf8Length((unsigned char)text[k]), text.size() - k));
    k += c.size();
    // An empty line takes its character whatever the width, so a width smaller than one character
    // still ends the loop.
    if (!line.empty() && widthOf(line + c) > width) {
      if (c == " ") {  // a space at the break goes
        flush();
        out += '\n';
        continue;
      }
      if (lastSpace != std::string::npos) {
        // What follows the last space moves to the next line and the space itself is dropped. The
        // moved part holds no space, which is why lastSpace stays npos after flush.
        std::string rest = line.substr(lastSpace + 1);
        line.erase(lastSpace);
        flush();
        line = std::move(rest);
      } else {
        flush();
      }
      out += '\n';
    }
    if (c == " ") lastSpace = line.size();
    line += c;
  }
  flush();
  return out;
}

void ShowMessageBox(const std::string& title, const std::string& text, Form* owner) {
  UseJapaneseFont();
  // Text can be measured only with the display open, and an error may come before any window has
  // been shown. The fl_font call then sets the font that fl_width and fl_measure use.
  fl_open_display();
  fl_font(kFont, kFontSize);
  constexpr int kPad = 10, kIcon = 44, kTextWidth = 320, kButtonW = 90, kButtonH = 25;
  const std::string wrapped =
      WrapText(text, kTextWidth, [](const std::string& s) { return fl_width(s.c_str(), int(s.size())); });
  int tw = 0, th = 0;
  // A zero tw asks for no wrapping, since the text is already broken into lines; the last argument
  // measures '@' as a plain character, matching the text before its '@' are doubled.
  fl_measure(wrapped.c_str(), tw, th, 0);
  // The wider of the text row and a minimum for the button. A text 200 wide and 15 high gives 10 +
  // 44 + 10 + 200 + 10 = 274 by 10 + 44 + 10 + 25 + 10 = 99.
  const int w = std::max(kPad + kIcon + kPad + tw + kPad, kButtonW + 2 * kPad + kIcon);
  const int h = kPad + std::max(kIcon, th) + kPad + kButtonH + kPad;

  Fl_Group* saved = Fl_Group::current();
  // With a current group set, the new window would become a child of that group instead of a
  // window of its own.
  Fl_Group::current(nullptr);
  // Constructing the window makes it the current group, so the widgets declared after it join it.
  // They are destroyed before it, each leaving the group while it still exists.
  Fl_Window box(w, h);
  box.copy_label(title.c_str());
  Fl_Box icon(kPad, kPad, kIcon, kIcon, "!");
  icon.box(FL_THIN_UP_BOX);
  icon.labelfont(FL_TIMES_BOLD);
  icon.labelsize(34);
  icon.color(FL_WHITE);
  icon.labelcolor(FL_BLUE);
  std::string shown;  // '@' starts a symbol in a label
  for (char c : wrapped) shown += c == '@' ? std::string("@@") : std::string(1, c);
  Fl_Box message(2 * kPad + kIcon, kPad, tw, std::max(kIcon, th));
  message.copy_label(shown.c_str());
  message.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  ApplyFont(message);
  Fl_Return_Button close(w - kPad - kButtonW, h - kPad - kButtonH, kButtonW, kButtonH, fl_close);
  ApplyFont(close);
  close.callback([](Fl_Widget* b, void*) { b->window()->hide(); });
  box.end();
  Fl_Group::current(saved);
  box.set_modal();

  int px = 0, py = 0;
  Fl::get_mouse(px, py);
  Rect work;
  // The work area is that of the screen under the pointer, so the box lands there even when its
  // owner is on another screen.
  Fl::screen_work_area(work.x, work.y, work.w, work.h, px, py);
  const Rect over = owner && owner->shown() ? Rect{owner->x(), owner->y(), owner->w(), owner->h()} : work;
  const Rect at = MessageBoxPlace({0, 0, w, h}, over, work, px, py);
  box.position(at.x, at.y);
  // The loop below handles events inside the caller's handler: timeouts fire and other windows are
  // redrawn while the box waits. It also ends when the owner closes, which DispatchEvent makes
  // possible beneath a modal window.
  box.show();
  while (box.shown() && !(owner && owner->Closed())) Fl::wait();
}

// Rethrowing is the way to get at the exception's type. The pointer must hold an exception;
// rethrowing a null one is undefined.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "不明なエラー";
  }
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file URI's path with its %-escapes decoded; nothing when the line is no local file.
std::optional<std::string> LocalPath(const std::string& line) {
  // A plain path is taken literally, so a '%' in it is not decoded.
  if (!line.empty() && line[0] == '/') return line;
  std::string rest;
  if (line.rfind("file://localhost/", 0) == 0)
    rest = line.substr(16);
  else if (line.rfind("file:///", 0) == 0)
    rest = line.substr(7);
  else
    return std::nullopt;
  std::string path;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    // Decodes only a '%' followed by two hex digits: "%20" gives 2 * 16 + 0 = 32, a space. "%zz"
    // or a "%4" at the end stays as written. UTF-8 names come back together byte by byte.
    const int high = rest[k] == '%' && k + 2 < rest.size() ? HexDigit(rest[k + 1]) : -1;
    const int low = high >= 0 ? HexDigit(rest[k + 2]) : -1;
    if (low >= 0) {
      path += char(high * 16 + low);
      k += 2;
    } else {
      path += rest[k];
    }
  }
  return path;
}

}  // namespace

std::vector<std::string> DroppedFiles(const std::string& uriList) {
  std::vector<std::string> files;
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    if (end == std::string::npos) end = uriList.size();
    // Lines of a text/uri-list end in CR LF; the CR is removed below, along with NULs, which would
    // otherwise become part of the file name.
    std::string line = uriList.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;  // text/uri-list comment
    if (auto path = LocalPath(line)) files.push_back(*path);
  }
  return files;
}

// "done" with the notes "a" and "b" gives "done (a) (b)"; with no text it gives "(a) (b)", without
// a leading space.
std::string OutcomeText(const base::Outcome& outcome) {
  std::string text = outcome.Text;
  for (const std::string& note : outcome.Notes) text += (text.empty() ? "(" : " (") + note + ")";
  return text;
}

DroppedItems ExpandFolders(const std::vector<std::string>& dropped, const std::vector<std::string>& extensions) {
  DroppedItems items;
  for (const std::string& path : dropped) {
    std::error_code ec;
    // This overload reports failure through ec instead of throwing. A path that cannot be examined
    // counts as a file and stays in the list. Files dropped directly are not checked against
    // extensions; only the folder search uses them.
    if (!std::filesystem::is_directory(path, ec)) {
      items.Files.push_back(path);
      continue;
    }
    const base::FolderSearch search = base::SearchFolder(path, extensions);
    for (const auto& [dir, why] : search.Unreadable)
      items.Notes.push_back(base::ExtractFileName(dir) + ": cannot read folder: " + why);
    items.Files.insert(items.Files.end(), search.Files.begin(), search.Files.end());
    for (const auto& [link, why] : search.Skipped)
      items.Notes.push_back(base::ExtractFileName(link) + ": skipped: " + why);
  }
  return items;
}

bool HasExtension(const std::string& fileName, std::initializer_list<const char*> extensions) {
  for (const char* ext : extensions) {
    const std::size_t n = std::strlen(ext);
    // A name that is nothing but the extension, such as ".s98", does not match.
    if (fileName.size() <= n) continue;
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k)
      same = std::tolower((unsigned char)fileName[fileName.size() - n + k]) == std::tolower((unsigned char)ext[k]);
    if (same) return true;
  }
  return false;
}

// ---- Form

// The window manager's close button ends the program; Escape, which FLTK also
// routes here, does nothing.
void Form::CloseUnlessEscape(Fl_Widget* w, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  // Nothing sets the flag back: from here on RunInTurn discards its jobs and a pump of this form
  // throws after its next check.
  static_cast<Form*>(w)->closed_ = true;
  w->hide();
}

namespace {

// FLTK drops the close of a window beneath a modal one (a message box, the chooser): the
// close button of a form still closes it, and the message box it waits for then closes too.
int DispatchEvent(int event, Fl_Window* w) {
  if (event == FL_CLOSE && w && Fl::modal() && w != Fl::modal())
    if (auto* form = dynamic_cast<Form*>(w)) {
      // Runs CloseUnlessEscape on the form directly, without passing the event through the modal
      // window.
      form->do_callback();
      return 1;
    }
  // It must be handle_ here: Fl::handle calls the installed dispatcher, so it would come back to
  // this function without end.
  return Fl::handle_(event, w);
}

}  // namespace

Form::Form(int clientWidth, int clientHeight, const char* caption, const ProgramIdentity& identity)
    : Fl_Double_Window(clientWidth, clientHeight) {
  // A group makes itself current when constructed. Ending that here keeps later widgets from
  // joining by accident; Place adds each control explicitly.
  end();
  // The dispatcher is global to FLTK; a further form installs the same function again.
  Fl::event_dispatch(DispatchEvent);
  UseJapaneseFont();
  copy_label(caption);
  color(FL_BACKGROUND_COLOR);  // button face
  xclass(identity.windowClass);
  callback(CloseUnlessEscape);
  if (identity.iconPng) {
    Fl_PNG_Image image(nullptr, identity.iconPng, int(identity.iconPngSize));
    if (image.w() > 0 && image.h() > 0) icon(&image);  // copied by the window
  }
  // The title is copied into the handler, so identity need not outlive the constructor.
  showError = [this, title = std::string(identity.title)](const std::string& text) {
    ShowMessageBox(title, text, this);
  };
}

int Form::handle(int event) {
  switch (event) {
    // A drag over the form is the form's, wherever it points: no control
    // becomes the drop target, so a dropped URI is never pasted into one.
    case FL_DND_ENTER:
    case FL_DND_DRAG:
      Fl::belowmouse(this);
      return 1;
    case FL_DND_LEAVE:
      return 1;
    case FL_DND_RELEASE:
      // Accepting the release arms exactly one FL_PASTE, the one that brings the dropped text.
      // Without a handler the 0 below refuses the drop.
      dropReleased_ = onDropFiles != nullptr;
      return dropReleased_ ? 1 : 0;
    case FL_PASTE: {
      // The text of a drop, a text/uri-list; any other paste changes nothing.
      if (!dropReleased_) return 1;
      // Cleared before the text is looked at, so a drop without local files also uses up its turn
      // and a later ordinary paste is not taken for a drop.
      dropReleased_ = false;
      // The maximum matters because a negative length converted to size_t would be huge.
      const std::vector<std::string> files =
          DroppedFiles(std::string(Fl::event_text(), std::size_t(std::max(0, Fl::event_length()))));
      if (!onDropFiles || files.empty()) return 1;
      // Must come before the insert: an empty list means no delivery is pending. A second drop
      // that arrives before the timeout fires joins the same batch and starts no second one.
      if (droppedFiles_.empty()) Fl::add_timeout(0.0, DeliverDrop, this);
      droppedFiles_.insert(droppedFiles_.end(), files.begin(), files.end());
      return 1;
    }
    default:
      return Fl_Double_Window::handle(event);
  }
}

void Form::DeliverDrop(void* form) {
  auto& self = *static_cast<Form*>(form);
  // The list is emptied before the handler runs. The handler may process events, and a drop
  // arriving then needs an empty list to schedule its own delivery.
  const std::vector<std::string> files = std::move(self.droppedFiles_);
  self.droppedFiles_.clear();
  if (self.onDropFiles) self.Dispatch([&] { self.onDropFiles(files); });
}

// A delivery still pending would otherwise fire with a pointer to a destroyed form.
Form::~Form() { Fl::remove_timeout(DeliverDrop, this); }

void Form::Dispatch(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    // Cancelled gets no special treatment. If it arrives here after the window was closed, the
    // default display returns without waiting, because its owner is closed. With no showError the
    // exception is dropped.
    if (showError) showError(ErrorText(std::current_exception()));
  }
}

// While job A waits in a message box, a click may queue job B: the inner call returns at the
// running_ test, and the outer loop takes B once A has returned. On a closed form the loop does
// not start and the job is discarded.
void Form::RunInTurn(std::function<void()> job) {
  queue_.push_back(std::move(job));
  if (running_) return;  // the loop below, further up the stack, runs it in turn
  running_ = true;
  while (!queue_.empty() && !closed_) {
    // The job leaves the queue before it runs, because it may itself queue others.
    const std::function<void()> next = std::move(queue_.front());
    queue_.pop_front();
    // Dispatch catches what the job throws, so the loop goes on and running_ is reset below.
    Dispatch(next);
  }
  queue_.clear();
  running_ = false;
}

void Form::DispatchFor(Fl_Widget* w, const std::function<void()>& handler) {
  Fl_Window* top = w->as_window() ? w->as_window() : w->top_window();
  // A control without a top window gives null here and falls through to the plain message box.
  if (auto* form = dynamic_cast<Form*>(top)) {
    form->Dispatch(handler);
    return;
  }
  // A control outside any form: run the handler with a plain message box.
  try {
    if (handler) handler();
  } catch (...) {
    ShowMessageBox("", ErrorText(std::current_exception()));
  }
}

// An empty result tells the control to handle the event itself. FL_PASTE is routed even when no
// drop is under way, and the form then swallows it, so an ordinary paste changes no control built
// on DropsToForm.
std::optional<int> Form::RouteDrop(Fl_Widget* control, int event) {
  switch (event) {
    // The pointer enters a control under it as soon as the drag source lets it go,
    // before the drop arrives: the release and the paste come to that control.
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
    case FL_PASTE:
      if (auto* form = dynamic_cast<Form*>(control->top_window())) return form->handle(event);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void Form::FixedDialog() {
  resizable(nullptr);
  // Equal minimum and maximum fix the size the form has now, so the final size must be set before
  // this call.
  size_range(w(), h(), w(), h());
}

void Form::SizeableKeepingLayout() {
  // A 1-pixel box in the bottom-right corner takes all growth, so controls
  // above and to the left of it keep their position and size.
  auto* corner = Place<DropsToForm<Fl_Box>>(*this, w() - 1, h() - 1, 1, 1);
  resizable(corner);
  // A minimum of one pixel with no maximum given leaves the user free to resize in both
  // directions.
  size_range(1, 1);
}

void Form::PlaceAt(int left, int top) { position(left, top); }

void Form::CenterOnDesktop() {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  // The area's origin counts because panels and other screens shift it: a 400x300 window in a
  // 1920x1050 area at (0, 30) goes to x = 760 and y = 30 + 375 = 405.
  position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
}

// ---- TGroupBox

GroupBox::GroupBox(int x, int y, int w, int h) : DropsToForm(x, y, w, h) {
  end();
  box(FL_NO_BOX);
  align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);  // drawn by draw(), never by the parent
}

void GroupBox::draw() {
  // When only children need redrawing, the background and frame are left alone; filling them would
  // erase children that are not redrawn.
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_font(labelfont(), labelsize());
    const int textHeight = fl_height();
    // The frame's top edge runs through the middle of the caption: with y = 100 and a text height
    // of 16 it lies at 108, and the frame is 8 shorter than the widget.
    const int frameTop = y() + textHeight / 2;
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    draw_box(FL_ENGRAVED_FRAME, x(), frameTop, w(), h() - (frameTop - y()), color());
    if (label() && *label()) {
      const int captionLeft = x() + 8;
      const int textWidth = int(fl_width(label()));
      fl_color(color());
      // Blanks the frame line behind the caption, one pixel wider on each side; it has to follow
      // draw_box and precede the text.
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
  if (auto* b = dynamic_cast<Button*>(w))
    Form::DispatchFor(w, b->onClick);
  else if (auto* c = dynamic_cast<CheckBox*>(w))
    Form::DispatchFor(w, c->onClick);
}

void FireChange(Fl_Widget* w, void*) {
  // The cast relies on FireChange being installed by ScrollBar's constructor alone.
  auto* s = static_cast<ScrollBar*>(w);
  Form::DispatchFor(w, s->onChange);
}

}  // namespace

Button::Button(int x, int y, int w, int h) : DropsToForm(x, y, w, h) { callback(FireClick); }

int Button::handle(int event) {
  // FLTK's button takes Space only.
  const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
  const bool modified = (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) != 0;
  if (event == FL_KEYBOARD && enter && !modified && Fl::focus() == this) {
    // Goes through the same callback as a click, so exceptions are caught by the form in the same
    // way.
    do_callback();
    return 1;
  }
  return DropsToForm::handle(event);
}

CheckBox::CheckBox(int x, int y, int w, int h) : DropsToForm(x, y, w, h) {
  callback(FireClick);  // on release, when the state changed: a click
}

int CheckBox::handle(int event) {
  // FLTK's check button takes Space only.
  const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
  const bool modified = (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) != 0;
  if (event == FL_KEYBOARD && enter && !modified && Fl::focus() == this) {
    // Toggled before the callback, so onClick sees the new state, as after a click.
    value(!value());
    do_callback();
    return 1;
  }
  return DropsToForm::handle(event);
}

void CheckBox::SetChecked(bool on) {
  if (Checked() == on) return;
  value(on ? 1 : 0);
  // Setting value does not run FLTK's callback, so the handler is called directly. It bypasses
  // Form::Dispatch: an exception goes to the caller of SetChecked.
  if (onClick) onClick();
}

ScrollBar::ScrollBar(int x, int y, int w, int h) : DropsToForm(x, y, w, h) {
  type(FL_HORIZONTAL);
  step(1);
  linesize(1);
  callback(FireChange);
  when(FL_WHEN_CHANGED);
  set_visible_focus();  // Tab stops here
}

int ScrollBar::handle(int event) {
  switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
      // Redrawn to show or remove the focus mark; answering 1 to FL_FOCUS is what accepts the
      // focus.
      redraw();
      return 1;
    case FL_MOUSEWHEEL: {
      // FLTK hands a wheel nobody under the pointer took to the focused widget: the
      // bar moves only with the pointer over it.
      if (!Fl::event_inside(this)) return 0;
      // A wheel turns up and down: down (or right) moves the bar to the right.
      const int steps = Fl::event_dx() != 0 ? Fl::event_dx() : Fl::event_dy();
      if (steps == 0) return 0;
      // The event counts as used even when the bar already stands at its end and does not move.
      SetPosition(Position() + steps);
      return 1;
    }
    default:
      return DropsToForm::handle(event);
  }
}

void ScrollBar::SetRange(int lowest, int highest) {
  bounds(lowest, highest);
  // A small fixed thumb, as a bar with no page size shows.
  const int trough = w() - 2 * h();
  // The thumb is given as a share of the trough, which is the width less a square arrow button at
  // each end. For 200 by 16 that is 12 / 168, about 0.07. A bar with no room for a trough gets
  // 0.1.
  slider_size(trough > 0 ? double(h() * 3 / 4) / trough : 0.1);
  // The position is pulled into the new range without firing onChange.
  value(int(clamp(value())));
}

void ScrollBar::SetPosition(int position) {
  const int p = int(clamp(double(position)));
  // Compared after clamping: at 10 in a range of 0 to 10, a request for 11 changes nothing and
  // fires nothing.
  if (p == Position()) return;
  value(p);
  if (onChange) onChange();
}

DisplayBox::DisplayBox(int x, int y, int w, int h) : DropsToForm(x, y, w, h) { readonly(1); }

Memo::Memo(int x, int y, int w, int h) : DropsToForm(x, y, w, h) {
  readonly(1);
  wrap(1);
}

void Memo::Show(std::string text, bool keepEnd) {
  // The parameter is a copy, so resize can pass text_ itself. text_ keeps the text without the
  // wrapping breaks, and the line methods work on it rather than on what is displayed.
  text_ = std::move(text);
  fl_open_display();
  // Must be the font the box draws with, or the lines would be broken at the wrong width.
  fl_font(textfont(), textsize());
  // The width FLTK's input leaves for text: the box's frame and a few pixels of margin.
  const double width = w() - Fl::box_dw(box()) - 6;
  const std::string shown =
      WrapText(text_, width, [](const std::string& s) { return fl_width(s.c_str(), int(s.size())); });
  value(shown.c_str());
  // The view follows the caret, so moving it to the end brings the newest line into sight.
  if (keepEnd) position(size());
  redraw();
}

void Memo::SetText(const std::string& text) { Show(text, false); }

int Memo::handle(int event) {
  const bool modified = (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) != 0;
  if (event != FL_KEYBOARD || modified) return DropsToForm::handle(event);
  const int key = Fl::event_key();
  // Estimates the rows from the text size plus 2 pixels: a memo 140 high with 12-pixel text pages
  // by 10 lines.
  const int rows = std::max(1, h() / (textsize() + 2));
  int lines = 0;
  if (key == FL_Up) lines = -1;
  if (key == FL_Down) lines = 1;
  if (key == FL_Page_Up) lines = -rows;
  if (key == FL_Page_Down) lines = rows;
  if (lines == 0 && key != FL_Home && key != FL_End) return DropsToForm::handle(event);
  // The lines as shown (wrapped): where each starts.
  const std::string shown = value();
  std::vector<int> starts{0};
  for (std::size_t k = 0; k < shown.size(); ++k)
    if (shown[k] == '\n') starts.push_back(int(k + 1));
  const int at = position();
  // The last start not beyond the caret. With starts 0, 4 and 9 and the caret at 4, upper_bound
  // finds 9 at index 2, so the line is 1.
  const int line = int(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  // The end of a line is the position of its break, one before the next start; the last line ends
  // with the text.
  const auto lineEnd = [&](int n) {
    return n + 1 < int(starts.size()) ? starts[std::size_t(n + 1)] - 1 : int(shown.size());
  };
  int to = at;
  if (key == FL_Home) to = starts[std::size_t(line)];
  if (key == FL_End) to = lineEnd(line);
  if (lines != 0) {
    const int target = std::clamp(line + lines, 0, int(starts.size()) - 1);
    to = std::min(starts[std::size_t(target)] + (at - starts[std::size_t(line)]), lineEnd(target));
  }
  position(to);
  return 1;
}

void Memo::resize(int x, int y, int w, int h) {
  // True for any change of width, narrower too. It is read before the base class stores the new
  // size; a change of height alone needs no new wrapping.
  const bool wider = w != this->w();
  DropsToForm::resize(x, y, w, h);
  if (wider) Show(text_, false);
}

// A final break adds no empty line: "a\nb\n" gives "a" and "b", while the empty line within
// "a\n\nb" is kept.
std::vector<std::string> Memo::Lines() const {
  std::vector<std::string> lines;
  const std::string text = Text();
  std::size_t start = 0;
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

void Memo::AddLine(const std::string& line) {
  std::string text = Text();
  // Text given to SetText may lack a final break; without this the new line would run on from it.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
  text += '\n';
  Show(std::move(text), true);  // the newest line in view
}

void Memo::SetLastLine(const std::string& line) {
  std::vector<std::string> lines = Lines();
  if (!lines.empty()) lines.pop_back();
  lines.push_back(line);
  std::string text;
  for (const std::string& l : lines) text += l + '\n';
  Show(std::move(text), true);
}

namespace {

// Where the first line reading `line` starts in text; npos when none does.
std::size_t FindLine(const std::string& text, const std::string& line) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Compares the whole line, so a longer line that merely contains the text does not match.
    if (text.compare(start, end - start, line) == 0) return start;
    start = end + 1;
  }
  return std::string::npos;
}

}  // namespace

bool Memo::ReplaceLine(const std::string& from, const std::string& to) {
  std::string text = Text();
  const std::size_t at = FindLine(text, from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  Show(std::move(text), true);
  return true;
}

bool Memo::RemoveLine(const std::string& line) {
  std::string text = Text();
  const std::size_t at = FindLine(text, line);
  if (at == std::string::npos) return false;
  // The minimum covers a last line without a break, where one character fewer is left to erase.
  text.erase(at, std::min(line.size() + 1, text.size() - at));  // with its line break
  Show(std::move(text), true);
  return true;
}

void Memo::AddLineAbove(const std::string& line, const std::string& ending) {
  std::string text = Text();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The length test comes first: it keeps the unsigned subtraction from wrapping and the match
    // from reaching into the line before.
    if (end - start >= ending.size() && text.compare(end - ending.size(), ending.size(), ending) == 0) {
      text.insert(start, line + '\n');
      Show(std::move(text), true);
      return;
    }
    start = end + 1;
  }
  AddLine(line);
}

// ---- OpenDialog

bool OpenDialog::Execute() {
  if (!pick) return false;
  std::optional<std::string> chosen = pick(*this);
  if (!chosen || chosen->empty()) return false;
  // Written only after a choice; NativePicker starts from this value the next time it opens.
  fileName = *chosen;
  return true;
}

std::string OpenDialog::FltkFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  // Takes the parts in pairs; a last description without a pattern is ignored.
  // "VGM|*.vgm;*.vgz|All|*.*" gives "VGM\t*.{vgm,vgz}" and "All\t*.*" on two lines.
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
    // One pattern that does not begin with "*." rules out the brace form for its entry, and its
    // patterns are joined with ';' again.
    for (const auto& q : patterns) allExtensions = allExtensions && q.rfind("*.", 0) == 0;
    if (allExtensions) {
      pattern = "*.{";
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i) pattern += ',';
        pattern += patterns[i].substr(2);
      }
      pattern += "}";
    } else {
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i) pattern += ';';
        pattern += patterns[i];
      }
    }
    if (!out.empty()) out += '\n';
    out += parts[k] + '\t' + pattern;
  }
  return out;
}

namespace {

// FLTK's chooser in Japanese: its captions, and the Gothic font for the text it
// draws in FLTK's default face (file names and the filter name included).
void UseJapaneseChooser() {
  UseJapaneseFont();
  Fl::set_font(FL_HELVETICA, kFontName);
  Fl::set_font(FL_HELVETICA_BOLD, "BIPAPGothic");
  // These captions are static and read while a chooser is constructed, so they have to be set
  // before that.
  Fl_File_Chooser::show_label = "種類:";
  Fl_File_Chooser::filename_label = "ファイル名:";
  Fl_File_Chooser::preview_label = "プレビュー";
  Fl_File_Chooser::hidden_label = "隠しファイルを表示";
  Fl_File_Chooser::favorites_label = "お気に入り";
  Fl_File_Chooser::add_favorites_label = "お気に入りに追加";
  Fl_File_Chooser::manage_favorites_label = "お気に入りの管理";
  Fl_File_Chooser::filesystems_label = "ファイルシステム";
  Fl_File_Chooser::all_files_label = "すべてのファイル (*)";
  Fl_File_Chooser::custom_filter_label = "フィルターを指定";
  Fl_File_Chooser::existing_file_label = "既存のファイルを選択してください。";
  Fl_File_Chooser::new_directory_label = "新しいフォルダーの名前:";
  Fl_File_Chooser::new_directory_tooltip = "新しいフォルダーを作成";
  Fl_File_Chooser::save_label = "保存";
  fl_ok = "開く";
  fl_cancel = "キャンセル";
}

// The filter as Fl_File_Chooser shows it: "desc\tpattern\n..." -> "desc(pattern)\t...".
std::string ChooserFilter(const std::string& fltkFilter) {
  // "VGM\t*.{vgm,vgz}" becomes "VGM(*.{vgm,vgz})"; an entry without a tab serves as its own
  // description, so "*.vgm" becomes "*.vgm(*.vgm)".
  std::string out;
  std::size_t start = 0;
  while (start < fltkFilter.size()) {
    std::size_t end = fltkFilter.find('\n', start);
    if (end == std::string::npos) end = fltkFilter.size();
    const std::string entry = fltkFilter.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = entry.find('\t');
    if (!out.empty()) out += '\t';
    out +=
        tab == std::string::npos ? entry + "(" + entry + ")" : entry.substr(0, tab) + "(" + entry.substr(tab + 1) + ")";
  }
  return out;
}

// The first widget of type W in a group, depth first.
template <class W>
W* FindWidget(Fl_Group& group) {
  for (int i = 0; i < group.children(); ++i) {
    if (auto* w = dynamic_cast<W*>(group.child(i))) return w;
    if (Fl_Group* inner = group.child(i)->as_group())
      if (W* w = FindWidget<W>(*inner)) return w;
  }
  return nullptr;
}

// The chooser's name field and its "開く" button. FLTK's own handling of the field
// changes folder and completes names at every key, which garbles a path typed quickly,
// and takes a relative name from the working folder; here the text stays as typed.
struct NameField {
  // References into a chooser that belongs to NativePicker; the object must not be used after that
  // chooser is gone.
  Fl_File_Chooser& chooser;
  Fl_File_Input& input;
  Fl_Return_Button& open;

  std::string Typed() const { return OpenDialog::ChooserPath(chooser.directory(), input.value()); }

  // Enter or "開く": a folder opens, an existing file is the choice.
  void Submit() {
    if (input.size() == 0) return;
    const std::string path = Typed();
    // Folders are tested first because the existence test is true for them as well. Opening one
    // leaves the dialog up.
    if (fl_filename_isdir(path.c_str())) {
      chooser.directory(path.c_str());
    } else if (std::filesystem::exists(path)) {
      // The full path goes into the field before the window hides, because NativePicker reads the
      // choice from the chooser afterwards.
      input.value(path.c_str());
      chooser.hide();
    } else {
      fl_alert("%s", Fl_File_Chooser::existing_file_label);
    }
  }

  static void Changed(Fl_Widget*, void* field) {
    auto& f = *static_cast<NameField*>(field);
    // One callback serves Enter, a click on the path above the text, and typing; the current event
    // tells them apart. Typing only enables or disables the open button.
    if (Fl::event() == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      f.Submit();
    } else if (Fl::event() == FL_RELEASE && fl_filename_isdir(f.Typed().c_str())) {
      f.chooser.directory(f.Typed().c_str());  // a folder of the path above the text, clicked
    } else if (f.input.size() > 0) {
      f.open.activate();
    } else {
      f.open.deactivate();
    }
  }
  static void Open(Fl_Widget*, void* field) { static_cast<NameField*>(field)->Submit(); }
};

}  // namespace

std::string OpenDialog::ChooserPath(const std::string& folder, const std::string& typed) {
  char expanded[FL_PATH_MAX];
  fl_filename_expand(expanded, sizeof expanded, typed.c_str());
  std::filesystem::path path(expanded);
  if (path.is_relative()) path = std::filesystem::path(folder) / path;
  // Resolved from the text alone, without looking at the disk: "../x.vgm" in "/music/vgm" gives
  // "/music/x.vgm". A path ending in ".." comes out with a trailing slash, removed below except
  // for the root itself.
  std::string normal = path.lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::optional<std::string> OpenDialog::NativePicker(const OpenDialog& dialog) {
  UseJapaneseChooser();
  Fl_File_Chooser chooser(nullptr, nullptr, Fl_File_Chooser::SINGLE, nullptr);
  chooser.label(dialog.title.empty() ? "開く" : dialog.title.c_str());
  chooser.filter(ChooserFilter(FltkFilter(dialog.filter)).c_str());
  chooser.filter_value(0);
  chooser.directory(nullptr);                                            // the working folder
  if (!dialog.fileName.empty()) chooser.value(dialog.fileName.c_str());  // and its folder
  chooser.preview(0);

  // The chooser does not expose its window, so it is reached through a public button inside it.
  Fl_Group& window = *chooser.newButton->window();
  auto* input = FindWidget<Fl_File_Input>(window);
  auto* open = FindWidget<Fl_Return_Button>(window);
  // Declared outside the block below because both callbacks keep a pointer to it until the chooser
  // closes. If either widget is not found, the chooser keeps FLTK's own handling.
  std::optional<NameField> field;
  if (input && open) {
    field.emplace(NameField{chooser, *input, *open});
    input->callback(NameField::Changed, &*field);
    // The second flag reports Enter even when the text has not changed, for example to accept the
    // name filled in at the start.
    input->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
    open->callback(NameField::Open, &*field);
  }

  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* chosen = chooser.value();
  if (!chosen || !*chosen) return std::nullopt;  // cancelled or closed
  // A path set by Submit is already absolute, so the folder is not put in front of it; a relative
  // one is taken from the folder shown.
  return ChooserPath(chooser.directory(), chosen);
}

// ---- application

int Run(Form& mainForm) {
  mainForm.show();
  // Returns once no window is shown, so hiding the form in CloseUnlessEscape is what ends the
  // loop.
  return Fl::run();
}

}  // namespace gui
