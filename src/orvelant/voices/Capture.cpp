/*
 * Copies a channel record into a standalone voice, masking each field to its register width. OPL
 * records take their own path through CaptureOplVoice; the rest are read as two-operator or
 * four-operator voices depending on the algorithm.
 */
#include "orvelant/voices/Capture.hpp"

#include <algorithm>

#include "orvelant/voices/OplVoice.hpp"

namespace orvelant {

TVoice CaptureFullVoice(const ChannelState& r, bool voiceBank) {
  if (IsOpl(r.Chip)) return CaptureOplVoice(r, voiceBank);
  TVoice v;
  v.Chip = r.Chip;
  v.TonePreset = r.PsgChannel == kPsgPresetVoices;
  // Algorithm 8 marks a two-operator voice; anything above it falls back to 0, so a record holding
  // 9 is captured as a four-operator voice.
  v.Algorithm = r.Algorithm <= 8 ? r.Algorithm : 0;
  v.Feedback = r.Feedback & 7;
  const bool twoOperators = v.Algorithm == 8;
  if (!twoOperators) {
    v.Ams = r.Ams & 3;
    v.Pms = r.Pms & 7;
  }
  // 15 is the largest masked multiple, so the first operator can only keep or lower it.
  std::uint8_t smallest = 15;
  for (int k = 0; k < (twoOperators ? 2 : 4); ++k) {
    const TOperatorState& o = r.Operator[std::size_t(k)];
    TVoiceOperator& op = v.Operator[std::size_t(k)];
    op.Multiple = o.Multiple & 15;
    op.AmEnable = o.AmEnable & 1;
    op.ReleaseRate = o.ReleaseRate & 15;
    op.SustainLevel = o.SustainLevel & 15;
    if (twoOperators) {
      op.AttackRate = o.AttackRate & 15;
      op.DecayRate = o.DecayRate & 15;
      op.TotalLevel = o.TotalLevel & 63;
      op.KeyScaleLevel = o.KeyScaleLevel & 3;
      op.KeyScaleRate = o.KeyScaleRate & 1;
      op.EnvelopeType = o.EnvelopeType & 1;
      op.VibratoEnable = o.VibratoEnable & 1;
      op.Waveform = o.Waveform & 31;
    } else {
      op.AttackRate = o.AttackRate & 31;
      op.DecayRate = o.DecayRate & 31;
      op.SustainRate = o.SustainRate & 31;
      op.TotalLevel = o.TotalLevel & 127;
      op.KeyScale = o.KeyScale & 3;
      op.Detune = o.Detune & 7;
      op.Detune2 = o.Detune2 & 3;
      op.SsgEnvelope = o.SsgEnvelope & 15;
    }
    // Only the operators in use count: multiples 2, 4, 3, 2 leave 2.
    smallest = std::min(smallest, op.Multiple);
  }
  v.NoteOffset = voiceBank ? 0 : NoteOffsetOfMultiple(smallest);
  return v;
}

}  // namespace orvelant
