#include "orvelant/midi/Quantize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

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
double NearestRow(double offset, double row, double inverse) {
  const double q = offset * inverse;
  const double r = Round(q);
  return std::abs(std::abs(q - r) - 0.5) > 1e-4 ? r : Round(offset / row);
}

// The grid with its rows' inverses, for the loops over every event.
struct TGrid {
  const TRowGridTicks& G;
  const double SourceInverse = 1 / G.SourceRow;
  const double TargetInverse = 1 / G.TargetRow;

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

}  // namespace

std::int32_t TRowGridTicks::Snap(std::int32_t tick) const { return TGrid{*this}.Snap(tick); }

std::int32_t TRowGridTicks::Nearest(std::int32_t tick) const { return TGrid{*this}.Nearest(tick); }

void QuantizeToRows(TSmf& smf, const TRowGridTicks& rows, TQuantizeStats& stats) {
  const TGrid grid{rows};
  smf.SortByTick();
  std::vector<TSmfEvent*> events;
  events.reserve(smf.Count());
  // Events come in tick order, often several to a tick: each tick is snapped once.
  std::int32_t from = INT32_MIN, to = 0;
  smf.ForEachMutable([&](TSmfEvent& e) {
    if (e.Tick != from) {
      from = e.Tick;
      to = grid.Snap(from);
      stats.LargestShift = std::max(stats.LargestShift, std::abs(to - from));
    }
    e.Tick = to;
    events.push_back(&e);
  });
  const auto isOn = [](const TSmfEvent& e) { return (e.Status & 0xF0) == 0x90 && e.Data2 != 0; };
  const auto isOff = [](const TSmfEvent& e) {
    return (e.Status & 0xF0) == 0x80 || ((e.Status & 0xF0) == 0x90 && e.Data2 == 0);
  };
  // A short note ends half a row after its start, but not after the next note-on of its
  // channel: a chip channel plays one note at a time.
  const auto half = std::int32_t(std::max(1.0, std::round(rows.TargetRow / 2)));
  std::array<std::array<std::int32_t, 128>, 16> started{};
  for (auto& ch : started) ch.fill(-1);
  // The channel's next note-on after event i, if it comes before `until`: the events ahead
  // are snapped already and in tick order.
  const auto nextOnBefore = [&](std::size_t i, std::int32_t until) {
    const int channel = events[i]->Status & 0x0F;
    for (std::size_t j = i + 1; j < events.size() && events[j]->Tick < until; ++j)
      if (isOn(*events[j]) && (events[j]->Status & 0x0F) == channel) return events[j]->Tick;
    return until;
  };
  // The snapped events stay in tick order; only the lengthened note-ends move later. They
  // wait aside and go back in front of the first event of a later tick (a stable sort puts
  // them before the events of their new tick, which all came after them).
  std::multimap<std::int32_t, TSmfEvent> later;
  std::int32_t onsetTick = INT32_MIN;
  bool onsetOnGrid = false;
  std::size_t w = 0;
  const auto placeLater = [&](std::int32_t upTo) {
    for (auto it = later.begin(); it != later.end() && it->first <= upTo; it = later.erase(it)) *events[w++] = it->second;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    TSmfEvent e = *events[i];
    if (e.Status < 0xF0) {
      std::int32_t& start = started[e.Status & 0x0F][e.Data1 & 0x7F];
      if (isOn(e)) {
        start = e.Tick;
        ++stats.Onsets;
        if (e.Tick != onsetTick) {
          onsetTick = e.Tick;
          onsetOnGrid = grid.Nearest(e.Tick) == e.Tick;
        }
        stats.OnGrid += onsetOnGrid;
      } else if (isOff(e) && start >= 0) {
        const bool isShort = e.Tick - start < half;
        const std::int32_t end = isShort ? std::max(e.Tick, nextOnBefore(i, start + half)) : e.Tick;
        start = -1;
        if (end != e.Tick) {
          e.Tick = end;
          later.emplace(end, e);
          continue;
        }
      }
    }
    placeLater(e.Tick);
    *events[w++] = e;
  }
  placeLater(INT32_MAX);
  const std::int32_t last = events.empty() ? 0 : events.back()->Tick;
  smf.EndTick = std::max(grid.Snap(smf.EndTick), last);
}

}  // namespace orvelant
