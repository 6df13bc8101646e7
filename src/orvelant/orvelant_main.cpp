// orvelant: the S98-to-MIDI window. Takes no arguments; orvelant-cli is the command-line twin.
#include "gui/Vcl.hpp"
#include "orvelant/brastel_main.hpp"

int main() {
  orvelant_ui::TForm1 form;
  return vcl::Run(form);
}
