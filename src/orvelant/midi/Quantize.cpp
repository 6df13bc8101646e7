#include "orvelant/midi/Quantize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace orvelant {

std::int32_t TRowGridTicks::Snap(std::int32_t tick) const {
  const double row = std::round((double(tick) - SourceOrigin) / SourceRow);
  return std::int32_t(std::max(0.0, std::round(TargetOrigin + row * TargetRow)));
}

std::int32_t TRowGridTicks::Nearest(std::int32_t tick) const {
  const double row = std::round((double(tick) - TargetOrigin) / TargetRow);
  return std::int32_t(std::max(0.0, std::round(TargetOrigin + row * TargetRow)));
}

void QuantizeToRows(TSmf& smf, const TRowGridTicks& grid, TQuantizeStats& stats) {
  smf.SortByTick();
  std::vector<TSmfEvent*> events;
  events.reserve(smf.Count());
  smf.ForEachMutable([&](TSmfEvent& e) {
    const std::int32_t moved = grid.Snap(e.Tick);
    stats.LargestShift = std::max(stats.LargestShift, std::abs(moved - e.Tick));
    e.Tick = moved;
    events.push_back(&e);
  });
  const auto isOn = [](const TSmfEvent& e) { return (e.Status & 0xF0) == 0x90 && e.Data2 != 0; };
  const auto isOff = [](const TSmfEvent& e) {
    return (e.Status & 0xF0) == 0x80 || ((e.Status & 0xF0) == 0x90 && e.Data2 == 0);
  };
  // A short note ends half a row after its start, but not after the next note-on of its
  // channel: a chip channel plays one note at a time.
  const auto half = std::int32_t(std::max(1.0, std::round(grid.TargetRow / 2)));
  std::array<std::array<std::int32_t, 128>, 16> started{};
  for (auto& ch : started) ch.fill(-1);
  std::array<std::int32_t, 16> nextOn{};
  nextOn.fill(INT32_MAX);
  std::vector<std::int32_t> nextOnOf(events.size());  // per event: its channel's next note-on
  for (std::size_t i = events.size(); i-- > 0;) {
    const TSmfEvent& e = *events[i];
    if (e.Status >= 0xF0) continue;
    nextOnOf[i] = nextOn[e.Status & 0x0F];
    if (isOn(e)) nextOn[e.Status & 0x0F] = e.Tick;
  }
  // The snapped events stay in tick order; only the lengthened note-ends move later. They
  // wait aside and go back in front of the first event of a later tick (a stable sort puts
  // them before the events of their new tick, which all came after them).
  std::multimap<std::int32_t, TSmfEvent> later;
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
        if (grid.Nearest(e.Tick) == e.Tick) ++stats.OnGrid;
      } else if (isOff(e) && start >= 0) {
        const bool isShort = e.Tick - start < half;
        const std::int32_t end = std::max(e.Tick, std::min(start + half, nextOnOf[i]));
        start = -1;
        if (isShort && end != e.Tick) {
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
