// pellion: the VGM-to-S98 window. Takes no arguments; pellion-cli is the command-line twin.
#include "gui/Vcl.hpp"
#include "pellion/pellion_main.hpp"

int main() {
  pellion_ui::TForm1 form;
  return vcl::Run(form);
}
