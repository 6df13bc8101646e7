/*
 * Measures text and renders widgets with FLTK's own drawing calls, and reads a window's class and
 * icon sizes back from the X server. The functions keep no state of their own but share FLTK's
 * display connection, current font and current drawing surface. The first three open the display
 * themselves; ReadXWindowFacts needs a window that is already shown, since it has no X id before.
 */
#include "Drawing.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace guitest {

double TextWidth(Fl_Font font, Fl_Fontsize size, const char* text) {
  fl_open_display();
  fl_font(font, size);
  return fl_width(text);
}

int TextHeight(Fl_Font font, Fl_Fontsize size) {
  fl_open_display();
  fl_font(font, size);
  return fl_height();
}

std::vector<unsigned char> DrawToPixels(Fl_Widget& widget) {
  fl_open_display();
  Fl_Image_Surface surface(widget.w(), widget.h());
  surface.set_current();
  surface.draw(&widget);
  Fl_RGB_Image* image = surface.image();
  // Makes the display current again before the surface is destroyed on return; later drawing would
  // otherwise still be aimed at it.
  Fl_Display_Device::display_device()->set_current();
  std::vector<unsigned char> out;
  // An image that is missing or not plain RGB gives an empty vector.
  if (image && image->d() == 3) {
    const auto* p = reinterpret_cast<const unsigned char*>(image->data()[0]);
    out.assign(p, p + 3 * widget.w() * widget.h());
  }
  delete image;
  return out;
}

XWindowFacts ReadXWindowFacts(Fl_Window& window) {
  XWindowFacts facts;
  XSync(fl_display, False);
  const Window xid = fl_xid(&window);
  XClassHint hint{};
  if (XGetClassHint(fl_display, xid, &hint)) {
    facts.instance = hint.res_name ? hint.res_name : "";
    facts.className = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  const Atom netWmIcon = XInternAtom(fl_display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, xid, netWmIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      data) {
    // Format 32 properties arrive as longs: width, height, then width x height pixels, repeated.
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    // Counts in items, not bytes: icons of 16x16 and 32x32 start at 0 and 2 + 256 = 258, and end
    // at 258 + 2 + 1024 = 1284.
    for (unsigned long at = 0; at + 2 <= count;) {
      facts.iconSizes.emplace_back(v[at], v[at + 1]);
      at += 2 + v[at] * v[at + 1];
    }
    XFree(data);
  }
  return facts;
}

}  // namespace guitest
