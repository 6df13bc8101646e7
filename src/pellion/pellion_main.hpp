// pellion's main window: a memo of messages and "開く", which converts one VGM file.
#pragma once

#include "gui/Vcl.hpp"

namespace pellion_ui {

class TForm1 : public vcl::TForm {
 public:
  TForm1();

  vcl::TButton* Button1;  // "開く"
  vcl::TMemo* Memo1;
  vcl::TOpenDialog OpenDialog1;

  void Button1Click();
};

}  // namespace pellion_ui
