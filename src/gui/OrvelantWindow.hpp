// orvelant's main window: conversion options, "Bar / DeltaTime", "Select" and a
// memo that shows how the last conversion ended, or the last drop's files ended.
#pragma once

#include <functional>
#include <optional>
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

  // Message pump handed to every conversion, so the window stays live while it runs
  // and closing it stops the conversion.
  std::function<void()> pump = MessagePump();

  void SelectClick();
  void BarScrollChange();
  void ResetClick();
  void PitchBendClick();
  // Each .s98 file converts in turn, as if picked with "Select"; any other file
  // gets the refusal of a file that is not an S98 log. The memo shows a line per
  // file: its name and how it ended. Files dropped while the window is busy wait their
  // turn, each with a waiting line, as does a "Select" click.
  void DropFiles(const std::vector<std::string>& files);

 private:
  // One conversion with the options shown; an error goes to the error display.
  // Nothing when the window was closed during it.
  std::optional<base::Outcome> Convert(const std::string& fileName);
};

}  // namespace gui
