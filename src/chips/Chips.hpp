// The chip table: for each S98 device type, the chip as users read its name, the model
// that plays it (and the one of --opl), its channels, its voice family and its colour in
// the piano roll. Everything that names a chip or lays out its channels reads this table;
// a new chip is a model file and a row.
#pragma once

#include <cstdint>
#include <string>

#include "chips/SndBase.hpp"

namespace orvelant {

// What a chip channel plays, and so its name on tracks and in the piano roll.
enum class TChannelKind : std::uint8_t { None, Fm, Ssg, Tone, Noise };

struct TRgb {
  double R, G, B;
};

struct TChipInfo {
  std::uint32_t Type;             // S98 device type
  const char* Name;               // "YM2608"
  const TSndModelClass* Model;    // the model of a plain run
  const TSndModelClass* OplModel; // the model with --opl
  // Chip channels in the models' numbering: Fm FM channels from channel 0, and from
  // ToneFirst the tone generators of ToneKind (three SSG channels, or three tones and a noise).
  std::uint8_t Fm;
  std::uint8_t ToneFirst;
  TChannelKind ToneKind;  // Ssg, Tone (SN76489: Tone 1-3 and Noise) or None
  bool Rhythm;            // drums on MIDI channel 10
  TVoiceChip Voice;       // family of its voices: capture and bank formats
  TRgb Colour;            // piano-roll hue
  const char* Legend;     // the piano roll's label of its voice family ("" for none drawn apart)
};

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

// The model of a plain run, and of a run with --opl; types without a row play nothing.
const TSndModelClass& ModelClassForType(std::uint32_t deviceType);
const TSndModelClass& OplModelClassForType(std::uint32_t deviceType);
// The voice family of a device type's channels.
TVoiceChip VoiceChipOfType(std::uint32_t deviceType);

}  // namespace orvelant
