#include "gui/PellionWindow.hpp"

#include <memory>
#include <string>

#include "gui/icons.hpp"
#include "vgm/Pellion.hpp"
#include "base/Files.hpp"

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
  if (Converting()) return;
  if (!openDialog.Execute()) return;
  Convert(openDialog.fileName);
}

void PellionWindow::DropFiles(const std::vector<std::string>& files) {
  if (Converting()) return;
  for (const std::string& file : files) {
    if (Closed()) return;
    if (HasExtension(file, {".vgm", ".vgz"}))
      Dispatch([&] { Convert(file); });
    else
      memo->AddLine(base::ExtractFileName(file) + ": " + pellion::kMsgNotVgm);
  }
}

void PellionWindow::Convert(const std::string& fileName) {
  ConversionScope busy(*this);
  auto run = std::make_unique<pellion::TPellion>();
  run->Pump = pump;
  const base::Outcome outcome = run->Convert(fileName);
  if (Closed()) return;  // stopped by its pump: nothing written
  // An error is shown in a message box and adds no line.
  if (outcome.Result == base::Outcome::Failed) throw base::ConvertError(outcome.Text);
  // A conversion that went through without a note adds an empty line; the others name the file.
  const std::string name = base::ExtractFileName(fileName) + ": ";
  if (outcome.Text == pellion::kMsgNoChipWrite) {
    memo->AddLine(name + pellion::kMsgNoChipWriteWindow);
    return;
  }
  // Writes only to chips S98 cannot carry: the same refusal, and which chips they were.
  if (outcome.Result == base::Outcome::Refused && outcome.Text.starts_with(pellion::kMsgNoConvertibleChip)) {
    memo->AddLine(name + pellion::kMsgNoChipWriteWindow + " (" + outcome.Text + ")");
    return;
  }
  if (!run->CarriedAsAllChips.empty()) {
    std::string line = name + "--all-chips と同じく " + run->CarriedAsAllChips + " を変換しました.";
    for (const pellion::TDropped& d : run->Dropped) line += " (" + pellion::DroppedWarning(d) + ")";
    memo->AddLine(line);
    return;
  }
  const std::string text = OutcomeText(outcome);
  memo->AddLine(text.empty() ? text : name + text);
}

}  // namespace gui
