// orvelant's main window: conversion options, "Bar / DeltaTime", "Select" and a
// memo that shows how the last conversion ended.
#pragma once

#include <functional>

#include "gui/Vcl.hpp"

namespace orvelant_ui {

class TForm1 : public vcl::TForm {
 public:
  TForm1();

  vcl::TButton* Button1;      // "Select"
  vcl::TGroupBox* GroupBox1;  // "Options"
  vcl::TCheckBox* CheckBox1;  // PitchBend
  vcl::TCheckBox* CheckBox2;  // PitchBendVib
  vcl::TCheckBox* CheckBox3;  // Panpot
  vcl::TCheckBox* CheckBox4;  // Velocity
  vcl::TCheckBox* CheckBox5;  // ProgramChange
  vcl::TGroupBox* GroupBox2;  // "Bar / DeltaTime"
  vcl::TButton* Button2;      // "Reset"
  vcl::TScrollBar* ScrollBar1;
  vcl::TEdit* Edit2;          // shows the scroll bar's position; never read
  vcl::TMemo* Memo1;
  vcl::TOpenDialog OpenDialog1;

  // Message pump handed to every conversion, so the window stays live while it runs.
  std::function<void()> Pump = vcl::ThrottledMessagePump();

  void Button1Click();
  void ScrollBar1Change();
  void Button2Click();
  void CheckBox1Click();
};

}  // namespace orvelant_ui
