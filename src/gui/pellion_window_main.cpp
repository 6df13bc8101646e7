// pellion: the VGM-to-S98 window. Takes no arguments; pellion-cli is the command-line twin.
#include "gui/PellionWindow.hpp"

int main() {
  gui::PellionWindow window;
  return gui::Run(window);
}
