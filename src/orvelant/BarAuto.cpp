/*
 * Picks a bar length from a song's own notes. A second TOrvelant converts the opening of the song
 * into memory with the caller's options, its .mid outputs are read back as note lists, and the
 * note starts go to ChooseBar together with half the sync time. The resulting choice can then be
 * put into words for the remarks.
 */
#include "orvelant/BarAuto.hpp"

#include <algorithm>
#include <cstdio>

#include "orvelant/Orvelant.hpp"
#include "orvelant/midi/NoteList.hpp"

namespace orvelant {

TTempoChoice ProbeTempo(const TOrvelant& run, const s98::Bytes& file, const std::string& fileName) {
  TOrvelant probe;
  probe.PreRead = &run.S98;
  probe.Opl = run.Opl;
  probe.Drums = run.Drums;  // drum hits are onsets too
  probe.Panpot = run.Panpot;
  probe.PitchBend = run.PitchBend;
  probe.PitchBendVib = run.PitchBendVib;
  probe.Velocity = run.Velocity;
  probe.VoiceBank = run.VoiceBank;
  probe.Pump = run.Pump;
  // With a tick per sync the note starts read back below are sync counts, free of the rounding a
  // bar length would bring in. A 10/1000 s timer gives half = 0.005, so the limit is 300 / 0.01 =
  // 30000 syncs.
  probe.SyncTicks = true;

  // The timer as the run reads it: 10/1000 s a sync when the header leaves it at 0.
  const double half = double((long double)run.S98.TimerNumerator / (long double)run.S98.TimerDenominator * 0.5L);
  // Ticks are the run's 32-bit signed ones.
  probe.SyncLimit = std::uint64_t(std::min<long double>(kProbeSeconds / (2.0L * half), 0x40000000));

  std::vector<TOutputFile> outputs;
  if (!probe.ConvertImage(file, fileName, outputs)) return {};
  std::vector<std::uint32_t> onsets;
  for (const auto& out : outputs) {
    if (out.Name.size() < 4 || out.Name.compare(out.Name.size() - 4, 4, ".mid") != 0) continue;
    for (const TNoteSpan& n : ReadNoteList(out.Data, out.Name).Notes) onsets.push_back(std::uint32_t(n.Start));
  }
  return ChooseBar(std::move(onsets), half);
}

std::string DescribeTempo(const TTempoChoice& choice) {
  if (choice.TooFew)
    return "fewer than " + std::to_string(kMinTempoNotes) + " notes: bar " + std::to_string(choice.Bar) + " kept";
  if (choice.RowSeconds == 0) return "no beat in the notes: bar " + std::to_string(choice.Bar) + " kept";
  char kept[64] = "";
  // A bar is four beats counted in 1/96 s, hence 4 x 60 x 96 = 23040: a bar of 192 is 120 BPM.
  if (choice.BeatBar != 0) std::snprintf(kept, sizeof kept, ", kept over %.1f BPM", 23040.0 / choice.BeatBar);
  char text[192];
  std::snprintf(text, sizeof text, "bar %u, %.1f BPM%s; onsets on the tick grid %.0f%%, steps %.0f%%; at 192: %.0f%%, %.0f%%",
                unsigned(choice.Bar), choice.Bpm(), kept, choice.Share * 100, choice.StepShare * 100,
                choice.DefaultShare * 100, choice.DefaultStepShare * 100);
  return text;
}

}  // namespace orvelant
