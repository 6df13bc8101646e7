// orvelant: the S98-to-MIDI window. Takes no arguments; orvelant-cli is the command-line twin.
#include "gui/OrvelantWindow.hpp"
#include "s98/Files.hpp"

int main() {
  s98::RemoveTemporariesOnSignals();
  gui::OrvelantWindow window;
  return gui::Run(window);
}
