/*
 * Holds the table of supported sound chips and the table of known device combinations, and answers
 * lookups on both. A device type is first resolved to its chip row, which supplies the model,
 * names, voice family and default MIDI layout. For a whole song, devices are counted in a census,
 * MatchProfile compares the counts with the known combinations, and LayoutOf then gives each
 * device its MIDI channels under the profile found. Both tables are constant, so the lookups share
 * no changing state, and their searches stop at the first match, which makes row order matter.
 */
#include "chips/Chips.hpp"

#include <initializer_list>

#include "chips/Opl.hpp"
#include "chips/SndAY38910.hpp"
#include "chips/SndHuC6280.hpp"
#include "chips/SndK051649.hpp"
#include "chips/SndGameBoy.hpp"
#include "chips/SndNesApu.hpp"
#include "chips/SndSN76489.hpp"
#include "chips/SndYM2151.hpp"
#include "chips/SndYM2203.hpp"
#include "chips/SndYM2413.hpp"
#include "chips/SndYM2608.hpp"
#include "chips/SndYM2610.hpp"
#include "chips/SndYM2612.hpp"
#include "chips/SndYM3812.hpp"
#include "s98/S98.hpp"

namespace orvelant {

namespace {

// Rows with the same legend need the same colour, because LegendColour answers from the first row
// that carries the legend. The named colours keep the PSG and wavetable rows in step.
constexpr TRgb kPsgColour{0.78, 0.45, 0.95};
constexpr TRgb kGrey{0.75, 0.75, 0.75};
constexpr TRgb kWaveColour{0.25, 0.85, 0.80};
using K = TChannelKind;
using V = TVoiceChip;

using C = base::ChipId;
constexpr TChannelLayout kOwn = kLayoutIdentity;

// id, S98 type, name, model, --opl model, FM channels, first tone channel and its kind,
// rhythm, voices, colour and legend, MIDI channels alone, file suffix, second port
// One row a line.
// clang-format off
const TChipInfo kChips[] = {
    {C::YM2149, s98::kTypeYM2149, "YM2149", &TSndYM2149::Class, &TSndYM2149::Class, 0, 0, K::Ssg, false, V::None, kGrey, "", kOwn, "TSndYM2149", false},
    {C::YM2203, s98::kTypeYM2203, "YM2203", &TSndYM2203::Class, &TSndYM2203::Class, 3, 6, K::Ssg, false, V::YM2203, {0.93, 0.85, 0.25}, "YM2203", kOwn, "TSndYM2203", false},
    {C::YM2612, s98::kTypeYM2612, "YM2612", &TSndYM2612::Class, &TSndYM2612::Class, 6, 0, K::None, false, V::YM2612, {0.95, 0.33, 0.30}, "YM2612", kOwn, "TSndYM2612", false},
    {C::YM2608, s98::kTypeYM2608, "YM2608", &TSndYM2608::Class, &TSndYM2608::Class, 6, 6, K::Ssg, true, V::YM2608, {0.98, 0.62, 0.20}, "YM2608", kOwn, "TSndYM2608", false},
    {C::YM2151, s98::kTypeYM2151, "YM2151", &TSndYM2151::Class, &TSndYM2151::Class, 8, 0, K::None, false, V::YM2151, {0.30, 0.60, 0.98}, "YM2151", kOwn, "TSndYM2151", false},
    {C::YM2413, s98::kTypeYM2413, "YM2413", &TSndYM2413::Class, &TSndYM2413::Class, 9, 0, K::None, true, V::YM2413, {0.35, 0.85, 0.40}, "YM2413", kLayoutOpll, "TSndYM2413", false},
    {C::YM3526, s98::kTypeYM3526, "YM3526", &TSndYM3812::Class, &TSndYM3526Opl::Class, 9, 0, K::None, true, V::YM3812, kGrey, "", kOwn, "TSndYM3812", false},
    {C::YM3812, s98::kTypeYM3812, "YM3812", &TSndYM3812::Class, &TSndYM3812Opl::Class, 9, 0, K::None, true, V::YM3812, kGrey, "", kOwn, "TSndYM3812", false},
    {C::YMF262, s98::kTypeYMF262, "YMF262", &TSndNothing::Class, &TSndYMF262::Class, 18, 0, K::None, true, V::YMF262, kGrey, "", kOwn, "TSndYMF262", true},
    {C::AY38910, s98::kTypeAY38910, "AY-3-8910", &TSndAY38910::Class, &TSndAY38910::Class, 0, 0, K::Ssg, false, V::Psg, kPsgColour, "PSG", kOwn, "TSndAY38910", false},
    // Only in the in-memory images of orvelant-cli's VGM route: S98 has no type for it.
    {C::YM2610, s98::kTypeImageYM2610, "YM2610", &TSndYM2610::Class, &TSndYM2610::Class, 6, 6, K::Ssg, false, V::YM2608, {0.98, 0.62, 0.20}, "YM2608", kOwn, "TSndYM2610", false},
    {C::YM2610B, s98::kTypeImageYM2610B, "YM2610B", &TSndYM2610B::Class, &TSndYM2610B::Class, 6, 6, K::Ssg, false, V::YM2608, {0.98, 0.62, 0.20}, "YM2608", kOwn, "TSndYM2610B", false},
    {C::HuC6280, s98::kTypeImageHuC6280, "HuC6280", &TSndHuC6280::Class, &TSndHuC6280::Class, 0, 0, K::Wave, false, V::Wave, kWaveColour, "Wave", kOwn, "TSndHuC6280", false},
    {C::K051649, s98::kTypeImageK051649, "K051649", &TSndK051649::Class, &TSndK051649::Class, 0, 0, K::Scc, false, V::Wave, kWaveColour, "Wave", kOwn, "TSndK051649", false},
    {C::SN76489, s98::kTypeSN76489, "SN76489", &TSndSN76489::Class, &TSndSN76489::Class, 0, 0, K::Tone, false, V::Psg, kPsgColour, "PSG", kOwn, "TSndSN76489", false},
    // Only in the in-memory images of orvelant-cli's VGM route, as the YM2610.
    {C::NesApu, s98::kTypeImageNesApu, "NES APU", &TSndNesApu::Class, &TSndNesApu::Class, 0, 0, K::Nes, false, V::Psg, kPsgColour, "PSG", kOwn, "TSndNesApu", false},
    {C::GameBoy, s98::kTypeImageGameBoy, "Game Boy DMG", &TSndGameBoy::Class, &TSndGameBoy::Class, 0, 0, K::Dmg, false, V::Psg, kPsgColour, "PSG", kOwn, "TSndGameBoy", false},
};
// clang-format on

// The S98 format defines device types up to this one.
constexpr std::uint32_t kLastS98Type = s98::kTypeSN76489;

// A chip's place in a profile: how many devices of it, and their MIDI channels, by the
// device's entry index when ByIndex (first, second, third entry; later ones their own).
struct TProfileChip {
  base::ChipId Chip;
  // Must equal the number of devices exactly: MatchProfile accepts neither more nor fewer.
  std::uint8_t Count;
  // Without ByIndex only the first entry is read. With it, fill all three even when Count is 2,
  // since LayoutOf checks the index against the array's size and not against Count.
  std::array<TChannelLayout, 3> Layouts;
  bool ByIndex;
};

// Chips refers to an array that the compiler creates from the braces. It lives as long as
// kProfiles because the rows are initialised in place at namespace scope; a row assembled from a
// temporary list would be left pointing at a dead array.
struct TProfileRow {
  TProfile Profile;
  std::initializer_list<TProfileChip> Chips;  // a chip not listed takes its row's layout
};

// Known device combinations; each shares one converter and writes one file.
const TProfileRow kProfiles[] = {
    {kProfileNoDevices, {}},
    {kProfilePsgBesideOpm, {{C::YM2149, 1, {kLayoutPsgBesideOpm}, false}, {C::YM2151, 1, {kOwn}, false}}},
    {kProfileSeveralPsgs, {{C::YM2149, 3, {kLayoutFirstPsg, kLayoutSecondPsg, kLayoutThirdPsg}, true}}},
    {kProfileSeveralPsgs, {{C::YM2149, 2, {kLayoutFirstPsg, kLayoutSecondPsg, kLayoutThirdPsg}, true}}},
    {kProfileYM2149, {{C::YM2149, 1, {kOwn}, false}}},
    {kProfileYM2203, {{C::YM2203, 1, {kOwn}, false}}},
    {kProfileYM2612, {{C::YM2612, 1, {kOwn}, false}}},
    {kProfileYM2608, {{C::YM2608, 1, {kOwn}, false}}},
    {kProfileYM2151, {{C::YM2151, 1, {kOwn}, false}}},
    {kProfileYM2413, {{C::YM2413, 1, {kLayoutOpll}, false}}},
    {kProfileYM3526, {{C::YM3526, 1, {kOwn}, false}}},
    {kProfileYM3812, {{C::YM3812, 1, {kOwn}, false}}},
    {kProfileYMF262, {{C::YMF262, 1, {kOwn}, false}}},
    {kProfileAY38910, {{C::AY38910, 1, {kOwn}, false}}},
    {kProfileSN76489, {{C::SN76489, 1, {kOwn}, false}}},
    {kProfileYM2413SN76489, {{C::YM2413, 1, {kLayoutOpll}, false}, {C::SN76489, 1, {kLayoutDcsgBesideFm}, false}}},
    {kProfileYM2612SN76489, {{C::YM2612, 1, {kOwn}, false}, {C::SN76489, 1, {kLayoutDcsgBesideFm}, false}}},
    {kProfileYM2610, {{C::YM2610, 1, {kOwn}, false}}},
    {kProfileYM2610B, {{C::YM2610B, 1, {kOwn}, false}}},
    {kProfileHuC6280, {{C::HuC6280, 1, {kOwn}, false}}},
    {kProfileK051649, {{C::K051649, 1, {kOwn}, false}}},
    {kProfileAY38910K051649,
     {{C::AY38910, 1, {kLayoutFirstPsg}, false}, {C::K051649, 1, {kLayoutSccBesidePsg}, false}}},
    {kProfileNesApu, {{C::NesApu, 1, {kOwn}, false}}},
    {kProfileGameBoy, {{C::GameBoy, 1, {kOwn}, false}}},
};

}  // namespace

TChipTable DefaultChipTable() { return kChips; }

// The "none" type is turned away before the search, so it gives no row whatever the table holds.
// Callers must be ready for nullptr, which also stands for a type that the table lacks.
const TChipInfo* ChipRow(TChipTable table, std::uint32_t deviceType) {
  if (deviceType == s98::kTypeNone) return nullptr;
  for (const TChipInfo& c : table)
    if (c.Type == deviceType) return &c;
  return nullptr;
}

// Searches the built-in table, even when the caller counted its devices with a different one
// through TChipCensus::Add.
const TChipInfo* ChipInfo(std::uint32_t deviceType) { return ChipRow(kChips, deviceType); }

// A type in the S98 range that has no row in this table is counted under ChipId::None. No profile
// lists that id, so one such device keeps the song from matching any combination. A type outside
// the range and without a row is not counted at all, and the remaining devices can still match.
void TChipCensus::Add(TChipTable table, std::uint32_t deviceType) {
  if (const TChipInfo* row = ChipRow(table, deviceType))
    ++Count[std::size_t(row->Id)];
  else if (deviceType >= 1 && deviceType <= kLastS98Type)
    ++Count[std::size_t(base::ChipId::None)];
}

// Builds the census each row would produce and compares it whole, so the order of the devices
// plays no part. One YM2612 with one SN76489 matches their shared profile, while two YM2612 match
// nothing and give kProfileNone. An empty census matches the first row, kProfileNoDevices, which
// is a different answer from kProfileNone.
TProfile MatchProfile(const TChipCensus& census) {
  for (const TProfileRow& p : kProfiles) {
    TChipCensus wanted;
    for (const TProfileChip& c : p.Chips) wanted.Count[std::size_t(c.Chip)] = c.Count;
    if (wanted == census) return p.Profile;
  }
  return kProfileNone;
}

// kProfileSeveralPsgs has two rows, and the three-device row is met first even for a song with two
// devices, so both rows must hold the same layouts. No row carries kProfileNone, so there each
// chip falls through to its own layout, such as kLayoutOpll for a YM2413.
TChannelLayout LayoutOf(TProfile profile, const TChipInfo& row, std::uint32_t index) {
  for (const TProfileRow& p : kProfiles) {
    if (p.Profile != profile) continue;
    for (const TProfileChip& c : p.Chips) {
      if (c.Chip != row.Id) continue;
      if (!c.ByIndex) return c.Layouts[0];
      // A fourth device, index 3, lies past the three layouts and gets the chip's plain one.
      return index < c.Layouts.size() ? c.Layouts[index] : kOwn;
    }
  }
  return row.Layout;
}

// Several chips can share a voice family, and the first row stands for them: YM2608 finds the
// YM2608 row, not the YM2610 that writes the same voices. That does no harm to legend and colour
// as long as the sharing rows agree on both.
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
  // An empty legend is kept from matching, since several rows have no legend and the first of them
  // would otherwise answer.
  for (const TChipInfo& c : kChips)
    if (!legend.empty() && legend == c.Legend) return c.Colour;
  return kGrey;
}

