/*
 * Packs a voice set into the register-shaped records of a WOPN bank, appended in file order to one
 * vector. Each filled entry passes through OpnVoice first, so the packing code meets four
 * operators in OPN terms whatever chip the voice came from. Masks hold the packed fields to their
 * register widths, so that an oversized value cannot spill into its neighbour.
 */
#include "voices/Wopn.hpp"

#include <optional>
#include <string>

#include "voices/BankBytes.hpp"
#include "voices/StandIns.hpp"

namespace orvelant {

namespace {

constexpr char kMagic[11] = "WOPN2-B2NK";  // with its terminating zero
constexpr std::uint16_t kVersion = 2;
constexpr std::size_t kInstrumentSize = 69;
constexpr int kInstruments = 128;
// Register order of the operators: slots 1, 3, 2, 4.
constexpr int kRegisterOrder[4] = {0, 2, 1, 3};
constexpr std::uint8_t kOpnaFlag = 0x10;

void PutInstrument(std::vector<std::uint8_t>& out, const std::optional<TBankEntry>& entry) {
  if (!entry) {
    // Zeros are enough, with no flag to set: both sounding times become 0, the format's mark for a
    // blank instrument.
    out.insert(out.end(), kInstrumentSize, 0);  // blank
    return;
  }
  const TVoice v = OpnVoice(entry->Voice);
  PutBankName(out, entry->Name);
  // Read from the voice before conversion, so the octave correction does not depend on what
  // OpnVoice returns.
  PutBigEndian16(out, std::uint16_t(entry->Voice.NoteOffset));
  out.push_back(entry->PercussionNote);
  // Feedback 5 with algorithm 4 gives 5 << 3 | 4 = 0x2C.
  out.push_back(std::uint8_t((v.Feedback & 7) << 3 | (v.Algorithm & 7)));
  out.push_back(std::uint8_t((v.Ams & 3) << 4 | (v.Pms & 7)));
  for (const int k : kRegisterOrder) {
    const TVoiceOperator& op = v.Operator[std::size_t(k)];
    out.push_back(std::uint8_t((op.Detune & 7) << 4 | (op.Multiple & 15)));
    out.push_back(std::uint8_t(op.TotalLevel & 127));
    out.push_back(std::uint8_t((op.KeyScale & 3) << 6 | (op.AttackRate & 31)));
    out.push_back(std::uint8_t((op.AmEnable & 1) << 7 | (op.DecayRate & 31)));
    out.push_back(std::uint8_t(op.SustainRate & 31));
    out.push_back(std::uint8_t((op.SustainLevel & 15) << 4 | (op.ReleaseRate & 15)));
    out.push_back(std::uint8_t(op.SsgEnvelope & 15));
  }
  PutBigEndian16(out, kBankKeyOnMs);
  PutBigEndian16(out, kBankKeyOffMs);
}

}  // namespace

std::vector<std::uint8_t> WopnBank(const TVoiceSet& set) {
  std::vector<std::uint8_t> out;
  out.reserve(19 + 2 * (kBankNameSize + 2) + 2 * kInstruments * kInstrumentSize);
  PutBankHead(out, kMagic, sizeof kMagic, kVersion);
  // The chip's LFO is not captured: off. An OPN or OPNA song asks for the OPNA.
  const bool opna = !set.Voices.empty() &&
                    (set.Voices.front().Chip == TVoiceChip::YM2608 || set.Voices.front().Chip == TVoiceChip::YM2203);
  // The first voice's chip decides for the whole bank; a set without voices writes 0.
  out.push_back(opna ? kOpnaFlag : 0);
  PutBankMeta(out, set);
  for (const auto& entry : MelodicEntries(set, false)) PutInstrument(out, entry);
  for (const auto& entry : PercussionEntries(set, false)) PutInstrument(out, entry);
  return out;
}

}  // namespace orvelant
