// --quantize: every event of a MIDI file moved to the nearest row of the song's grid, so
// a notation program reads the file as written music, not as a performance.
//
// A sound driver's row is a whole number of frames, so its rows fall at a fixed period in
// the song's own time. An event's row is counted in that time (Source), and the row is
// placed on the file's grid (Target), whose row is the beat's share at the chosen tempo:
// the rows then stay on the beat over the whole song instead of drifting by the tempo's
// rounding.
#pragma once

#include <cstdint>

#include "midi/Smf.hpp"

namespace orvelant {

struct TRowGridTicks {
  double SourceOrigin = 0;  // ticks of the run: the time of row 0
  double SourceRow = 0;     // ticks of the run: one row of the song (> 0)
  double TargetOrigin = 0;  // ticks of the file: where row 0 goes
  double TargetRow = 0;     // ticks of the file: one row (> 0)

  // The tick of the file for an event of the run at `tick`: its nearest row's, never before 0.
  std::int32_t Snap(std::int32_t tick) const;
  // The whole ticks of the nearest row of the file's grid to `tick`.
  std::int32_t Nearest(std::int32_t tick) const;
};

struct TQuantizeStats {
  std::size_t Onsets = 0;   // note-ons
  std::size_t OnGrid = 0;   // of them on a row of the file's grid
  double LargestShift = 0;  // ticks of the file, either way, against the song's own time
};

// Moves every event of smf to its row (the file's events end up sorted by tick). A note
// shorter than half a row lasts half a row unless its channel's next note starts first,
// and always at least a tick. A note-on whose row already holds a start of its channel
// (on channel 10: of its key) goes a tick after that start, so no note is lost or merged
// and each channel keeps its notes' order. EndTick moves with the rest and never falls
// before the last event.
void QuantizeToRows(TSmf& smf, const TRowGridTicks& grid, TQuantizeStats& stats);

}  // namespace orvelant
