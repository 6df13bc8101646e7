/*
 * Draws a list of MIDI notes as a piano roll with cairo and returns the PNG bytes in memory.
 * ChannelChips names the chip behind each MIDI channel; RenderPianoRoll takes that table with the
 * notes, fixes the layout from the pitch range, drum keys and last tick, and then paints from back
 * to front. Background, key rows, grid, notes and title depend on that order, since later shapes
 * cover earlier ones. PreviewOf pairs the image with a file name made from the MIDI file's.
 */
#include "preview/PianoRoll.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include "midi/StateConv.hpp"
#include "chips/Chips.hpp"

namespace orvelant {

namespace {

// Counted from 0, so this is MIDI channel 10.
constexpr int kRhythmChannel = 9;
constexpr double kTicksPerBar = 192;  // four beats of 48 ticks

// The n-th of a chip's channels: from the full colour towards darker and paler shades.
TRgb Shade(TRgb c, int n) {
  // Each pair is a factor and an amount of white to add. Their sum stays within 1, so a component
  // from 0 to 1 stays in range: {0.72, 0.28} turns 0.5 into 0.64. A seventh channel starts again
  // at the full colour.
  static constexpr double kMix[6][2] = {{1, 0}, {0.70, 0}, {0.72, 0.28}, {0.50, 0}, {0.55, 0.45}, {0.85, 0.15}};
  const auto& m = kMix[n % 6];
  return {c.R * m[0] + m[1], c.G * m[0] + m[1], c.B * m[0] + m[1]};
}

void SetColour(cairo_t* cr, TRgb c) {
  cairo_set_source_rgb(cr, std::min(1.0, c.R), std::min(1.0, c.G), std::min(1.0, c.B));
}

std::string PitchName(int key) {
  static const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1);  // key 60 is C4
}

bool BlackKey(int key) {
  const int k = key % 12;
  return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

// The stream callback of cairo's PNG writer; it may be called many times for one image, so it
// appends to the vector passed as closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

TChannelChips ChannelChips(const TStateConv& conv) {
  TChannelChips chips;
  for (std::size_t ch = 0; ch < chips.size(); ++ch) chips[ch] = LegendOfVoice(conv.Current.Peek(ch).Chip);
  // The rhythm sounds have no channel record: they belong to the FM chip that has them.
  if (chips[kRhythmChannel].empty())
    for (std::size_t ch = 0; ch < chips.size(); ++ch)
      if (!chips[ch].empty() && conv.Current.Peek(ch).Chip != TVoiceChip::Psg) {
        // The lowest channel with a named chip other than the PSG wins.
        chips[kRhythmChannel] = chips[ch];
        break;
      }
  // --drums of tone generators alone: the drums are theirs.
  const bool drums =
      std::any_of(conv.Drums.begin(), conv.Drums.end(), [](const TDrumSlot& d) { return d.Struck == 1; });
  // Reached only when no such chip was found; here the PSG counts too, provided some drum slot has
  // Struck at 1.
  if (chips[kRhythmChannel].empty() && drums)
    for (const std::string& chip : chips)
      if (!chip.empty()) {
        chips[kRhythmChannel] = chip;
        break;
      }
  return chips;
}

// Note channels must be below 16, as they index the colours, and keys must be MIDI keys from 0 to
// 127.
std::vector<std::uint8_t> RenderPianoRoll(const TNoteList& list, const TChannelChips& chips, const std::string& title) {
  // Pitch range of the melodic notes, two octaves at least; the drum keys in use.
  int lo = 128, hi = -1;
  std::vector<int> drumKeys;
  // At least one tick, so an empty list still gets one bar; notes ending after EndTick extend it.
  std::int64_t end = std::max<std::int64_t>(list.EndTick, 1);
  for (const TNoteSpan& n : list.Notes) {
    end = std::max<std::int64_t>(end, n.End);
    if (n.Channel == kRhythmChannel) {
      if (std::find(drumKeys.begin(), drumKeys.end(), n.Key) == drumKeys.end()) drumKeys.push_back(n.Key);
    } else {
      lo = std::min(lo, int(n.Key)), hi = std::max(hi, int(n.Key));
    }
  }
  // Without melodic notes the range starts at 60 to 71, and the loop below widens it to 53 to 78.
  // At 0 or 127 only the other side still grows.
  if (hi < 0) lo = 60, hi = 71;
  while (hi - lo < 24) lo = std::max(0, lo - 1), hi = std::min(127, hi + 1);
  // The binary search that places the drum notes needs this order.
  std::sort(drumKeys.begin(), drumKeys.end());

  // Layout: title and legend on top, pitch names left, bar numbers below.
  const int left = 52, right = 12, top = 44, bottom = 30, gap = 10;
  const int rows = hi - lo + 1;
  // 26 rows get the upper limit of 14 pixels; all 128 keys get 4 each, 512 in total.
  const int rowHeight = std::clamp(600 / rows, 4, 14);
  const int drumRow = 10;
  const int rollHeight = rows * rowHeight;
  const int drumHeight = drumKeys.empty() ? 0 : std::max(30, int(drumKeys.size()) * drumRow);
  const int width = kPreviewWidth, plotWidth = width - left - right;
  const int height = top + rollHeight + (drumHeight ? gap + drumHeight : 0) + bottom;
  // Rounded up to whole bars: 193 ticks make 2 bars, and the 1536 pixels of the plot then give 4
  // pixels a tick.
  const double bars = std::max(1.0, std::ceil(double(end) / kTicksPerBar));
  const double xPerTick = plotWidth / (bars * kTicksPerBar);

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
  cairo_t* cr = context.get();
  // A failed surface also puts its context in an error state, so this one check covers both.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot draw the preview");
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  SetColour(cr, {0.10, 0.10, 0.12});
  cairo_paint(cr);

  // Key rows: black keys darker, a line under every C with its name.
  const auto rowY = [&](int key) { return top + (hi - key) * rowHeight; };
  cairo_set_font_size(cr, std::min(11, rowHeight + 2));
  for (int key = lo; key <= hi; ++key) {
    SetColour(cr, BlackKey(key) ? TRgb{0.13, 0.13, 0.16} : TRgb{0.17, 0.17, 0.20});
    cairo_rectangle(cr, left, rowY(key), plotWidth, rowHeight);
    cairo_fill(cr);
    // C is named at every row height, the other white keys only where rows are tall enough for the
    // text.
    if (key % 12 == 0 || (rowHeight >= 12 && !BlackKey(key))) {
      SetColour(cr, {0.75, 0.75, 0.78});
      cairo_move_to(cr, 6, rowY(key) + rowHeight - 1);
      cairo_show_text(cr, PitchName(key).c_str());
    }
    if (key % 12 == 0) {
      SetColour(cr, {0.32, 0.32, 0.36});
      cairo_rectangle(cr, left, rowY(key) + rowHeight - 1, plotWidth, 1);
      cairo_fill(cr);
    }
  }
  const int drumTop = top + rollHeight + gap;
  if (drumHeight) {
    SetColour(cr, {0.15, 0.14, 0.12});
    cairo_rectangle(cr, left, drumTop, plotWidth, drumHeight);
    cairo_fill(cr);
    SetColour(cr, {0.75, 0.75, 0.78});
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, 6, drumTop + std::min(drumHeight, 14) - 2);
    cairo_show_text(cr, "Drums");
  }

  // Beat lines where beats are a dozen pixels apart or more.
  const double beatWidth = kTicksPerBar / 4 * xPerTick;
  const int plotBottomEdge = drumHeight ? drumTop + drumHeight : top + rollHeight;
  // A beat is 384 pixels divided by the number of bars, so these lines appear up to 32 bars.
  if (beatWidth >= 12) {
    SetColour(cr, {0.21, 0.21, 0.25});
    for (int b = 1; b < int(bars) * 4; ++b) {
      if (b % 4 == 0) continue;
      cairo_rectangle(cr, std::floor(left + b * beatWidth), top, 1, plotBottomEdge - top);
      cairo_fill(cr);
    }
  }

  // Bar lines; numbers every 1, 2, 4 ... bars, at least 40 pixels apart.
  const double barWidth = kTicksPerBar * xPerTick;
  // With 100 bars a bar is 15.36 pixels wide, so every fourth one is numbered, 61 pixels apart.
  int every = 1;
  while (every * barWidth < 40) every *= 2;
  const int plotBottom = plotBottomEdge;
  cairo_set_font_size(cr, 11);
  // The last round draws the closing line at the right edge, which gets no number.
  for (int b = 0; b <= int(bars); ++b) {
    const double x = std::floor(left + b * barWidth);
    const bool numbered = b % every == 0;
    if (!numbered && barWidth < 4) continue;
    SetColour(cr, numbered ? TRgb{0.40, 0.40, 0.45} : TRgb{0.25, 0.25, 0.29});
    cairo_rectangle(cr, x, top, 1, plotBottom - top);
    cairo_fill(cr);
    const std::string number = std::to_string(b + 1);
    cairo_text_extents_t size;
    cairo_text_extents(cr, number.c_str(), &size);
    if (numbered && b < int(bars) && x + 2 + size.x_advance < width - right - 36) {  // clear of "bar"
      SetColour(cr, {0.75, 0.75, 0.78});
      cairo_move_to(cr, x + 2, plotBottom + 16);
      cairo_show_text(cr, number.c_str());
    }
  }
  SetColour(cr, {0.75, 0.75, 0.78});
  cairo_move_to(cr, width - right - 30, plotBottom + 16);
  cairo_show_text(cr, "bar");

  // Shade n for the n-th channel of a chip, in channel order.
  std::array<TRgb, 16> colours{};
  // The next free shade per chip; a chip's presence here also tells that it is already in the
  // legend.
  std::map<std::string, int> used;
  std::vector<std::string> legend;
  for (std::size_t ch = 0; ch < 16; ++ch) {
    const bool sounds =
        std::any_of(list.Notes.begin(), list.Notes.end(), [&](const TNoteSpan& n) { return n.Channel == ch; });
    if (!sounds) continue;
    const std::string chip = chips[ch];
    if (used.find(chip) == used.end()) legend.push_back(chip);
    // The rhythm lane in a light shade of its chip's colour, apart from the melodic shades.
    colours[ch] = ch == kRhythmChannel ? Shade(LegendColour(chip), 5) : Shade(LegendColour(chip), used[chip]++);
    // Enters a chip first met on the rhythm channel, which takes no number; an existing count is
    // left alone. A chip on channels 0, 1, 9 and 10 gets shades 0, 1, 5 and 2.
    used.emplace(chip, 0);
  }

  for (const TNoteSpan& n : list.Notes) {
    const double x = left + double(n.Start) * xPerTick;
    // Very short notes stay visible at 1.5 pixels. The signed 64-bit difference keeps an End
    // before Start negative instead of wrapping to a huge width.
    const double w = std::max(1.5, double(std::int64_t(n.End) - std::int64_t(n.Start)) * xPerTick);
    SetColour(cr, colours[n.Channel]);
    if (n.Channel == kRhythmChannel) {
      // Every rhythm key was collected above, so the search finds it. With keys 36, 38 and 42, key
      // 38 gets lane 1, 11 pixels below drumTop; lower keys lie higher, unlike in the melodic
      // rows.
      const auto at = std::lower_bound(drumKeys.begin(), drumKeys.end(), n.Key) - drumKeys.begin();
      cairo_rectangle(cr, x, drumTop + double(at) * drumRow + 1, std::max(3.0, w), drumRow - 2);
    } else {
      cairo_rectangle(cr, x, rowY(n.Key) + 1, w, std::max(1, rowHeight - 2));
    }
    cairo_fill(cr);
  }

  // Title, then a swatch and name per chip.
  cairo_set_font_size(cr, 14);
  SetColour(cr, {0.92, 0.92, 0.95});
  cairo_move_to(cr, 8, 24);
  cairo_show_text(cr, title.c_str());
  cairo_text_extents_t extents;
  cairo_text_extents(cr, title.c_str(), &extents);
  // The legend starts at 360 or, after a long title, 24 pixels past its end.
  double x = std::max(8 + extents.x_advance + 24, 360.0);
  cairo_set_font_size(cr, 12);
  for (const std::string& chip : legend) {
    const std::string name = chip.empty() ? "other" : chip;
    SetColour(cr, LegendColour(chip));
    cairo_rectangle(cr, x, 13, 14, 14);
    cairo_fill(cr);
    SetColour(cr, {0.85, 0.85, 0.88});
    cairo_move_to(cr, x + 19, 25);
    cairo_show_text(cr, name.c_str());
    cairo_text_extents(cr, name.c_str(), &extents);
    x += 19 + extents.x_advance + 18;
  }

  std::vector<std::uint8_t> png;
  // Finishes pending drawing before the pixels are read for the PNG.
  cairo_surface_flush(surface.get());
  if (cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot encode the preview");
  return png;
}

base::OutputFile PreviewOf(const std::string& midName, const TNoteList& notes, const TChannelChips& chips) {
  return {base::ChangeFileExt(midName, ".png"), RenderPianoRoll(notes, chips, base::ExtractFileName(midName))};
}

}  // namespace orvelant
