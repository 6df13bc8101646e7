#include "midi/Quantize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

namespace orvelant {

namespace {

// std::round (halves away from zero) without the library call, for values well inside the
// 64-bit range: the fraction left by truncation is exact.
double Round(double x) {
  const double whole = double(std::int64_t(x));
  const double fraction = x - whole;
  return fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole;
}

// The nearest row to offset / row. A product with the inverse is within a few units in the
// last place of the quotient, so it rounds the same unless it falls near a half; there the
// division decides.
constexpr double kNearHalf = 1e-4;
double NearestRow(double offset, double row, double inverse) {
  const double q = offset * inverse;
  const double r = Round(q);
  return std::abs(std::abs(q - r) - 0.5) > kNearHalf ? r : Round(offset / row);
}

// The grid with its rows' inverses, for the loops over every event.
struct TGrid {
  const TRowGridTicks& G;
  const double SourceInverse = 1 / G.SourceRow;
  const double TargetInverse = 1 / G.TargetRow;
  const double Scale = G.TargetRow / G.SourceRow;  // ticks of the file to a tick of the run

  std::int32_t TickOfRow(double row) const {
    return std::int32_t(std::max(0.0, Round(G.TargetOrigin + row * G.TargetRow)));
  }
  std::int32_t Snap(std::int32_t tick) const {
    return TickOfRow(NearestRow(double(tick) - G.SourceOrigin, G.SourceRow, SourceInverse));
  }
  std::int32_t Nearest(std::int32_t tick) const {
    return TickOfRow(NearestRow(double(tick) - G.TargetOrigin, G.TargetRow, TargetInverse));
  }
};

// Snaps ticks that come in rising order, most of them several to a row: a tick whose
// product with the inverse lies inside its predecessor's row, clear of the halves, goes
// where that one went (NearestRow would round it the same way).
class TRisingSnap {
 public:
  explicit TRisingSnap(const TGrid& grid) : Grid(&grid) {}
  std::int32_t operator()(std::int32_t tick) {
    if (tick == Last) return Target;
    Last = tick;
    const double offset = double(tick) - Grid->G.SourceOrigin;
    if (const double q = offset * Grid->SourceInverse; q > Low && q < High) return Shifted(tick);
    const double row = NearestRow(offset, Grid->G.SourceRow, Grid->SourceInverse);
    Low = row - 0.5 + kNearHalf, High = row + 0.5 - kNearHalf;
    const double at = Round(Grid->G.TargetOrigin + row * Grid->G.TargetRow);
    Target = std::int32_t(std::max(0.0, at));
    // A row's tick is within half a tick of the row, so on rows two ticks apart or more it
    // is its own nearest row unless it was held at 0.
    OnGrid = (at >= 0 && Grid->G.TargetRow >= 2) || Grid->Nearest(Target) == Target;
    return Shifted(tick);
  }
  // Whether the latest tick went to a tick of the file's grid.
  bool OnGridTick() const { return OnGrid; }
  // The largest move of a tick so far, either way, in ticks of the file.
  double LargestShift() const { return Largest; }

