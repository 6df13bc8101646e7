// Measuring text and reading back drawn pixels, kept apart from the test units
// because the drawing header brings in Xlib and its macros (None, Status, Button1).
#pragma once

#include <FL/Enumerations.H>

#include <vector>

class Fl_Widget;

namespace guitest {

double TextWidth(Fl_Font font, Fl_Fontsize size, const char* text);
int TextHeight(Fl_Font font, Fl_Fontsize size);
// RGB bytes (rows top down) of the widget drawn on its own, off screen.
std::vector<unsigned char> DrawToPixels(Fl_Widget& widget);

}  // namespace guitest
