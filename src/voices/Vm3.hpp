// .vm3 FM voice bank: "FMM3", big-endian byte count, then 55-byte voice records.
//
// Voice record:
//   0   2  voice number (big-endian, position in the bank, written on save)
//   2   1  52
//   3   1  bank MSB 124
//   4   1  bank LSB 1
//   5   1  program number (7 bits)
//   6   2  0, 0
//   8  16  name, space padded
//  24   1  0
//  25   1  121
//  26   1  connection (bits 2-0)
//  27  28  four 7-byte operators
// Operator bytes:
//   0  7-4 sustain rate   1 sustain mode   0 key scale rate
//   1  7-4 release rate   3-0 decay rate
//   2  7-4 attack rate    3-0 sustain level
//   3  7-2 total level    1-0 key scale level
//   4  4   AM on          0 vibrato on
//   5  7-4 multiple       2-0 detune
//   6  7-3 waveform       2-0 feedback (operator 0 only)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/ChannelState.hpp"
#include "base/Bytes.hpp"

namespace orvelant {

using TVm3Voice = std::array<std::uint8_t, 55>;

class TVm3 {
 public:
  static constexpr std::size_t kVoiceSize = 55;
  static constexpr std::size_t kOperatorOffset = 27;
  static constexpr std::size_t kOperatorSize = 7;

  std::array<char, 4> Magic{'F', 'M', 'M', '3'};
  std::uint32_t TotalSize = 0;

  static void InitVoice(TVm3Voice& v);

  // Field setters: mask to the field width, shift into place, OR into the byte.
  static void SetConnection(TVm3Voice& v, std::uint8_t value);
  static void SetSustainRate(TVm3Voice& v, int op, std::uint8_t value);
  static void SetSustainMode(TVm3Voice& v, int op, std::uint8_t value);
  static void SetKeyScaleRate(TVm3Voice& v, int op, std::uint8_t value);
  static void SetReleaseRate(TVm3Voice& v, int op, std::uint8_t value);
  static void SetDecayRate(TVm3Voice& v, int op, std::uint8_t value);
  static void SetAttackRate(TVm3Voice& v, int op, std::uint8_t value);
  static void SetSustainLevel(TVm3Voice& v, int op, std::uint8_t value);
  static void SetTotalLevel(TVm3Voice& v, int op, std::uint8_t value);
  static void SetKeyScaleLevel(TVm3Voice& v, int op, std::uint8_t value);
  static void SetAmplitudeModulation(TVm3Voice& v, int op, std::uint8_t value);
  static void SetVibrato(TVm3Voice& v, int op, std::uint8_t value);
  static void SetMultiple(TVm3Voice& v, int op, std::uint8_t value);
  static void SetDetune(TVm3Voice& v, int op, std::uint8_t value);
  static void SetWaveform(TVm3Voice& v, int op, std::uint8_t value);
  static void SetFeedback(TVm3Voice& v, int op, std::uint8_t value);

  std::size_t Count() const { return Voices.size(); }
  const TVm3Voice& operator[](std::size_t i) const { return Voices[i]; }
  void Clear() { Voices.clear(); }

  // First stored voice equal to v once its program number and name are ignored; -1 if none.
  int FindVoice(const TVm3Voice& v) const;
  // Stamps number and name into v (in place) and appends a copy.
  void AddVoice(TVm3Voice& v, int number, const std::string& name);
  // Numbers the voices and returns the file image (empty for an empty bank).
  base::Bytes Build();

 private:
  std::vector<TVm3Voice> Voices;
};

// The fields of a two-operator (OPLL, OPL) operator in bank slot k, at their register widths.
void SetTwoOperatorSlot(TVm3Voice& v, int k, const TOperatorState& op);

}  // namespace orvelant
