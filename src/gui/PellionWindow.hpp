// pellion's main window: a memo of messages and "開く", which converts one VGM file.
#pragma once

#include <string>
#include <vector>

#include "gui/widgets.hpp"

namespace gui {

class PellionWindow : public Form {
 public:
  PellionWindow();

  Button* openButton;  // "開く"
  Memo* memo;
  OpenDialog openDialog;

  void OpenClick();
  // Each .vgm or .vgz file converts in turn, as if picked with "開く"; any other
  // file adds the line of a file that is not a VGM log and writes nothing.
  void DropFiles(const std::vector<std::string>& files);

 private:
  // One conversion; its message becomes a memo line. An error goes to the error
  // display and adds no line.
  void Convert(const std::string& fileName);
};

}  // namespace gui
