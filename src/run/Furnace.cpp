#include "run/Furnace.hpp"

#include <cmath>

#include "midi/StateConv.hpp"

namespace orvelant {

namespace {

using C = base::ChipId;

struct TFurChipRow {
  C Chip;
  std::uint8_t System;
  std::uint8_t Channels;  // the system's channel count
  TFurPart Fm;            // the FM channels' part
  std::uint8_t FmChannels[6];
  std::uint8_t FmCount;
  TFurPart Tone;  // the tone generators' part, from the chip row's ToneFirst
  std::uint8_t ToneCount;
  const char* ExtraFlags;
};

// Furnace system ids and channel orders: FM channels first, then the tone generators;
// the ADPCM channels of the YM2608 and YM2610 stay empty.
constexpr TFurChipRow kFurChips[] = {
    {C::YM2612, 0x83, 6, TFurPart::Opn, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
    {C::SN76489, 0x03, 4, TFurPart::None, {}, 0, TFurPart::Sn76489, 4, ""},
    {C::YM2151, 0x82, 8, TFurPart::Opm, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
    {C::YM2203, 0x8d, 6, TFurPart::Opn, {0, 1, 2}, 3, TFurPart::Ay, 3, ""},
    {C::YM2608, 0x8e, 16, TFurPart::Opn, {0, 1, 2, 3, 4, 5}, 6, TFurPart::Ay, 3, ""},
    // The YM2610 has FM channels 2, 3, 5 and 6 of the six; the models number them 1, 2, 4, 5.
    {C::YM2610, 0xa5, 14, TFurPart::Opn, {1, 2, 4, 5}, 4, TFurPart::Ay, 3, ""},
    {C::YM2610B, 0x9e, 16, TFurPart::Opn, {0, 1, 2, 3, 4, 5}, 6, TFurPart::Ay, 3, ""},
    {C::YM2413, 0x89, 9, TFurPart::Opll, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
    {C::AY38910, 0x80, 3, TFurPart::None, {}, 0, TFurPart::Ay, 3, ""},
    {C::YM2149, 0x80, 3, TFurPart::None, {}, 0, TFurPart::Ay, 3, "chipType=1\n"},
    {C::YM3526, 0x8f, 9, TFurPart::Opl, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
    {C::YM3812, 0x90, 9, TFurPart::Opl, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
    {C::YMF262, 0x91, 18, TFurPart::Opl, {0, 1, 2, 3, 4, 5}, 6, TFurPart::None, 0, ""},
};

const TFurChipRow* FurRow(C chip) {
  for (const TFurChipRow& r : kFurChips)
    if (r.Chip == chip) return &r;
  return nullptr;
}

// FM channels past the six of the table: the OPM's 8, OPLL's 9 and OPL's 9 or 18 are all FM.
std::uint8_t FmCountOf(const TFurChipRow& r) {
  return r.Fm == TFurPart::Opm || r.Fm == TFurPart::Opll || r.Fm == TFurPart::Opl ? r.Channels : r.FmCount;
}

}  // namespace

TFurPlan FurPlanOf(const TTrackSource& source, TChipTable chips, const s98::TagFields& tag) {
  TFurPlan plan;
  plan.Name = s98::TagValue(tag, "title");
  plan.Author = s98::TagValue(tag, "artist");
  plan.SystemName = s98::TagValue(tag, "system");
  plan.Game = s98::TagValue(tag, "game");
  const TChannelLog* log = source.Conv->Log.get();
  bool fm2612 = false;
  for (const TTrackDevice& d : source.Devices)
    if (const TChipInfo* info = ChipRow(chips, d.Type); info != nullptr && info->Id == C::YM2612) fm2612 = true;
  for (const TTrackDevice& d : source.Devices) {
    const TChipInfo* info = ChipRow(chips, d.Type);
    const TFurChipRow* row = info != nullptr ? FurRow(info->Id) : nullptr;
    if (row == nullptr || d.Model == nullptr || d.SecondPort || plan.Systems.size() >= 32) continue;
    TFurSystem system{row->System, row->Channels, "clockSel=0\n" + std::string(row->ExtraFlags)};
    // S98 gives an AY-3-8910's or YM2149's clock before the chip's halving of it.
    const double clock = row->System == 0x80 ? d.Model->Clock / 2 : d.Model->Clock;
    if (clock > 0) system.Flags += "customClock=" + std::to_string(std::lround(clock)) + "\n";
    // Beside a YM2612 the SN76489 is the Mega Drive's PSG, at Furnace's Genesis balance.
    if (row->Chip == C::SN76489 && fm2612) system.Volume = 0.375f;
    plan.Systems.push_back(system);
    const std::size_t first = plan.Channels.size();
    plan.Channels.resize(first + row->Channels);
    const auto place = [&](std::size_t at, std::uint8_t chipChannel, TFurPart part) {
      const std::uint8_t midi = d.Model->MidiChannelOf(chipChannel);
      if (midi >= kMidiChannels || log == nullptr) return;
      plan.Channels[first + at] = {log, midi, part, ""};
    };
    const std::uint8_t fm = FmCountOf(*row);
    for (std::uint8_t k = 0; k < fm; ++k) place(k, k < row->FmCount ? row->FmChannels[k] : k, row->Fm);
    for (std::uint8_t k = 0; k < row->ToneCount; ++k) place(fm + k, std::uint8_t(info->ToneFirst + k), row->Tone);
  }
  return plan;
}

}  // namespace orvelant
