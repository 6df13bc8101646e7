/*
 * Turns one FM voice into a 51-byte preset: a 7-byte head, then four 11-byte operator records,
 * with the voice's fields masked to their register widths.
 */
#include "voices/Dmp.hpp"

namespace orvelant {

namespace {

constexpr std::uint8_t kFileVersion = 0x0B;
constexpr std::uint8_t kSystemGenesis = 0x02;
constexpr std::uint8_t kSystemYM2151 = 0x08;
constexpr std::uint8_t kModeFm = 1;
// The voice holds its operators in algorithm order, so the middle two change places to come out in
// register order.
constexpr int kRegisterOrder[4] = {0, 2, 1, 3};

// Register detune (bit 2 sign, bits 1-0 size) as DefleMask stores it: 3 + signed detune.
std::uint8_t DetuneByte(std::uint8_t detune) {
  // A size of 2 gives 5 without the sign bit and 1 with it; a detune of 4, the sign bit alone,
  // gives 3 just as 0 does.
  const int size = detune & 3;
  return std::uint8_t(3 + ((detune & 4) ? -size : size));
}

}  // namespace

std::vector<std::uint8_t> DmpPreset(const TVoice& voice) {
  const bool opm = voice.Chip == TVoiceChip::YM2151;
  const TVoice v = opm ? FourOperatorVoice(voice) : OpnVoice(voice);
  std::vector<std::uint8_t> out{kFileVersion, opm ? kSystemYM2151 : kSystemGenesis, kModeFm};
  out.push_back(v.Pms & 7);
  out.push_back(v.Feedback & 7);
  out.push_back(v.Algorithm & 7);
  out.push_back(v.Ams & 3);
  for (const int k : kRegisterOrder) {
    const TVoiceOperator& op = v.Operator[std::size_t(k)];
    out.push_back(op.Multiple & 15);
    out.push_back(op.TotalLevel & 127);
    out.push_back(op.AttackRate & 31);
    out.push_back(op.DecayRate & 31);
    out.push_back(op.SustainLevel & 15);
    out.push_back(op.ReleaseRate & 15);
    out.push_back(op.AmEnable & 1);
    out.push_back(op.KeyScale & 3);
    // On the YM2151 a Detune2 of 2 with a Detune of 6 gives 0x21.
    out.push_back(std::uint8_t((opm ? (op.Detune2 & 3) << 4 : 0) | DetuneByte(op.Detune)));
    out.push_back(op.SustainRate & 31);
    out.push_back(op.SsgEnvelope & 15);
  }
  return out;
}

}  // namespace orvelant
