#include "midi/Tempo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvelant {

namespace {

constexpr double kOnTick = 0.1;  // ticks: how close to a whole tick counts as on it

// A row and where its grid starts, in syncs.
struct TRowGrid {
  double Period = 0;
  double Origin = 0;
};

// How closely onsets keep one phase of period p: the length of the mean of their phases
// as unit vectors (1 when every onset lies on the grid, near 0 for unrelated onsets).
double Coherence(const std::vector<double>& times, std::size_t count, double p) {
  double c = 0, s = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 2 * std::numbers::pi * times[i] / p;
    c += std::cos(a), s += std::sin(a);
  }
  return std::hypot(c, s) / double(count);
}

// Onsets the row is looked for in: enough to show it, few enough for a fast scan (the
// scan's steps grow with their span, so its cost with their square).
constexpr std::size_t kRowOnsets = 160;

// The row: the longest period, between minRow and maxRow, that the first onsets keep in
// phase nearly as well as the best one does (a whole beat when every onset is on one).
// 0 when no period holds them together.
double FindRow(const std::vector<double>& times, double minRow, double maxRow, double window) {
  std::size_t count = 1;
  while (count < times.size() && count < kRowOnsets && times[count] - times.front() <= window) ++count;
  if (count < 4) count = std::min<std::size_t>(times.size(), 4);
  const double span = std::max(times[count - 1] - times.front(), 10 * minRow);
  // A peak is about p x p / span wide: five steps across it.
  std::vector<std::pair<double, double>> scan;
  double top = 0;
  for (double p = minRow; p <= maxRow; p += 0.2 * p * p / span) {
    const double v = Coherence(times, count, p);
    scan.push_back({p, v});
    top = std::max(top, v);
  }
  if (top < 0.2) return 0;
  for (auto it = scan.rbegin(); it != scan.rend(); ++it)
    if (it->second >= top - 0.05) {
      // The top of this peak.
      auto best = it;
      for (auto j = it; j != scan.rend() && j->second >= top - 0.2; ++j)
        if (j->second > best->second) best = j;
      return best->first;
    }
  return 0;
}

// Least-squares grid through the onsets that lie on it, widened a window at a time so that
// a small error in the period cannot carry an onset onto the wrong row.
TRowGrid FitGrid(const std::vector<double>& times, double period, double tol) {
  TRowGrid grid{period, times.front()};
  double span = 16 * period;
  for (;;) {
    const double end = times.front() + span;
    double sk = 0, st = 0, skk = 0, skt = 0, n = 0;
    for (double t : times) {
      if (t > end) break;
      const double k = std::round((t - grid.Origin) / grid.Period);
      if (std::fabs(t - grid.Origin - k * grid.Period) > tol) continue;
      sk += k, st += t, skk += k * k, skt += k * t, n += 1;
    }
    const double det = n * skk - sk * sk;
    if (n >= 2 && det > 0) {
      grid.Period = (n * skt - sk * st) / det;
      grid.Origin = (st - grid.Period * sk) / n;
    }
    if (end >= times.back()) break;
    span *= 2;
  }
  return grid;
}

}  // namespace

double TickGridShare(const std::vector<double>& onsetSyncs, double halfSyncSeconds, std::uint32_t bar) {
  if (onsetSyncs.empty()) return 0;
  const double perSync = 192.0 * halfSyncSeconds * 192.0 / double(bar);
  // The phase: the mean of the fractions of a tick in the fifth of a tick that holds most.
  constexpr int kBins = 20, kWindow = 4;
  const auto fraction = [&](double t) {
    const double x = t * perSync;
    return x - std::floor(x);
  };
  std::array<std::size_t, kBins> bins{};
  for (double t : onsetSyncs) bins[std::size_t(std::min(kBins - 1, int(fraction(t) * kBins)))]++;
  std::size_t best = 0;
  int bestStart = 0;
  for (int start = 0; start < kBins; ++start) {
    std::size_t n = 0;
    for (int k = 0; k < kWindow; ++k) n += bins[std::size_t((start + k) % kBins)];
    if (n > best) best = n, bestStart = start;
  }
  double sum = 0;
  for (double t : onsetSyncs) {
    const int bin = std::min(kBins - 1, int(fraction(t) * kBins));
    if ((bin - bestStart + kBins) % kBins < kWindow) sum += fraction(t) + (bin < bestStart ? 1 : 0);
  }
  const double phase = sum / double(best);
  std::size_t on = 0;
  for (double t : onsetSyncs) {
    const double off = t * perSync - phase;
    if (std::fabs(off - std::round(off)) <= kOnTick) ++on;
  }
  return double(on) / double(onsetSyncs.size());
}

double StepGridShare(const std::vector<double>& times, double halfSyncSeconds, std::uint32_t bar) {
  if (times.size() < 2) return 0;
  const double perSync = 192.0 * halfSyncSeconds * 192.0 / double(bar);
  std::size_t whole = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double step = (times[i] - times[i - 1]) * perSync;
    if (std::fabs(step - std::round(step)) <= kOnTick) ++whole;
  }
  return double(whole) / double(times.size() - 1);
}

