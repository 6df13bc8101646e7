#include "Drawing.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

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
  Fl_Display_Device::display_device()->set_current();
  std::vector<unsigned char> out;
  if (image && image->d() == 3) {
    const auto* p = reinterpret_cast<const unsigned char*>(image->data()[0]);
    out.assign(p, p + 3 * widget.w() * widget.h());
  }
  delete image;
  return out;
}

}  // namespace guitest
