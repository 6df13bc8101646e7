/*
 * Builds a bank of FM voices in memory and serialises it to one byte image. A record starts from
 * InitVoice, takes its parameters through the setters, which OR bits into it, and can be looked up
 * with FindVoice before AddVoice names it and stores a copy. Build then numbers the stored records
 * and puts the header in front of them. The order matters: the setters need zeroed fields, and
 * FindVoice needs a record that has not been named yet.
 */
#include "voices/Vm3.hpp"

#include <algorithm>

namespace orvelant {

namespace {

constexpr std::size_t kProgramNumber = 5;
constexpr std::size_t kName = 8;
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kConnection = 26;

// ORs a field of `bits` width at bit `shift` of operator byte `byte`.
void Put(TVm3Voice& v, int op, int byte, int shift, int bits, std::uint8_t value) {
  // A value too wide for its field loses its high bits instead of being clamped: a total level of
  // 70 is stored as 6. For operator 1, level 34 goes to byte 27 + 7 + 3 = 37 as 34 << 2 = 136.
  const std::uint8_t mask = std::uint8_t((1u << bits) - 1);
  v[TVm3::kOperatorOffset + TVm3::kOperatorSize * std::size_t(op) + std::size_t(byte)] |=
      std::uint8_t((value & mask) << shift);
}

}  // namespace

void TVm3::InitVoice(TVm3Voice& v) {
  // The setters can only add bits, so a reused record has to be cleared here first; a multiple of
  // 5 written over a 2 would read 7.
  v.fill(0);
  v[2] = 52;
  v[3] = 124;  // bank MSB
  v[4] = 1;    // bank LSB
  std::fill_n(v.begin() + kName, kNameLength, ' ');
  v[25] = 121;
}

void TVm3::SetConnection(TVm3Voice& v, std::uint8_t value) { v[kConnection] |= value & 7; }
void TVm3::SetSustainRate(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 0, 4, 4, value); }
void TVm3::SetSustainMode(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 0, 1, 1, value); }
void TVm3::SetKeyScaleRate(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 0, 0, 1, value); }
void TVm3::SetReleaseRate(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 1, 4, 4, value); }
void TVm3::SetDecayRate(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 1, 0, 4, value); }
void TVm3::SetAttackRate(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 2, 4, 4, value); }
void TVm3::SetSustainLevel(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 2, 0, 4, value); }
void TVm3::SetTotalLevel(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 3, 2, 6, value); }
void TVm3::SetKeyScaleLevel(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 3, 0, 2, value); }
void TVm3::SetAmplitudeModulation(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 4, 4, 1, value); }
void TVm3::SetVibrato(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 4, 0, 1, value); }
void TVm3::SetMultiple(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 5, 4, 4, value); }
void TVm3::SetDetune(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 5, 0, 3, value); }
void TVm3::SetWaveform(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 6, 3, 5, value); }
void TVm3::SetFeedback(TVm3Voice& v, int op, std::uint8_t value) { Put(v, op, 6, 0, 3, value); }

int TVm3::FindVoice(const TVm3Voice& v) const {
  for (std::size_t i = 0; i < Voices.size(); ++i) {
    // Only the stored copy is blanked, so v must still have program number 0 and a name of spaces,
    // as InitVoice leaves them. The position bytes 0-1 do take part in the comparison, so look
    // voices up before Build fills them in.
    TVm3Voice stored = Voices[i];
    stored[kProgramNumber] = 0;
    std::fill_n(stored.begin() + kName, kNameLength, ' ');
    if (stored == v) return int(i);
  }
  return -1;
}

void TVm3::AddVoice(TVm3Voice& v, int number, const std::string& name) {
  v[kProgramNumber] = std::uint8_t(number & 0x7F);
  std::fill_n(v.begin() + kName, kNameLength, ' ');
  // Names are cut at 16 bytes, not characters; shorter ones keep the padding.
  std::copy_n(name.begin(), std::min(name.size(), kNameLength), v.begin() + kName);
  Voices.push_back(v);
}

base::Bytes TVm3::Build() {
  if (Voices.empty()) return {};
  base::Bytes out;
  // 1. Records in bank order, each numbered with its position (big-endian).
  for (std::size_t i = 0; i < Voices.size(); ++i) {
    Voices[i][0] = std::uint8_t(i >> 8);
    Voices[i][1] = std::uint8_t(i);
  }
  // Leaves out the 8 header bytes: three voices give 165, in an image of 173 bytes.
  TotalSize = std::uint32_t(kVoiceSize * Voices.size());
  // 2. Header: magic, then the byte count of the records, big-endian.
  out.insert(out.end(), Magic.begin(), Magic.end());
  out.push_back(std::uint8_t(TotalSize >> 24));
  out.push_back(std::uint8_t(TotalSize >> 16));
  out.push_back(std::uint8_t(TotalSize >> 8));
  out.push_back(std::uint8_t(TotalSize));
  // 3. The records.
  for (const auto& v : Voices) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Sustain rate, detune, feedback and connection are left as they stand in v.
void SetTwoOperatorSlot(TVm3Voice& v, int k, const TOperatorState& op) {
  TVm3::SetAttackRate(v, k, op.AttackRate);
  TVm3::SetDecayRate(v, k, op.DecayRate);
  TVm3::SetSustainLevel(v, k, op.SustainLevel);
  TVm3::SetReleaseRate(v, k, op.ReleaseRate);
  TVm3::SetWaveform(v, k, op.Waveform);
  TVm3::SetTotalLevel(v, k, op.TotalLevel);
  TVm3::SetKeyScaleLevel(v, k, op.KeyScaleLevel);
  TVm3::SetMultiple(v, k, op.Multiple);
  TVm3::SetKeyScaleRate(v, k, op.KeyScaleRate);
  TVm3::SetSustainMode(v, k, op.EnvelopeType);
  TVm3::SetAmplitudeModulation(v, k, op.AmEnable);
  TVm3::SetVibrato(v, k, op.VibratoEnable);
}

}  // namespace orvelant