std::string ChipName(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? c->Name : "device type " + std::to_string(deviceType);
}

// Channel k counts from 0 while the names count from 1. FM channels come first, and tone channels
// start at ToneFirst, which may leave a gap: on a YM2203, with 3 FM channels and ToneFirst 6, k =
// 2 is "FM 3", k = 7 is "SSG 2", and k = 4 gives tone -2 and so an empty name.
std::string ChipChannelName(std::uint32_t deviceType, std::uint8_t k) {
  const TChipInfo* c = ChipInfo(deviceType);
  if (c == nullptr) return "";
  if (k < c->Fm) return "FM " + std::to_string(k + 1);
  const int tone = k - c->ToneFirst;
  switch (c->ToneKind) {
    case K::Ssg:
      return tone >= 0 && tone < 3 ? "SSG " + std::to_string(tone + 1) : "";
    case K::Tone:
      // The fourth channel is the noise generator, so it is named without a number.
      return tone >= 0 && tone < 3 ? "Tone " + std::to_string(tone + 1) : tone == 3 ? "Noise" : "";
    case K::Wave:
      return tone >= 0 && tone < 6 ? "Wave " + std::to_string(tone + 1) : "";
    case K::Scc:
      return tone >= 0 && tone < 5 ? "SCC " + std::to_string(tone + 1) : "";
    case K::Nes: {
      static constexpr const char* kNames[5] = {"Pulse 1", "Pulse 2", "Triangle", "Noise", "DPCM"};
      return tone >= 0 && tone < 5 ? kNames[tone] : "";
    }
    case K::Dmg: {
      static constexpr const char* kNames[4] = {"Pulse 1", "Pulse 2", "Wave", "Noise"};
      return tone >= 0 && tone < 4 ? kNames[tone] : "";
    }
    default:
      return "";
  }
}

const TSndModelClass& ModelClassForType(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? *c->Model : TSndNothing::Class;
}

// None has two meanings here: the type has no row, or its row has no voice to write, as with the
// YM2149.
TVoiceChip VoiceChipOfType(std::uint32_t deviceType) {
  const TChipInfo* c = ChipInfo(deviceType);
  return c != nullptr ? c->Voice : TVoiceChip::None;
}

}  // namespace orvelant
