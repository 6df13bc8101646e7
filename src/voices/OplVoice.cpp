/*
 * Reads a channel's chip state into an OPL voice, and writes such a voice into a .vm3 image. Both
 * directions rest on the OPL algorithms being six consecutive values from kTwoOperator on.
 */
#include "voices/OplVoice.hpp"

#include <algorithm>

namespace orvelant {

std::uint8_t OplVm3Connection(std::uint8_t algorithm) {
  // Index: algorithm - kTwoOperator.
  static constexpr std::uint8_t kConnection[6] = {0, 1, 4, 6, 5, 7};
  // 6 stands before 5 in the table because records count AM-FM ahead of FM-AM. An algorithm
  // outside the six gives 0.
  return algorithm >= kTwoOperator && algorithm < kTwoOperator + 6 ? kConnection[algorithm - kTwoOperator] : 0;
}

void OplVm3Voice(TVm3Voice& v, const TVoice& r) {
  TVm3::SetConnection(v, OplVm3Connection(r.Algorithm));
  TVm3::SetFeedback(v, 0, r.Feedback);
  for (unsigned k = 0; k < OplOperatorCount(r.Algorithm); ++k) SetTwoOperatorSlot(v, int(k), r.Operator[k]);
}

TVoice CaptureOplVoice(const ChannelState& r, bool voiceBank) {
  TVoice v;
  v.Chip = r.Chip;
  // Settled before the loop, which takes its operator count from it: an unknown algorithm is
  // captured as two operators, and the rest keep their defaults.
  v.Algorithm = r.Algorithm >= kTwoOperator && r.Algorithm < kTwoOperator + 6 ? r.Algorithm : kTwoOperator;
  v.Feedback = r.Feedback & 7;
  // 15 is the most a masked multiple can reach, so it can start the minimum. Modulators count too:
  // multiples 4 and 1 give 1.
  std::uint8_t smallest = 15;
  for (unsigned k = 0; k < OplOperatorCount(v.Algorithm); ++k) {
    const TOperatorState& o = r.Operator[k];
    TVoiceOperator& op = v.Operator[k];
    op.AmEnable = o.AmEnable & 1;
    op.VibratoEnable = o.VibratoEnable & 1;
    op.EnvelopeType = o.EnvelopeType & 1;
    op.KeyScaleRate = o.KeyScaleRate & 1;
    op.Multiple = o.Multiple & 15;
    op.KeyScaleLevel = o.KeyScaleLevel & 3;
    op.TotalLevel = o.TotalLevel & 63;
    op.AttackRate = o.AttackRate & 15;
    op.DecayRate = o.DecayRate & 15;
    op.SustainLevel = o.SustainLevel & 15;
    op.ReleaseRate = o.ReleaseRate & 15;
    op.Waveform = o.Waveform & 7;
    smallest = std::min(smallest, op.Multiple);
  }
  v.NoteOffset = voiceBank ? 0 : NoteOffsetOfMultiple(smallest);
  return v;
}

}  // namespace orvelant
