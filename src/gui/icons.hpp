// Each window's icon: the 48-pixel PNG of share/icons/hicolor, built into the program.
#pragma once

#include <cstddef>

namespace gui {

extern const unsigned char kOrvelantIconPng[];
extern const std::size_t kOrvelantIconPngSize;
extern const unsigned char kPellionIconPng[];
extern const std::size_t kPellionIconPngSize;

}  // namespace gui