 private:
  std::int32_t Shifted(std::int32_t tick) {
    Largest = std::max(Largest, std::abs(Target - double(tick) * Grid->Scale));
    return Target;
  }
  const TGrid* Grid;
  std::int32_t Last = INT32_MIN;
  std::int32_t Target = 0;
  double Largest = 0;
  bool OnGrid = false;
  double Low = 1, High = 0;  // an empty row
};

using TCursor = TSmfEventList::TCursor;

// The tick of the first note-on of status noteOn after `read`, if it comes before `until`.
// (The loops below keep their cursors and snaps in values: a store of an event's bytes may
// alias anything reached through a reference, which would keep them in memory.)
// Also the note-on's own tick of the run (`until` when there is none).
struct TNextOn {
  std::int32_t Tick, Source;
};
TNextOn NextOnBefore(TCursor read, TRisingSnap snap, std::uint8_t noteOn, std::int32_t until) {
  for (++read; !read.Done(); ++read) {
    const std::int32_t tick = snap(read->Tick);
    if (tick >= until) break;
    if (read->Status == noteOn && read->Data2 != 0) return {tick, read->Tick};
  }
  return {until, until};
}

// Writes the events set aside up to tick upTo, in tick order, at `write`.
TCursor PlaceLater(std::multimap<std::int32_t, TSmfEvent>& later, TCursor write, std::int32_t upTo) {
  for (auto it = later.begin(); it != later.end() && it->first <= upTo; it = later.erase(it))
    *write = it->second, ++write;
  return write;
}

// Moves the events of a list in tick order to their rows, a short note lasting at least
// `half`; the totals go to stats.
void SnapEvents(TSmfEventList& list, const TGrid& grid, std::int32_t half, TQuantizeStats& stats) {
  TRisingSnap snap(grid);
  std::size_t onsets = 0, onGrid = 0;
  std::array<std::array<std::int32_t, 128>, 16> started{};
  for (auto& ch : started) ch.fill(-1);
  // Of each channel (a chip channel plays one note at a time), and on channel 10 of each
  // key (its drums sound together): the tick of its latest note-on, and the row of the
  // first note-on in that row with that note's tick of the run.
  struct TLastOn {
    std::int32_t Tick = -1, Row = -1, RowSource = 0;
  };
  std::array<TLastOn, 16> lastOn{};
  std::array<TLastOn, 128> lastDrumOn{};
  // The snapped events stay in tick order; only the lengthened note-ends move later. They
  // wait aside and go back in front of the first event of a later tick (a stable sort puts
  // them before the events of their new tick, which all came after them). The events
  // written never pass the one read.
  std::multimap<std::int32_t, TSmfEvent> later;
  TCursor write(list);
  for (TCursor read(list); !read.Done(); ++read) {
    const TSmfEvent& in = *read;
    std::int32_t tick = snap(in.Tick);
    const std::uint8_t kind = in.Status & 0xF0;
    if (kind == 0x90 && in.Data2 != 0) {
      // Later notes of a channel (or drum key) in a row that holds its start already keep
      // their distance in the song from the row's first, and come at least a tick after the
      // one before: a run of short notes keeps its order and shape, none starts with another.
      const int ch = in.Status & 0x0F;
      TLastOn& previous = ch == 9 ? lastDrumOn[in.Data1 & 0x7F] : lastOn[std::size_t(ch)];
      const std::int32_t row = tick;
      if (row != previous.Row) previous.Row = row, previous.RowSource = in.Tick;
      if (tick <= previous.Tick)
        tick =
            std::max(previous.Tick + 1, row + std::int32_t(Round(double(in.Tick - previous.RowSource) * grid.Scale)));
      const bool pushed = tick != row;
      previous.Tick = tick;
      started[std::size_t(ch)][in.Data1 & 0x7F] = tick;
      ++onsets;
      onGrid += !pushed && snap.OnGridTick();
      if (pushed) {
        TSmfEvent e = in;
        e.Tick = tick;
        later.emplace(tick, e);
        continue;
      }
    } else if (kind == 0x80 || kind == 0x90) {
      std::int32_t& start = started[in.Status & 0x0F][in.Data1 & 0x7F];
      if (start >= 0 && tick - start < half) {
        // Never before its start: a note lasts at least a tick.
        const auto noteOn = std::uint8_t(0x90 | (in.Status & 0x0F));
        TNextOn next = NextOnBefore(read, snap, noteOn, start + half);
        // The next note of a chip channel in this note's row starts as far into it as above.
        if (const TLastOn& own = lastOn[in.Status & 0x0F]; (in.Status & 0x0F) != 9 && next.Tick == own.Row)
          next.Tick = own.Row + std::int32_t(Round(double(next.Source - own.RowSource) * grid.Scale));
        const std::int32_t end = std::max({tick, start + 1, next.Tick});
        start = -1;
        if (end != tick) {
          TSmfEvent e = in;
          e.Tick = end;
          later.emplace(end, e);
          continue;
        }
      }
      start = -1;
    }
    if (!later.empty()) write = PlaceLater(later, write, tick);
    TSmfEvent& out = *write;
    out = in;
    out.Tick = tick;
    ++write;
  }
  PlaceLater(later, write, INT32_MAX);
  stats.Onsets += onsets, stats.OnGrid += onGrid;
  stats.LargestShift = std::max(stats.LargestShift, snap.LargestShift());
}

}  // namespace

std::int32_t TRowGridTicks::Snap(std::int32_t tick) const { return TGrid{*this}.Snap(tick); }

std::int32_t TRowGridTicks::Nearest(std::int32_t tick) const { return TGrid{*this}.Nearest(tick); }

void QuantizeToRows(TSmf& smf, const TRowGridTicks& rows, TQuantizeStats& stats) {
  const TGrid grid{rows};
  // A short note ends half a row after its start, but not after the next note-on of its
  // channel: a chip channel plays one note at a time.
  const auto half = std::int32_t(std::max(1.0, std::round(rows.TargetRow / 2)));
  smf.RewriteInOrder([&](TSmfEventList& list) { SnapEvents(list, grid, half, stats); });
  const std::int32_t last = smf.Count() == 0 ? 0 : smf[smf.Count() - 1].Tick;
  smf.EndTick = std::max(grid.Snap(smf.EndTick), last);
}

}  // namespace orvelant
