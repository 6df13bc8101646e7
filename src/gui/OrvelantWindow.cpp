/*
 * Lays out the S98 conversion window and turns button clicks and dropped files into conversions.
 * Both ways in go through RunInTurn and end in Convert, which reads the option controls when the
 * file's turn comes, not when it was picked. The memo doubles as shared state: a line is found
 * again by its exact text and replaced as its file moves from waiting to running to done. The pump
 * lets new clicks and drops arrive during a conversion, so each handler first notes whether the
 * window is busy. An empty result from Convert means that the window was closed, and the memo is
 * then left alone.
 */
#include "gui/OrvelantWindow.hpp"

#include <memory>
#include <string>
#include <utility>

#include "gui/icons.hpp"
#include "run/Orvelant.hpp"
#include "base/Files.hpp"

namespace gui {

OrvelantWindow::OrvelantWindow()
    : Form(373, 209, "Orvelant ver.2.1d", {"orvelant", "Orvelant", kOrvelantIconPng, kOrvelantIconPngSize}) {
  // Created in tab order.
  selectButton = Place<Button>(*this, 271, 159, 78, 29, "Select");

  optionsGroup = Place<GroupBox>(*this, 9, 9, 160, 123, "Options");
  pitchBendBox = Place<CheckBox>(*optionsGroup, 9, 19, 132, 20, "PitchBend");
  pitchBendVibBox = Place<CheckBox>(*optionsGroup, 9, 37, 132, 20, "PitchBendVib");
  panpotBox = Place<CheckBox>(*optionsGroup, 9, 56, 132, 20, "Panpot");
  velocityBox = Place<CheckBox>(*optionsGroup, 9, 75, 132, 20, "Velocity");
  programChangeBox = Place<CheckBox>(*optionsGroup, 9, 93, 132, 20, "ProgramChange");
  // Set before any handler is attached further down, so these starting states run none of the
  // window's own code.
  pitchBendBox->value(1);
  pitchBendVibBox->value(1);
  panpotBox->value(1);

  barGroup = Place<GroupBox>(*this, 177, 9, 170, 123, "Bar / DeltaTime");
  resetButton = Place<Button>(*barGroup, 9, 19, 58, 20, "Reset");
  barScroll = Place<ScrollBar>(*barGroup, 9, 47, 142, 20);
  barScroll->SetRange(32, 1024);
  barScroll->value(192);
  barValueBox = Place<DisplayBox>(*barGroup, 93, 19, 58, 22);
  // Written by hand because onChange is not connected yet. It has to agree with the position set
  // above and with the 192 in ResetClick.
  barValueBox->SetText("192");

  memo = Place<Memo>(*this, 9, 140, 254, 48);

  openDialog.filter = "S98ファイル|*.s98";

  selectButton->onClick = [this] { SelectClick(); };
  resetButton->onClick = [this] { ResetClick(); };
  pitchBendBox->onClick = [this] { PitchBendClick(); };
  barScroll->onChange = [this] { BarScrollChange(); };
  onDropFiles = [this](const std::vector<std::string>& files) { DropFiles(files); };

  FixedDialog();
  PlaceAt(232, 123);
}

namespace {

constexpr const char* kPleaseWait = "Please Wait...";
// A click or a dropped file that waits for the conversion before it.
constexpr const char* kWaiting = "Waiting...";

}  // namespace

void OrvelantWindow::SelectClick() {
  const std::string waiting = std::string("Select: ") + kWaiting;
  // Taken now and captured by value: once the action gets its turn, Busy() no longer tells whether
  // this click had to wait.
  const bool queued = Busy();
  if (queued) memo->AddLine(waiting);
  RunInTurn([this, waiting, queued] {
    const bool picked = openDialog.Execute();
    if (!queued) {
      if (!picked) return;
      memo->SetText(kPleaseWait);
      // Without a result the window was closed and the memo stays as it is. Otherwise only the
      // wait line is exchanged; the whole text is set only if that line is gone.
      const std::optional<base::Outcome> outcome = Convert(openDialog.fileName);
      // Lines of clicks and drops that came meanwhile stay below.
      if (outcome && !memo->ReplaceLine(kPleaseWait, OutcomeText(*outcome))) memo->SetText(OutcomeText(*outcome));
      return;
    }
    // A click that waited: its line becomes the file's line, as a dropped file's, and
    // the lines of others stay.
    if (!picked) {
      memo->RemoveLine(waiting);
      return;
    }
    // For song.s98 the line goes from "Select: Waiting..." to "song.s98: Please Wait..." and then
    // to "song.s98: " with the outcome. The next replacement searches for the exact earlier text,
    // so both must be built from the same parts.
    const std::string name = base::ExtractFileName(openDialog.fileName) + ": ";
    if (!memo->ReplaceLine(waiting, name + kPleaseWait)) memo->AddLine(name + kPleaseWait);
    const std::optional<base::Outcome> outcome = Convert(openDialog.fileName);
    if (outcome) memo->ReplaceLine(name + kPleaseWait, name + OutcomeText(*outcome));
  });
}

void OrvelantWindow::DropFiles(const std::vector<std::string>& dropped) {
  // A dropped folder gives its tree's .s98 files, as orvelant-cli searches it.
  const DroppedItems items = ExpandFolders(dropped, {".s98"});
  const std::vector<std::string>& files = items.Files;
  const bool queued = Busy();
  if (queued)
    for (const std::string& file : files) memo->AddLine(base::ExtractFileName(file) + ": " + kWaiting);
  // Capturing files by value copies the list behind the reference, so a queued action still has
  // its files after items is gone.
  RunInTurn([this, files, queued, notes = items.Notes] {
    // Only a drop on an idle window starts with an empty memo; a queued one would wipe out the
    // results and waiting lines of others.
    if (!queued) memo->SetText("");
    for (const std::string& note : notes) memo->AddLineAbove(note, kWaiting);
    for (const std::string& file : files) {
      const std::string name = base::ExtractFileName(file) + ": ";
      // A queued file's line waits in the memo: it changes in place.
      const auto show = [&](const std::string& text) {
        if (!queued || !memo->ReplaceLine(name + kWaiting, name + text)) memo->AddLineAbove(name + text, kWaiting);
      };
      if (!HasExtension(file, {".s98"})) {
        show(s98::kMsgNotS98);
        continue;
      }
      show(kPleaseWait);
      const std::optional<base::Outcome> outcome = Convert(file);
      // Closing the window ends the whole drop, not just this file.
      if (!outcome) return;
      memo->ReplaceLine(name + kPleaseWait, name + OutcomeText(*outcome));
    }
  });
}

std::optional<base::Outcome> OrvelantWindow::Convert(const std::string& fileName) {
  // Lives until the function returns, so it spans the error display as well as the conversion.
  ConversionScope busy(*this);
  orvelant::Options options;
  options.PitchBend = pitchBendBox->Checked();
  options.PitchBendVib = pitchBendVibBox->Checked();
  options.Panpot = panpotBox->Checked();
  options.Velocity = velocityBox->Checked();
  options.ProgramChange = programChangeBox->Checked();
  // Looked up again for each conversion, so the answer can change while the window is open.
  options.VoiceBank = orvelant::VoiceBankSwitchIn(base::ExecutableDir());
  options.BarDeltaTime = std::uint32_t(barScroll->Position());
  auto run = std::make_unique<orvelant::TOrvelant>(std::move(options));
  // Has to be set before Convert, which calls it while it works; without it the window would not
  // respond until the file was done.
  run->Pump = pump;
  const base::Outcome outcome = run->Convert(fileName);
  // Comes before the error check, so a closed window shows no message.
  if (Closed()) return std::nullopt;  // stopped by its pump: nothing written
  if (outcome.Result == base::Outcome::Failed && showError) showError(outcome.Text);  // returns once it is closed
  return outcome;
}

void OrvelantWindow::BarScrollChange() { barValueBox->SetText(std::to_string(barScroll->Position())); }

void OrvelantWindow::ResetClick() { barScroll->SetPosition(192); }

// Switching PitchBend off takes PitchBendVib with it; switching it on again does not bring
// PitchBendVib back.
void OrvelantWindow::PitchBendClick() {
  if (!pitchBendBox->Checked()) pitchBendVibBox->SetChecked(false);
}

}  // namespace gui
