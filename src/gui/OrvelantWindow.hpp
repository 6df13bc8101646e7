// orvelant's main window: conversion options, "Bar / DeltaTime", "Select" and a
// memo that shows how the last conversion ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/widgets.hpp"

namespace gui {

class OrvelantWindow : public Form {
 public:
  OrvelantWindow();

  Button* selectButton;
  GroupBox* optionsGroup;
  CheckBox* pitchBendBox;
  CheckBox* pitchBendVibBox;
  CheckBox* panpotBox;
  CheckBox* velocityBox;
  CheckBox* programChangeBox;
  GroupBox* barGroup;  // "Bar / DeltaTime"
  Button* resetButton;
  ScrollBar* barScroll;
  DisplayBox* barValueBox;  // shows barScroll's position
  Memo* memo;
  OpenDialog openDialog;

  // Message pump handed to every conversion, so the window stays live while it runs.
  std::function<void()> pump = ThrottledMessagePump();

  // True while a conversion runs; "Select" and drops wait for its end.
  bool Converting() const { return converting_; }

  void SelectClick();
  void BarScrollChange();
  void ResetClick();
  void PitchBendClick();
  // Each .s98 file converts in turn, as if picked with "Select"; any other file
  // gets the refusal of a file that is not an S98 log.
  void DropFiles(const std::vector<std::string>& files);

 private:
  // One conversion with the options shown; an error goes to the error display
  // and then stays in the memo.
  void Convert(const std::string& fileName);

  bool converting_ = false;
};

}  // namespace gui
