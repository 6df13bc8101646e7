// --bar auto: the "Bar / DeltaTime" that the song's note onsets suggest.
#pragma once

#include <string>

#include "run/Options.hpp"
#include "midi/Quantize.hpp"
#include "midi/Tempo.hpp"
#include "base/Bytes.hpp"

namespace orvelant {

class TOrvelant;

// The probe's options: the run's, so every note sounds as in the run (program changes
// move the YM2612's pitch in voice-bank mode), with nothing of the probe written.
Options ProbeOptions(const Options& run);

// Converts up to the first kProbeSeconds of the song once in memory, a tick per sync and
// with run's options and the S98 view it read, reads the note-ons back and chooses the
// bar from them.
TTempoChoice ProbeTempo(const TOrvelant& run, base::ByteView file, const std::string& fileName);

// What the file's line says about the choice.
std::string DescribeTempo(const TTempoChoice& choice);

// --quantize: the choice's row in syncs (the run counts a tick a sync, so that no note
// shorter than a tick of the file is lost) and as the file's grid at `bar` (a SourceRow
// of 0 when the notes show no row).
TRowGridTicks RowGridOf(const TTempoChoice& choice, double halfSyncSeconds, std::uint32_t bar);

// The file's tempo on that grid, microseconds per quarter note: the bar's, or where the row
// was fitted to a beat of 48 ticks, the row's own time (the bar's whole number would drift
// from the song).
std::uint32_t RowQuarterMicroseconds(const TRowGridTicks& grid, double halfSyncSeconds, std::uint32_t bar);

// What the file's line says about the quantizing: the row, the share of onsets on the
// grid and the largest move in milliseconds at the file's tempo.
std::string DescribeQuantize(const TRowGridTicks& grid, const TQuantizeStats& stats, std::uint32_t quarterMicroseconds);

inline constexpr double kProbeSeconds = 300;

}  // namespace orvelant
