#include "gui/PellionWindow.hpp"

#include <memory>
#include <string>

#include "gui/icons.hpp"
#include "pellion/Pellion.hpp"
#include "s98/Files.hpp"

namespace gui {

// Client area of a 302 x 141 window with a sizing border of 4 and a caption of 19 pixels.
PellionWindow::PellionWindow()
    : Form(294, 114, "Pellion", {"pellion", "Pellion", kPellionIconPng, kPellionIconPngSize}) {
  // Created in tab order.
  openButton = Place<Button>(*this, 192, 60, 73, 29, "開く");
  memo = Place<Memo>(*this, 9, 9, 176, 80);
  memo->SetText("ファイルを選択して下さい。");

  // The reader also takes gzip-compressed logs.
  openDialog.filter = "vgm|*.vgm;*.vgz";

  openButton->onClick = [this] { OpenClick(); };
  onDropFiles = [this](const std::vector<std::string>& files) { DropFiles(files); };

  SizeableKeepingLayout();
  PlaceAt(326, 261);
  CenterOnDesktop();
}

void PellionWindow::OpenClick() {
  if (!openDialog.Execute()) return;
  Convert(openDialog.fileName);
}

void PellionWindow::DropFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (HasExtension(file, {".vgm", ".vgz"})) Dispatch([&] { Convert(file); });
    else memo->AddLine(pellion::kMsgNotVgm);
  }
}

void PellionWindow::Convert(const std::string& fileName) {
  auto run = std::make_unique<pellion::TPellion>();
  const s98::Outcome outcome = run->Convert(fileName);
  // An error is shown in a message box and adds no line.
  if (outcome.Result == s98::Outcome::Failed) throw s98::ConvertError(outcome.Text);
  if (outcome.Text == pellion::kMsgNoChipWrite)
    memo->AddLine(pellion::kMsgNoChipWriteWindow);
  else if (!run->CarriedAsAllChips.empty())
    memo->AddLine("--all-chips と同じく " + run->CarriedAsAllChips + " を変換しました.");
  else
    memo->AddLine(outcome.Text);
}

}  // namespace gui
