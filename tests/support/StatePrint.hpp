// Readable test output for the channel-state records: field names and numbers instead of
// the raw bytes GoogleTest prints for a struct it does not know.
#pragma once

#include <ostream>

#include "chips/ChannelState.hpp"

namespace orvelant {

// GoogleTest finds these functions by argument-dependent lookup, so they must stay in the
// namespace of the types they print. The int casts keep byte-sized fields from being printed as
// characters: 65 would otherwise appear as A.
inline void PrintTo(const TOperatorState& op, std::ostream* os) {
  *os << "{AR " << int(op.AttackRate) << " DR " << int(op.DecayRate) << " SR " << int(op.SustainRate) << " RR "
      << int(op.ReleaseRate) << " SL " << int(op.SustainLevel) << " TL " << int(op.TotalLevel) << " KS "
      << int(op.KeyScale) << " MUL " << int(op.Multiple) << " DT " << int(op.Detune) << " AM " << int(op.AmEnable)
      << " VIB " << int(op.VibratoEnable) << " EG " << int(op.EnvelopeType) << " KSR " << int(op.KeyScaleRate)
      << " KSL " << int(op.KeyScaleLevel) << " SSG " << int(op.SsgEnvelope) << " WS " << int(op.Waveform) << "}";
}

// Prints the channel's own fields first and the operators last, in array order, all on one line,
// so that the two records of a failed comparison can be read against each other.
inline void PrintTo(const ChannelState& r, std::ostream* os) {
  *os << "{program " << int(r.Program) << " pending " << int(r.ProgramPending) << " algorithm " << int(r.Algorithm)
      << " feedback " << int(r.Feedback) << " ams " << int(r.Ams) << " pms " << int(r.Pms) << " key-on " << int(r.KeyOn)
      << " retrigger " << int(r.Retrigger) << " note " << int(r.Note) << " key-off " << int(r.KeyOff) << " psg "
      << int(r.PsgChannel) << " mix " << int(r.PsgMix) << " fine " << int(r.PitchFine) << " volume " << int(r.Volume)
      << " pan " << int(r.Pan) << " operators";
  for (const TOperatorState& op : r.Operator) {
    *os << " ";
    // Calls the overload above directly, which gives each operator its named fields.
    PrintTo(op, os);
  }
  *os << "}";
}

// Covers the rhythm slots, which are a separate type from the channel records and need their own
// overload.
inline void PrintTo(const RhythmSlot& s, std::ostream* os) {
  *os << "{pending " << int(s.KeyOnPending) << " velocity " << int(s.Velocity) << " released " << int(s.KeyReleased)
      << " note " << int(s.Note) << "}";
}

}  // namespace orvelant
