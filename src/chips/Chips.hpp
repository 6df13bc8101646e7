// The chip table: for each chip the project models, its S98 device type, the chip as users
// read its name, the model that plays it (and the one of --opl), its channels, the MIDI
// channels it takes alone and beside partners (the profiles), its voice family and its
// colour in the piano roll. Everything that plans a run, names a chip or lays out its
// channels reads this table; a new chip is a model file and a row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/ChipId.hpp"
#include "chips/SndBase.hpp"

namespace orvelant {

// What a chip channel plays, and so its name on tracks and in the piano roll.
// Wave: the HuC6280's six wavetable channels, "Wave 1" .. "Wave 6"; Scc: the K051649's
// five, "SCC 1" .. "SCC 5"; Nes: Pulse 1, Pulse 2, Triangle, Noise, DPCM; Dmg: Pulse 1,
// Pulse 2, Wave, Noise.
enum class TChannelKind : std::uint8_t { None, Fm, Ssg, Tone, Noise, Wave, Scc, Nes, Dmg };

struct TRgb {
  double R, G, B;
};

struct TChipInfo {
  base::ChipId Id;
  std::uint32_t Type;              // S98 device type; 0 for a chip S98 cannot carry
  const char* Name;                // "YM2608"
  const TSndModelClass* Model;     // the model of a plain run
  const TSndModelClass* OplModel;  // the model with --opl
  // Chip channels in the models' numbering: Fm FM channels from channel 0, and from
  // ToneFirst the tone generators of ToneKind (three SSG channels, or three tones and a noise).
  std::uint8_t Fm;
  std::uint8_t ToneFirst;
  TChannelKind ToneKind;  // Ssg, Tone (SN76489: Tone 1-3 and Noise), Wave, Scc or None
  bool Rhythm;            // drums on MIDI channel 10
  TVoiceChip Voice;       // family of its voices: capture and bank formats
  TRgb Colour;            // piano-roll hue
  const char* Legend;     // the piano roll's label of its voice family ("" for none drawn apart)
  TChannelLayout Layout;  // its MIDI channels when no profile places it
  // A device with a file of its own names it "_IDn_" + this (as earlier versions did).
  const char* FileSuffix;
  bool SecondPort;  // channels past one MIDI port (the YMF262's 15-17) go to a second
};

// The rows a run plans with: the project's table, or another in a test.
using TChipTable = std::span<const TChipInfo>;
TChipTable DefaultChipTable();
// The row of an S98 device type in a table; nullptr for a type without one.
const TChipInfo* ChipRow(TChipTable table, std::uint32_t deviceType);

// Device combinations a census can match. A known one shares one converter and writes
// one file; kProfileNone gives every device its own converter and file.
enum TProfile : std::uint8_t {
  kProfileNoDevices = 0,  // no device counted: the default YM2608
  kProfileNone = 1,
  kProfilePsgBesideOpm = 2,
  kProfileSeveralPsgs = 3,  // two or three YM2149
  kProfileYM2149 = 4,
  kProfileYM2203 = 5,
  kProfileYM2612 = 6,
  kProfileYM2608 = 7,
  kProfileYM2151 = 8,
  kProfileYM2413 = 9,
  kProfileYM3526 = 10,
  kProfileYM3812 = 11,
  kProfileYMF262 = 12,
  kProfileAY38910 = 13,
  kProfileSN76489 = 14,
  kProfileYM2413SN76489 = 15,
  kProfileYM2612SN76489 = 16,
  kProfileYM2610 = 17,
  kProfileYM2610B = 18,
  kProfileHuC6280 = 19,
  kProfileK051649 = 20,
  kProfileAY38910K051649 = 21,  // an MSX without FM: the PSG and the SCC in one file
  kProfileNesApu = 22,
  kProfileGameBoy = 23,
};

// The devices of a file, counted by chip. Slot ChipId::None counts devices of a type the
// S98 format defines (1-16) that no row knows; types past 16 without a row are not counted.
struct TChipCensus {
  std::array<std::uint8_t, base::kChipIdCount> Count{};
  void Add(TChipTable table, std::uint32_t deviceType);
  bool operator==(const TChipCensus&) const = default;
};

TProfile MatchProfile(const TChipCensus& census);
// The MIDI channel layout of a device of a row, the device entry index-th of the file,
// under a profile: the profile's for that chip, else the row's own.
TChannelLayout LayoutOf(TProfile profile, const TChipInfo& row, std::uint32_t index);

// The row of a device type; nullptr for a type without one.
const TChipInfo* ChipInfo(std::uint32_t deviceType);
// The row of a voice family (the first chip of it); nullptr for none.
const TChipInfo* ChipInfoOfVoice(TVoiceChip voice);

// The piano roll's label of a voice family ("YM2608", "PSG"; "" for none) and its colour.
const char* LegendOfVoice(TVoiceChip voice);
TRgb LegendColour(const std::string& legend);

// The chip's name ("YM2608"), or "device type N".
std::string ChipName(std::uint32_t deviceType);
// Name of a chip channel ("FM 1", "SSG 2", "Tone 3", "Noise"); empty when there is none.
std::string ChipChannelName(std::uint32_t deviceType, std::uint8_t chipChannel);
// Chip channels a chip can have: the YMF262's eighteen.
inline constexpr std::uint8_t kMaxChipChannels = 18;

// The model of a plain run; types without a row play nothing.
const TSndModelClass& ModelClassForType(std::uint32_t deviceType);
// The voice family of a device type's channels.
TVoiceChip VoiceChipOfType(std::uint32_t deviceType);

}  // namespace orvelant
