#include "chips/Chips.hpp"

#include "chips/Opl.hpp"
#include "chips/SndAY38910.hpp"
#include "chips/SndSN76489.hpp"
#include "chips/SndYM2151.hpp"
#include "chips/SndYM2203.hpp"
#include "chips/SndYM2413.hpp"
#include "chips/SndYM2608.hpp"
#include "chips/SndYM2612.hpp"
#include "chips/SndYM3812.hpp"
#include "s98/S98.hpp"

namespace orvelant {

namespace {

constexpr TRgb kPsgColour{0.78, 0.45, 0.95};
constexpr TRgb kGrey{0.75, 0.75, 0.75};
using K = TChannelKind;
using V = TVoiceChip;

// type, name, model, --opl model, FM channels, first tone channel and its kind, rhythm,
// voices, colour and legend
const TChipInfo kChips[] = {
    {s98::kTypeYM2149, "YM2149", &TSndYM2149::Class, &TSndYM2149::Class, 0, 0, K::Ssg, false, V::None, kGrey, ""},
    {s98::kTypeYM2203, "YM2203", &TSndYM2203::Class, &TSndYM2203::Class, 3, 6, K::Ssg, false, V::YM2203, {0.93, 0.85, 0.25}, "YM2203"},
    {s98::kTypeYM2612, "YM2612", &TSndYM2612::Class, &TSndYM2612::Class, 6, 0, K::None, false, V::YM2612, {0.95, 0.33, 0.30}, "YM2612"},
    {s98::kTypeYM2608, "YM2608", &TSndYM2608::Class, &TSndYM2608::Class, 6, 6, K::Ssg, true, V::YM2608, {0.98, 0.62, 0.20}, "YM2608"},
    {s98::kTypeYM2151, "YM2151", &TSndYM2151::Class, &TSndYM2151::Class, 8, 0, K::None, false, V::YM2151, {0.30, 0.60, 0.98}, "YM2151"},
    {s98::kTypeYM2413, "YM2413", &TSndYM2413::Class, &TSndYM2413::Class, 9, 0, K::None, true, V::YM2413, {0.35, 0.85, 0.40}, "YM2413"},
    {s98::kTypeYM3526, "YM3526", &TSndYM3812::Class, &TSndYM3526Opl::Class, 9, 0, K::None, true, V::YM3812, kGrey, ""},
    {s98::kTypeYM3812, "YM3812", &TSndYM3812::Class, &TSndYM3812Opl::Class, 9, 0, K::None, true, V::YM3812, kGrey, ""},
    {s98::kTypeYMF262, "YMF262", &TSndNothing::Class, &TSndYMF262::Class, 18, 0, K::None, true, V::YMF262, kGrey, ""},
    {s98::kTypeAY38910, "AY-3-8910", &TSndAY38910::Class, &TSndAY38910::Class, 0, 0, K::Ssg, false, V::Psg, kPsgColour, "PSG"},
    {s98::kTypeSN76489, "SN76489", &TSndSN76489::Class, &TSndSN76489::Class, 0, 0, K::Tone, false, V::Psg, kPsgColour, "PSG"},
};

}  // namespace

const TChipInfo* ChipInfo(std::uint32_t deviceType) {
  for (const TChipInfo& c : kChips)
    if (c.Type == deviceType) return &c;
  return nullptr;
}

const TChipInfo* ChipInfoOfVoice(TVoiceChip voice) {
  if (voice == TVoiceChip::None) return nullptr;
  for (const TChipInfo& c : kChips)
    if (c.Voice == voice) return &c;
  return nullptr;
}

const char* LegendOfVoice(TVoiceChip voice) {
  const TChipInfo* c = ChipInfoOfVoice(voice);
  return c != nullptr ? c->Legend : "";
}

TRgb LegendColour(const std::string& legend) {
  for (const TChipInfo& c : kChips)
    if (!legend.empty() && legend == c.Legend) return c.Colour;
  return kGrey;
}

std::string ChipName(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? c->Name : "device type " + std::to_string(deviceType);
}

std::string ChipChannelName(std::uint32_t deviceType, std::uint8_t k) {
  const TChipInfo* c = ChipInfo(deviceType);
  if (c == nullptr) return "";
  if (k < c->Fm) return "FM " + std::to_string(k + 1);
  const int tone = k - c->ToneFirst;
  switch (c->ToneKind) {
    case K::Ssg: return tone >= 0 && tone < 3 ? "SSG " + std::to_string(tone + 1) : "";
    case K::Tone: return tone >= 0 && tone < 3 ? "Tone " + std::to_string(tone + 1) : tone == 3 ? "Noise" : "";
    default: return "";
  }
}

const TSndModelClass& ModelClassForType(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? *c->Model : TSndNothing::Class;
}

const TSndModelClass& OplModelClassForType(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? *c->OplModel : TSndNothing::Class;
}

TVoiceChip VoiceChipOfType(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? c->Voice : TVoiceChip::None;
}

}  // namespace orvelant
