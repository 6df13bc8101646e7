/*
 * Builds the main window and runs conversions from it. The constructor places the controls, sets
 * their starting values and connects the handlers. Pressing "Select" copies the current settings
 * into a new TOrvelant, converts the chosen file and shows the outcome in the memo. The controls
 * themselves hold the options between runs.
 */
#include "orvelant/brastel_main.hpp"

#include <memory>
#include <string>

#include "orvelant/Orvelant.hpp"

namespace orvelant_ui {

using vcl::Place;

TForm1::TForm1() : vcl::TForm(373, 209, "Orvelant ver.2.1d") {
  // Created in tab order.
  Button1 = Place<vcl::TButton>(*this, 271, 159, 78, 29, "Select");

  GroupBox1 = Place<vcl::TGroupBox>(*this, 9, 9, 160, 123, "Options");
  CheckBox1 = Place<vcl::TCheckBox>(*GroupBox1, 9, 19, 132, 20, "PitchBend");
  CheckBox2 = Place<vcl::TCheckBox>(*GroupBox1, 9, 37, 132, 20, "PitchBendVib");
  CheckBox3 = Place<vcl::TCheckBox>(*GroupBox1, 9, 56, 132, 20, "Panpot");
  CheckBox4 = Place<vcl::TCheckBox>(*GroupBox1, 9, 75, 132, 20, "Velocity");
  CheckBox5 = Place<vcl::TCheckBox>(*GroupBox1, 9, 93, 132, 20, "ProgramChange");
  CheckBox1->value(1);
  CheckBox2->value(1);
  CheckBox3->value(1);

  GroupBox2 = Place<vcl::TGroupBox>(*this, 177, 9, 170, 123, "Bar / DeltaTime");
  Button2 = Place<vcl::TButton>(*GroupBox2, 9, 19, 58, 20, "Reset");
  ScrollBar1 = Place<vcl::TScrollBar>(*GroupBox2, 9, 47, 142, 20);
  // The same limits that TOrvelant::ConvertImage enforces, so a position within the range is not
  // rejected there.
  ScrollBar1->SetRange(32, 1024);
  ScrollBar1->value(192);
  Edit2 = Place<vcl::TEdit>(*GroupBox2, 93, 19, 58, 22);
  Edit2->SetText("192");

  Memo1 = Place<vcl::TMemo>(*this, 9, 140, 254, 48);

  OpenDialog1.Filter = "S98ファイル|*.s98";

  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  CheckBox1->OnClick = [this] { CheckBox1Click(); };
  ScrollBar1->OnChange = [this] { ScrollBar1Change(); };

  FixedDialog();
  PlaceAt(232, 123);
}

void TForm1::Button1Click() {
  if (!OpenDialog1.Execute()) return;
  // A copy: a nested "Select" during the run picks a new file name.
  const std::string fileName = OpenDialog1.FileName;
  // A new object per run: the pump can let another "Select" start before this one returns, and the
  // two must not share devices, converters or remarks.
  auto run = std::make_unique<TOrvelant>();
  run->PitchBend = CheckBox1->Checked();
  run->PitchBendVib = CheckBox2->Checked();
  run->Panpot = CheckBox3->Checked();
  run->Velocity = CheckBox4->Checked();
  run->ProgramChange = CheckBox5->Checked();
  run->BarDeltaTime = std::uint32_t(ScrollBar1->Position());
  run->Pump = Pump;
  Memo1->SetText("Please Wait...");
  const s98::Outcome outcome = run->Convert(fileName);
  // Thrown before the memo is set again, so "Please Wait..." stays in it after a failure.
  if (outcome.Result == s98::Outcome::Failed) throw s98::ConvertError(outcome.Text);  // memo unchanged
  Memo1->SetText(outcome.Text);
}

void TForm1::ScrollBar1Change() { Edit2->SetText(std::to_string(ScrollBar1->Position())); }

void TForm1::Button2Click() { ScrollBar1->SetPosition(192); }

// Switching PitchBend off also clears PitchBendVib; switching it on again does not bring the
// second tick back.
void TForm1::CheckBox1Click() {
  if (!CheckBox1->Checked()) CheckBox2->SetChecked(false);
}

}  // namespace orvelant_ui
