/*
 * Turns a channel's register state into voice records for the banks. CaptureVoice masks each field
 * to its register width and works out the note offset. BankVoice takes such a voice by value and
 * levels out loudness, and Vm3VoiceOf packs the result into a vm3 record, so the intended order is
 * capture, bank, vm3. OPL chips branch off early in all three: to the OPL helpers, or through
 * BankVoice unchanged.
 */
#include "voices/Capture.hpp"

#include <algorithm>

#include "voices/OplVoice.hpp"

namespace orvelant {

namespace {

// vm3 connection number for each chip algorithm (OPN/OPM 0-7, 8 = two-operator).
constexpr std::uint8_t kConnectionTable[9] = {4, 4, 3, 4, 5, 5, 5, 2, 0};

// The envelope, level and frequency fields of a four-operator voice's operator in bank
// slot k (vm3 rates have half the steps of the OPN/OPM ones).
void SetFourOperatorSlot(TVm3Voice& v, int k, const TOperatorState& op, std::uint8_t totalLevel) {
  // Halving fits 0-31 rates into 0-15: 31 becomes 15, and 1 becomes 0. The release rate already
  // has four bits and is passed whole.
  TVm3::SetAttackRate(v, k, op.AttackRate >> 1);
  TVm3::SetDecayRate(v, k, op.DecayRate >> 1);
  TVm3::SetSustainRate(v, k, op.SustainRate >> 1);
  TVm3::SetReleaseRate(v, k, op.ReleaseRate);
  TVm3::SetSustainLevel(v, k, op.SustainLevel);
  TVm3::SetTotalLevel(v, k, totalLevel);
  TVm3::SetKeyScaleLevel(v, k, op.KeyScale >> 1);
  TVm3::SetMultiple(v, k, op.Multiple);
  TVm3::SetDetune(v, k, op.Detune);
  TVm3::SetAmplitudeModulation(v, k, op.AmEnable);
}

}  // namespace

TVoice BankVoice(const TVoice& voice) {
  TVoice v = voice;
  if (IsOpl(v.Chip) || v.Algorithm > 7) return v;
  // Muted carriers stay muted, unless all are.
  bool sounding = false;
  // Must finish before the next loop, which overwrites the levels it reads.
  for (unsigned k = 0; k < 4; ++k) sounding |= IsCarrier(v.Algorithm, k) && v.Operator[k].TotalLevel != kMutedLevel;
  for (unsigned k = 0; k < 4; ++k) {
    TVoiceOperator& op = v.Operator[k];
    // Here the modulators lose their key scaling too; from algorithm 4 on only the carriers do.
    if (v.Algorithm <= 3) op.KeyScale = 0;
    if (!IsCarrier(v.Algorithm, k)) continue;
    // With carriers at 20 and kMutedLevel, the first becomes 0 and the second stays muted; with
    // every carrier muted, all become 0.
    op.TotalLevel = sounding && op.TotalLevel == kMutedLevel ? kMutedLevel : 0;
    op.KeyScale = 0;
    op.ReleaseRate = std::max<std::uint8_t>(op.ReleaseRate, 7);
  }
  return v;
}

TVm3Voice Vm3VoiceOf(const TVoice& cs) {
  TVm3Voice v;
  TVm3::InitVoice(v);
  if (IsOpl(cs.Chip)) {
    OplVm3Voice(v, cs);
    return v;
  }
  // The table has nine entries, so a larger algorithm must not index it.
  TVm3::SetConnection(v, cs.Algorithm <= 8 ? kConnectionTable[cs.Algorithm] : 0);
  TVm3::SetFeedback(v, 0, cs.Feedback);
  if (cs.Algorithm == 8) {
    for (int k = 0; k < 2; ++k) SetTwoOperatorSlot(v, k, cs.Operator[std::size_t(k)]);
    return v;
  }
  for (int k = 0; k < 4; ++k) {
    const TOperatorState& op = cs.Operator[std::size_t(k)];
    // Slot 3 always gets level 0; the others are capped, not scaled: 100 becomes 63.
    SetFourOperatorSlot(v, k, op, k == 3 ? 0 : std::min<std::uint8_t>(op.TotalLevel, 63));
    // Set outside SetFourOperatorSlot, so the algorithm 5 rewrite of slot 2 keeps that slot's own
    // vibrato and waveform.
    TVm3::SetVibrato(v, k, op.VibratoEnable);
    TVm3::SetWaveform(v, k, op.Waveform);
  }
  // Algorithm 5 feeds operator 1 into all three carriers; fold it into operator 2 as well.
  if (cs.Algorithm == 5) SetFourOperatorSlot(v, 2, cs.Operator[0], cs.Operator[0].TotalLevel >> 1);
  return v;
}

TVoice CaptureVoice(const ChannelState& r, bool voiceBank) {
  if (IsOpl(r.Chip)) return CaptureOplVoice(r, voiceBank);
  TVoice v;
  v.Chip = r.Chip;
  v.TonePreset = r.PsgChannel == kPsgPresetVoices;
  // Later code indexes tables by algorithm, so an out-of-range value falls back to 0.
  v.Algorithm = r.Algorithm <= 8 ? r.Algorithm : 0;
  v.Feedback = r.Feedback & 7;
  const bool twoOperators = v.Algorithm == 8;
  if (!twoOperators) {
    v.Ams = r.Ams & 3;
    v.Pms = r.Pms & 7;
  }
  // The highest value a masked multiple can have, so the first operator always replaces or equals
  // it.
  std::uint8_t smallest = 15;
  // A two-operator voice leaves operators 2 and 3 at their defaults, and they don't count towards
  // the smallest multiple.
  for (int k = 0; k < (twoOperators ? 2 : 4); ++k) {
    const TOperatorState& o = r.Operator[std::size_t(k)];
    TVoiceOperator& op = v.Operator[std::size_t(k)];
    op.Multiple = o.Multiple & 15;
    op.AmEnable = o.AmEnable & 1;
    op.ReleaseRate = o.ReleaseRate & 15;
    op.SustainLevel = o.SustainLevel & 15;
    op.VibratoEnable = o.VibratoEnable & 1;
    op.Waveform = o.Waveform & 31;  // the tone generators' preset waves too
    if (twoOperators) {
      op.AttackRate = o.AttackRate & 15;
      op.DecayRate = o.DecayRate & 15;
      op.TotalLevel = o.TotalLevel & 63;
      op.KeyScaleLevel = o.KeyScaleLevel & 3;
      op.KeyScaleRate = o.KeyScaleRate & 1;
      op.EnvelopeType = o.EnvelopeType & 1;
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
    smallest = std::min(smallest, op.Multiple);
  }
  v.NoteOffset = voiceBank ? 0 : NoteOffsetOfMultiple(smallest);
  return v;
}

}  // namespace orvelant
