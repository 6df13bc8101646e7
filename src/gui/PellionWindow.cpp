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

namespace {

// A click or a dropped file that waits for the conversion before it.
constexpr const char* kWaiting = "待機中...";

}  // namespace

void PellionWindow::OpenClick() {
  const std::string waiting = std::string("開く: ") + kWaiting;
  const bool queued = Busy();
  if (queued) memo->AddLine(waiting);
  RunInTurn([this, waiting, queued] {
    if (queued) memo->RemoveLine(waiting);
    if (!openDialog.Execute()) return;
    Convert(openDialog.fileName, "");
  });
}

void PellionWindow::DropFiles(const std::vector<std::string>& dropped) {
  // A dropped folder gives its tree's .vgm and .vgz files, as pellion-cli searches it.
  const DroppedItems items = ExpandFolders(dropped, {".vgm", ".vgz"});
  for (const std::string& note : items.Notes) memo->AddLine(note);
  for (const std::string& file : items.Files) {
    const std::string name = base::ExtractFileName(file) + ": ";
    if (!HasExtension(file, {".vgm", ".vgz"})) {
      memo->AddLine(name + pellion::kMsgNotVgm);
      continue;
    }
    // Each file in turn: one that fails leaves the others converting.
    const std::string waiting = Busy() ? name + kWaiting : "";
    if (!waiting.empty()) memo->AddLine(waiting);
    RunInTurn([this, file, waiting] { Convert(file, waiting); });
  }
}

void PellionWindow::Convert(const std::string& fileName, const std::string& waitingLine) {
  ConversionScope busy(*this);
  // The line of a file that waited in the memo becomes its outcome, in place; any other
  // goes above the lines of what waits, which came later.
  const auto addLine = [&](const std::string& line) {
    if (waitingLine.empty() || !memo->ReplaceLine(waitingLine, line)) memo->AddLineAbove(line, kWaiting);
  };
  auto run = std::make_unique<pellion::TPellion>();
  run->Pump = pump;
  const base::Outcome outcome = run->Convert(fileName);
  if (Closed()) return;  // stopped by its pump: nothing written
  const std::string name = base::ExtractFileName(fileName) + ": ";
  // An error stays in the memo too, after the file's name, which its text then does not repeat.
  if (outcome.Result == base::Outcome::Failed) {
    const std::string named = fileName + ": ";
    addLine(name + (outcome.Text.starts_with(named) ? outcome.Text.substr(named.size()) : outcome.Text));
    if (showError) showError(outcome.Text);  // returns once it is closed
    return;
  }
  // A conversion that went through without a note adds an empty line; the others name the file.
  if (outcome.Text == pellion::kMsgNoChipWrite) {
    addLine(name + pellion::kMsgNoChipWriteWindow);
    return;
  }
  // Writes only to chips S98 cannot carry: the same refusal, and which chips they were.
  if (outcome.Result == base::Outcome::Refused && outcome.Text.starts_with(pellion::kMsgNoConvertibleChip)) {
    addLine(name + pellion::kMsgNoChipWriteWindow + " (" + outcome.Text + ")");
    return;
  }
  if (!run->CarriedAsAllChips.empty()) {
    std::string line = name + "--all-chips と同じく " + run->CarriedAsAllChips + " を変換しました.";
    // The conversion's warnings follow, as the CLI prints them; the last note is the line above.
    for (const std::string& note : outcome.Notes)
      if (!note.starts_with("carried as with --all-chips")) line += " (" + note + ")";
    addLine(line);
    return;
  }
  const std::string text = OutcomeText(outcome);
  addLine(text.empty() ? text : name + text);
}

}  // namespace gui
