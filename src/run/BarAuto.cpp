#include "run/BarAuto.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "run/Orvelant.hpp"

namespace orvelant {

Options ProbeOptions(const Options& run) {
  Options probe = run;
  probe.BarAuto = false;
  probe.Quantize = false;
  probe.Tracks = false;
  probe.Preview = false;
  probe.ProgramChange = run.ProgramChanges();
  probe.VoiceFormats = 0;
  return probe;
}

TTempoChoice ProbeTempo(const TOrvelant& run, base::ByteView file, const std::string& fileName) {
  TOrvelant probe(ProbeOptions(run.Opt));
  probe.Probe.PreRead = &run.S98;
  probe.Probe.SyncTicks = true;
  probe.Pump = run.Pump;

  // The timer as the run reads it: 10/1000 s a sync when the header leaves it at 0.
  const double half = double((long double)run.S98.TimerNumerator / (long double)run.S98.TimerDenominator * 0.5L);
  // Ticks are the run's 32-bit signed ones.
  probe.Probe.SyncLimit = std::uint64_t(std::min<long double>(kProbeSeconds / (2.0L * half), 0x40000000));

  std::vector<TOutputFile> outputs;
  if (!probe.ConvertImage(file, fileName, outputs)) return {};
  return ChooseBar(std::move(probe.Probe.Onsets), half);
}

std::string DescribeTempo(const TTempoChoice& choice) {
  if (choice.TooFew)
    return "fewer than " + std::to_string(kMinTempoNotes) + " notes: bar " + std::to_string(choice.Bar) + " kept";
  if (choice.RowSeconds == 0) return "no beat in the notes: bar " + std::to_string(choice.Bar) + " kept";
  char kept[64] = "";
  if (choice.BeatBar != 0) std::snprintf(kept, sizeof kept, ", kept over %.1f BPM", 23040.0 / choice.BeatBar);
  char text[192];
  std::snprintf(text, sizeof text,
                "bar %u, %.1f BPM%s; onsets on the tick grid %.0f%%, steps %.0f%%; at 192: %.0f%%, %.0f%%",
                unsigned(choice.Bar), choice.Bpm(), kept, choice.Share * 100, choice.StepShare * 100,
                choice.DefaultShare * 100, choice.DefaultStepShare * 100);
  return text;
}

TRowGridTicks RowGridOf(const TTempoChoice& choice, double halfSyncSeconds, std::uint32_t bar) {
  TRowGridTicks grid;
  if (choice.RowSyncs <= 0) return grid;
  const double perSync = 192.0 * 192.0 * halfSyncSeconds / double(bar);
  grid.SourceOrigin = choice.RowOriginSyncs;
  grid.SourceRow = choice.RowSyncs;
  grid.TargetRow = choice.RowSyncs * perSync;
  // A beat of 48 ticks (or its double or half) that holds a whole number of rows: the
  // rows divide it exactly, and stay on it to the end of the song.
  if (choice.BeatRows > 0) {
    const double octaves = std::log2(grid.TargetRow * choice.BeatRows / 48.0);
    if (std::fabs(octaves - std::round(octaves)) < 0.01)
      grid.TargetRow = 48.0 * std::exp2(std::round(octaves)) / choice.BeatRows;
  }
  grid.TargetOrigin = std::round(choice.RowOriginSyncs * perSync / grid.TargetRow) * grid.TargetRow;
  return grid;
}

std::uint32_t RowQuarterMicroseconds(const TRowGridTicks& grid, double halfSyncSeconds, std::uint32_t bar) {
  // --bar N keeps N's tempo; a row fitted to the beat sets the beat to the row's own time.
  const double perSync = 192.0 * 192.0 * halfSyncSeconds / double(bar);
  if (grid.SourceRow <= 0 || grid.TargetRow == grid.SourceRow * perSync) return QuarterNoteMicroseconds(bar);
  const double rowSeconds = grid.SourceRow * 2 * halfSyncSeconds;
  return std::uint32_t(std::lround(rowSeconds * 48.0 / grid.TargetRow * 1e6));
}

std::string DescribeQuantize(const TRowGridTicks& grid, const TQuantizeStats& stats,
                             std::uint32_t quarterMicroseconds) {
  if (grid.SourceRow <= 0) return "no row in the notes: not quantized";
  const double share = stats.Onsets == 0 ? 1.0 : double(stats.OnGrid) / double(stats.Onsets);
  char text[160];
  std::snprintf(text, sizeof text, "quantized to rows of %.4g ticks: onsets on the grid %.0f%%, largest shift %.1f ms",
                grid.TargetRow, share * 100, stats.LargestShift * quarterMicroseconds / 48.0 / 1000.0);
  return text;
}

}  // namespace orvelant
