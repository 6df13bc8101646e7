// orvelant: the S98-to-MIDI window. Takes no arguments; orvelant-cli is the command-line twin.
#include "gui/OrvelantWindow.hpp"
#include "base/Files.hpp"

int main() {
  base::RemoveTemporariesOnSignals();
  gui::OrvelantWindow window;
  return gui::Run(window);
}
