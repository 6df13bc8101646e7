// orvelant: the S98-to-MIDI window. Takes no arguments; orvelant-cli is the command-line twin.
#include "gui/OrvelantWindow.hpp"

int main() {
  gui::OrvelantWindow window;
  return gui::Run(window);
}
