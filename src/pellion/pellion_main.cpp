#include "pellion/pellion_main.hpp"

#include <memory>
#include <string>

#include "pellion/Pellion.hpp"
#include "s98/Files.hpp"

namespace pellion_ui {

using vcl::Place;

// Client area of a 302 x 141 window with a sizing border of 4 and a caption of 19 pixels.
TForm1::TForm1() : vcl::TForm(294, 114, "Pellion") {
  // Created in tab order.
  Button1 = Place<vcl::TButton>(*this, 192, 60, 73, 29, "開く");
  Memo1 = Place<vcl::TMemo>(*this, 9, 9, 176, 80);
  Memo1->SetText("ファイルを選択して下さい。");

  // The reader also takes gzip-compressed logs.
  OpenDialog1.Filter = "vgm|*.vgm;*.vgz";

  Button1->OnClick = [this] { Button1Click(); };

  SizeableKeepingLayout();
  PlaceAt(326, 261);
  CenterOnDesktop();
}

void TForm1::Button1Click() {
  if (!OpenDialog1.Execute()) return;
  auto run = std::make_unique<TPellion>();
  // An error leaves here without a line; the form shows it.
  const s98::Outcome outcome = run->Convert(OpenDialog1.FileName);
  if (outcome.Result == s98::Outcome::Failed) throw s98::ConvertError(outcome.Text);
  Memo1->AddLine(outcome.Text);
}

}  // namespace pellion_ui
