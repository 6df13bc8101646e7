// Measuring text and reading back drawn pixels, kept apart from the test units
// because the drawing header brings in Xlib and its macros (None, Status, Button1).
// Also what the X server holds for a window, read with Xlib.
#pragma once

#include <FL/Enumerations.H>

#include <string>
#include <utility>
#include <vector>

class Fl_Widget;
class Fl_Window;

namespace guitest {

double TextWidth(Fl_Font font, Fl_Fontsize size, const char* text);
int TextHeight(Fl_Font font, Fl_Fontsize size);
// RGB bytes (rows top down) of the widget drawn on its own, off screen.
std::vector<unsigned char> DrawToPixels(Fl_Widget& widget);

// What the X server holds for a shown window: its WM_CLASS (instance and class
// name) and the sizes of the images in its _NET_WM_ICON.
struct XWindowFacts {
  std::string instance, className;
  std::vector<std::pair<unsigned long, unsigned long>> iconSizes;
};
XWindowFacts ReadXWindowFacts(Fl_Window& window);

}  // namespace guitest
