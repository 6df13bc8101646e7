// pellion: the VGM-to-S98 window. Takes no arguments; pellion-cli is the command-line twin.
#include "gui/PellionWindow.hpp"
#include "s98/Files.hpp"

int main() {
  s98::RemoveTemporariesOnSignals();
  gui::PellionWindow window;
  return gui::Run(window);
}
