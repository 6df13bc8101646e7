#include "voices/Wopl.hpp"

#include <optional>
#include <string>

#include "voices/BankBytes.hpp"
#include "voices/OplVoice.hpp"
#include "voices/StandIns.hpp"

namespace orvelant {

namespace {

constexpr char kMagic[11] = "WOPL3-BANK";  // with its terminating zero
constexpr std::uint16_t kVersion = 3;
constexpr std::size_t kInstrumentSize = 66;
constexpr int kInstruments = 128;
constexpr std::uint8_t kFourOperators = 0x01;
constexpr std::uint8_t kBlank = 0x04;
// Operators of a voice in bank order: carrier, modulator of each pair.
constexpr unsigned kBankOrder[4] = {1, 0, 3, 2};

void PutBlank(std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.insert(out.end(), kInstrumentSize, 0);
  // The flags byte follows the name, two 16-bit offsets, velocity offset, detune and percussion
  // note: 2 + 2 + 1 + 1 + 1 = 7.
  out[at + kBankNameSize + 7] = kBlank;
}

void PutInstrument(std::vector<std::uint8_t>& out, const std::optional<TBankEntry>& entry) {
  if (!entry) {
    PutBlank(out);
    return;
  }
  const TVoice& v = entry->Voice;
  const bool four = v.Algorithm >= kOplFourOperator;
  // Connection bits of the two pairs: the four-operator connection n is pair 1's + 2 x pair 2's.
  const unsigned n = four ? unsigned(v.Algorithm - kOplFourOperator) : v.Algorithm == kOplTwoAdditive ? 1u : 0u;
  PutBankName(out, entry->Name);
  // The cast keeps the two's complement bits, so an offset of -12 is stored as FF F4.
  PutBigEndian16(out, std::uint16_t(v.NoteOffset));
  PutBigEndian16(out, std::uint16_t(v.NoteOffset));
  out.push_back(0);  // velocity offset
  out.push_back(0);  // second-voice detune
  out.push_back(entry->PercussionNote);
  out.push_back(four ? kFourOperators : 0);
  // The voice's one feedback value goes into the first pair's byte: feedback 5 with n = 3 gives
  // 0x0B here and 0x01 for the second pair.
  out.push_back(std::uint8_t((v.Feedback & 7u) << 1 | (n & 1u)));
  out.push_back(std::uint8_t(four ? (n >> 1) & 1 : 0));
  for (const unsigned k : kBankOrder) {
    // Operators 3 and 4 of a two-operator voice still take 5 bytes each; dropping them would shift
    // the sounding times and every later instrument.
    if (!four && k >= 2) {
      out.insert(out.end(), 5, 0);
      continue;
    }
    const TVoiceOperator& op = v.Operator[k];
    out.push_back(std::uint8_t((op.AmEnable & 1) << 7 | (op.VibratoEnable & 1) << 6 | (op.EnvelopeType & 1) << 5 |
                               (op.KeyScaleRate & 1) << 4 | (op.Multiple & 15)));
    out.push_back(std::uint8_t((op.KeyScaleLevel & 3) << 6 | (op.TotalLevel & 63)));
    out.push_back(std::uint8_t((op.AttackRate & 15) << 4 | (op.DecayRate & 15)));
    out.push_back(std::uint8_t((op.SustainLevel & 15) << 4 | (op.ReleaseRate & 15)));
    out.push_back(std::uint8_t(op.Waveform & 7));
  }
  PutBigEndian16(out, kBankKeyOnMs);
  PutBigEndian16(out, kBankKeyOffMs);
}

}  // namespace

std::vector<std::uint8_t> WoplBank(const TVoiceSet& set) {
  std::vector<std::uint8_t> out;
  out.reserve(19 + 2 * (kBankNameSize + 2) + 2 * kInstruments * kInstrumentSize);
  PutBankHead(out, kMagic, sizeof kMagic, kVersion);
  out.push_back(0);  // deep tremolo and vibrato off
  out.push_back(0);  // the player's generic volume model
  PutBankMeta(out, set);
  for (const auto& entry : MelodicEntries(set, true)) PutInstrument(out, entry);
  for (const auto& entry : PercussionEntries(set, true)) PutInstrument(out, entry);
  return out;
}

}  // namespace orvelant
