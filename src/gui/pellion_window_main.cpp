// pellion: the VGM-to-S98 window. Takes no arguments; pellion-cli is the command-line twin.
#include "gui/PellionWindow.hpp"
#include "base/Files.hpp"

int main() {
  base::RemoveTemporariesOnSignals();
  gui::PellionWindow window;
  return gui::Run(window);
}
