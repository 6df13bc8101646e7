// pellion's main window: a memo of messages and "開く", which converts one VGM file.
#pragma once

#include <functional>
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

  // Message pump handed to every conversion, so the window stays live while it runs
  // and closing it stops the conversion; "開く" and drops wait for their turn.
  std::function<void()> pump = MessagePump();

  void OpenClick();
  // Each .vgm or .vgz file converts in turn, as if picked with "開く"; any other
  // file adds the line of a file that is not a VGM log, with its name, and writes nothing.
  void DropFiles(const std::vector<std::string>& files);

 private:
  // One conversion; its message and notes become a memo line, which names the file
  // unless it is empty, in place of waitingLine when that is in the memo. An error also
  // goes to the error display.
  void Convert(const std::string& fileName, const std::string& waitingLine);
};

}  // namespace gui
