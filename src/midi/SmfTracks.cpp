/*
 * Builds the MIDI image in two passes over the same events: the first counts each track's bytes,
 * the second writes them into one chunk per track. Both passes must skip the same events and take
 * deltas from the same previous ticks, or the final size check throws.
 */
#include "midi/SmfTracks.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/Files.hpp"

namespace orvelant {

void AppendLeadMeta(Bytes& lead, std::uint8_t metaType, const Bytes& data) {
  std::uint8_t length[4];
  lead.insert(lead.end(), {0x00, 0xFF, metaType});
  // PutSmfVarLen returns the end of what it wrote, so only the bytes used go in: 200 data bytes
  // give the length 81 48.
  lead.insert(lead.end(), length, PutSmfVarLen(length, std::uint32_t(data.size())));
  lead.insert(lead.end(), data.begin(), data.end());
}

Bytes BuildSmfTracks(const std::vector<TSmfTrack>& tracks, const std::vector<TSmfRouting>& sources,
                     std::int32_t endTick, std::int32_t resolution, std::uint64_t trackLimit) {
  const std::size_t count = tracks.size();
  if (count == 0 || count > 0xFFFF) throw std::length_error("a MIDI file holds 1 to 65535 tracks");

  // The exact length of every track first, so the image is allocated once and filled in place.
  std::vector<std::size_t> length(count);
  std::vector<std::int32_t> previous(count, 0);
  for (std::size_t t = 0; t < count; ++t) length[t] = tracks[t].Lead.size() + 3;  // lead, FF 2F 00
  for (const TSmfRouting& r : sources)
    r.Source->ForEach([&](const TSmfEvent& e) {
      const int t = r.TrackOf(e);
      if (t < 0) return;
      const std::size_t body = r.Source->BodySize(e);
      // A skipped event leaves the previous tick alone, so the next delta spans from the last
      // event written.
      if (body == 0) return;
      length[std::size_t(t)] += SmfVarLenSize(SmfDelta(e.Tick, previous[std::size_t(t)])) + body;
      previous[std::size_t(t)] = std::max(0, e.Tick);
    });
  // 14 header bytes, then 8 for each track's tag and length: two tracks of 4 bytes make 14 + 2 *
  // 12 = 38.
  std::size_t size = 14;
  for (std::size_t t = 0; t < count; ++t) {
    length[t] += SmfVarLenSize(SmfDelta(endTick, previous[t]));
    CheckSmfTrackLength(length[t], trackLimit);
    size += 8 + length[t];
  }

  // Each track fills a chunk of its own, taking pages as it grows while the events go;
  // then the chunks make the image, each going once copied.
  std::vector<Bytes> chunks(count);
  std::vector<TImageAppender> put;
  put.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    base::ReserveLarge(chunks[t], 8 + length[t]);
    put.emplace_back(chunks[t]);
    const auto n = std::uint32_t(length[t]);
    put[t].Put(
        {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    put[t].Put(tracks[t].Lead.data(), tracks[t].Lead.size());
    // The writing pass measures its deltas from tick 0 again.
    previous[t] = 0;
  }
  // Sources are written one after another, not merged by tick: a track fed by two gets all of the
  // first's events before the second's.
  for (const TSmfRouting& r : sources) {
    const auto event = [&](const TSmfEvent& e) {
      const int t = r.TrackOf(e);
      if (t < 0 || r.Source->BodySize(e) == 0) return;
      put[std::size_t(t)].PutEvent(*r.Source, e, SmfDelta(e.Tick, previous[std::size_t(t)]));
      previous[std::size_t(t)] = std::max(0, e.Tick);
    };
    // Draining gives the events up, so it has to wait for this last pass; the counting pass only
    // reads.
    if (r.Release != nullptr)
      r.Release->Drain(event);
    else
      r.Source->ForEach(event);
  }
  Bytes out;
  base::ReserveLarge(out, size);
  out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, std::uint8_t(count >> 8), std::uint8_t(count),
                         std::uint8_t(resolution >> 8), std::uint8_t(resolution)});
  for (std::size_t t = 0; t < count; ++t) {
    std::uint8_t end[7];
    put[t].Put(end, std::size_t(PutSmfVarLen(end, SmfDelta(endTick, previous[t])) - end));
    put[t].Put({0xFF, 0x2F, 0x00});
    put[t].Flush();
    // Every track filled exactly its counted length.
    if (chunks[t].size() != 8 + length[t]) throw std::logic_error("MIDI track size miscounted");
    out.insert(out.end(), chunks[t].begin(), chunks[t].end());
    // Swapping with an empty temporary frees the chunk's memory now, where clear() would keep its
    // capacity.
    Bytes().swap(chunks[t]);
  }
  return out;
}

}  // namespace orvelant