TTempoChoice ChooseBar(std::vector<std::uint32_t> onsetSyncs, double halfSyncSeconds) {
  TTempoChoice choice;
  choice.Notes = onsetSyncs.size();
  std::sort(onsetSyncs.begin(), onsetSyncs.end());
  std::vector<double> raw(onsetSyncs.begin(), onsetSyncs.end());
  if (onsetSyncs.size() < kMinTempoNotes || halfSyncSeconds <= 0) {
    choice.TooFew = onsetSyncs.size() < kMinTempoNotes;
    choice.Share = choice.DefaultShare = TickGridShare(raw, halfSyncSeconds, 192);
    return choice;
  }
  const double sync = 2 * halfSyncSeconds;
  // Logs timed in syncs shorter than a frame (10 ms for those made from VGM files) place
  // a frame's writes in the sync before or after it: onsets then wobble by a sync.
  const double tolSeconds = sync < 0.015 ? std::max(sync, 0.004) : sync / 2;
  const double tol = tolSeconds / sync;

  // Onsets within the tolerance of the first of a group are one chord.
  std::vector<double> times;
  for (double t : raw)
    if (times.empty() || t - times.back() > tol) times.push_back(t);

  const double row = FindRow(times, std::max(0.03, 2.5 * tolSeconds) / sync, 1.0 / sync, 30.0 / sync);
  if (row == 0 || times.size() < 2) {
    choice.Share = choice.DefaultShare = TickGridShare(raw, halfSyncSeconds, 192);
    return choice;
  }
  const TRowGrid grid = FitGrid(times, row, tol);
  choice.RowSeconds = grid.Period * sync;

  // Each onset on the grid by its row number, and at the grid's own time.
  std::vector<long long> rows;
  std::vector<double> snapped = raw;
  for (double& t : snapped) {
    const double k = std::round((t - grid.Origin) / grid.Period);
    if (std::fabs(t - grid.Origin - k * grid.Period) > tol) continue;
    rows.push_back((long long)k);
    t = grid.Origin + k * grid.Period;
  }

  // The beat: the fewest rows whose positions stand out from the rest nearly as much as
  // the most accented period's do (onsets at the best position against the even share;
  // a longer period's best of more positions is that much likelier to stand out by chance),
  // for a tempo of 60 to 200 BPM; by the tempo nearest 120 BPM when none stands out.
  const int kRowsPerBeat[] = {1, 2, 3, 4, 6, 8, 12, 16};
  std::vector<std::pair<int, double>> accents;
  double topAccent = 1;
  for (int m : kRowsPerBeat) {
    const double bpm = 60.0 / (m * choice.RowSeconds);
    if (bpm < 60 || bpm > 200 || rows.empty()) continue;
    std::vector<std::size_t> at(std::size_t(m), 0);
    for (long long k : rows) ++at[std::size_t(((k % m) + m) % m)];
    const double accent = double(*std::max_element(at.begin(), at.end())) * m / double(rows.size());
    accents.push_back({m, accent});
    topAccent = std::max(topAccent, accent);
  }
  double beatRows = 0;
  for (const auto& [m, accent] : accents)
    if (topAccent > 1.05 && (accent >= 1 + 0.9 * (topAccent - 1) || accent >= topAccent - 0.05)) {
      beatRows = m;
      break;
    }
  if (beatRows == 0) {
    double nearest = 1e9;
    for (int m : kRowsPerBeat) {
      const double octaves = std::fabs(std::log2(60.0 / (m * choice.RowSeconds) / 120.0));
      if (octaves < nearest) nearest = octaves, beatRows = m;
    }
  }
  choice.RowSyncs = grid.Period;
  choice.RowOriginSyncs = grid.Origin;
  choice.BeatRows = int(beatRows);
  double ideal = 384.0 * beatRows * choice.RowSeconds;  // a bar of four beats in 1/96 s
  while (ideal > 1024) ideal /= 2;
  while (ideal < 32) ideal *= 2;

  // Of the two whole values around the ideal, the one that puts more onsets on whole
  // ticks; the nearer on a tie. One further away may catch more onsets by a pattern of
  // the rounding, but its beat drifts off the music's.
  const auto lo = std::uint32_t(std::max(32.0, std::floor(ideal)));
  const auto hi = std::uint32_t(std::min(1024.0, std::ceil(ideal)));
  double bestShare = -1;
  for (std::uint32_t bar = lo; bar <= hi; ++bar) {
    const double share = TickGridShare(snapped, halfSyncSeconds, bar);
    const bool nearer = std::fabs(bar - ideal) < std::fabs(choice.Bar - ideal);
    if (share > bestShare + 1e-9 || (share > bestShare - 1e-9 && nearer)) bestShare = share, choice.Bar = bar;
  }
  choice.Share = bestShare;
  choice.DefaultShare = TickGridShare(snapped, halfSyncSeconds, 192);
  std::vector<double> steps;
  for (std::size_t i = 0; i < snapped.size(); ++i)
    if (i == 0 || snapped[i] - steps.back() > 1e-6) steps.push_back(snapped[i]);
  choice.StepShare = StepGridShare(steps, halfSyncSeconds, choice.Bar);
  choice.DefaultStepShare = StepGridShare(steps, halfSyncSeconds, 192);
  if (choice.DefaultShare + choice.DefaultStepShare > choice.Share + choice.StepShare + 0.1) {
    choice.BeatBar = choice.Bar;
    choice.Bar = 192;
    choice.Share = choice.DefaultShare;
    choice.StepShare = choice.DefaultStepShare;
  }
  return choice;
}

}  // namespace orvelant
