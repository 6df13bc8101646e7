// The song's tempo from its note onsets: the "Bar / DeltaTime" whose beat (48 ticks at
// division 48, four to a 192-tick bar) matches the music.
//
// Sound drivers start notes on whole frames, a row of the song being a fixed number of
// frames, so onsets fall on multiples of a row. The row is found from the intervals
// between onsets, the beat is the multiple of rows whose positions carry the most
// onsets (weighed towards 120 BPM), and the bar is the whole value next to 384 x beat
// seconds for which more onsets fall on whole ticks; 192 stays when its grid holds clearly
// more of them (both shares below, summed, a tenth more).
#pragma once

#include <cstdint>
#include <vector>

namespace orvelant {

struct TTempoChoice {
  std::uint32_t Bar = 192;
  std::size_t Notes = 0;    // onsets looked at
  bool TooFew = false;      // fewer than kMinTempoNotes: Bar stays 192
  double RowSeconds = 0;    // the row found; 0 when the onsets show none (Bar stays 192)
  double Share = 0;         // share of onsets on the tick grid at Bar (TickGridShare)
  double DefaultShare = 0;  // the same at 192
  double StepShare = 0;     // share of steps between onsets that are whole ticks at Bar (StepGridShare)
  double DefaultStepShare = 0;
  // The beat's own value when 192 put clearly more onsets on the grid and stayed (else 0).
  std::uint32_t BeatBar = 0;
  // The row's grid in syncs (row 0 at RowOriginSyncs) and the rows to a beat (0: no row).
  double RowSyncs = 0;
  double RowOriginSyncs = 0;
  int BeatRows = 0;
  // Beats per minute of a bar of four beats lasting Bar/96 seconds.
  double Bpm() const { return 23040.0 / double(Bar); }
};

inline constexpr std::size_t kMinTempoNotes = 8;

// onsetSyncs: the sync count of every note-on (chords count once per note), in any order.
// halfSyncSeconds: half the length of a sync, as the tick clock takes it.
TTempoChoice ChooseBar(std::vector<std::uint32_t> onsetSyncs, double halfSyncSeconds);

// Share of onsets (times in syncs, not necessarily whole) whose exact tick at `bar`,
// syncs x 192 x half x 192 / bar, lies within 0.1 tick of the whole ticks, the whole song
// shifted by the one phase that suits most onsets.
double TickGridShare(const std::vector<double>& onsetSyncs, double halfSyncSeconds, std::uint32_t bar);

// Share of the steps from one onset time to the next (times in syncs, in order; chords
// once) that are within 0.1 of a whole number of ticks at `bar`. A bar value whose beat
// is near, not at, the song's keeps its steps whole while the grid as a whole drifts.
double StepGridShare(const std::vector<double>& times, double halfSyncSeconds, std::uint32_t bar);

}  // namespace orvelant
