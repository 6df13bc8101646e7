/*
 * Builds a multi-track MIDI image by walking the events twice: the first pass adds up each track's
 * exact length, the second writes into a buffer of that size. Both passes must route, skip and
 * compute delta times alike, since the track positions are fixed before any event is written. A
 * last check compares where each track ended with where it should have.
 */
#include "orvelant/midi/SmfTracks.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/Files.hpp"

namespace orvelant {

void AppendLeadMeta(Bytes& lead, std::uint8_t metaType, const Bytes& data) {
  std::uint8_t length[4];
  lead.insert(lead.end(), {0x00, 0xFF, metaType});
  // PutSmfVarLen returns the end of what it stored, so the insert copies just the length bytes in
  // use, out of at most four.
  lead.insert(lead.end(), length, PutSmfVarLen(length, std::uint32_t(data.size())));
  lead.insert(lead.end(), data.begin(), data.end());
}

// TrackOf must give the same answer in both passes: a negative number drops the event, any other
// must be below the track count. Sources are written one after another, so when two feed one
// track, a tick earlier than the last one written there gets delta 0.
Bytes BuildSmfTracks(const std::vector<TSmfTrack>& tracks, const std::vector<TSmfRouting>& sources,
                            std::int32_t endTick, std::int32_t resolution) {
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
      if (body == 0) return;
      // Delta times run per track, not per source. Three-byte events at ticks 0, 48 and 248 add 4,
      // 4 and 5 bytes, as a delta of 200 needs two.
      length[std::size_t(t)] += SmfVarLenSize(SmfDelta(e.Tick, previous[std::size_t(t)])) + body;
      previous[std::size_t(t)] = std::max(0, e.Tick);
    });
  std::size_t size = 14;
  for (std::size_t t = 0; t < count; ++t) {
    length[t] += SmfVarLenSize(SmfDelta(endTick, previous[t]));
    if (length[t] > 0xFFFFFFFFu) throw std::length_error("MIDI track longer than 4 GiB");
    size += 8 + length[t];
  }

  Bytes out;
  base::ReserveLarge(out, size);
  out.resize(size);
  const auto put = [](std::uint8_t*& p, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) *p++ = b;
  };
  std::uint8_t* p = out.data();
  put(p, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, std::uint8_t(count >> 8), std::uint8_t(count),
          std::uint8_t(resolution >> 8), std::uint8_t(resolution)});

  // Each track's header and lead, and where its events go.
  std::vector<std::uint8_t*> at(count);
  for (std::size_t t = 0; t < count; ++t) {
    const auto n = std::uint32_t(length[t]);
    put(p, {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    p = std::copy(tracks[t].Lead.begin(), tracks[t].Lead.end(), p);
    at[t] = p;
    // Skips the room for this track's events and end marker, so the next header lands in its final
    // place while at[t] stays behind as the write position.
    p += length[t] - tracks[t].Lead.size();
    // The second pass has to start from tick 0 again, or its deltas would differ from the counted
    // ones.
    previous[t] = 0;
  }
  for (const TSmfRouting& r : sources)
    r.Source->ForEach([&](const TSmfEvent& e) {
      const int t = r.TrackOf(e);
      if (t < 0 || r.Source->BodySize(e) == 0) return;
      // A reference, so each write moves the track's own position forward and events for different
      // tracks can arrive interleaved.
      std::uint8_t*& q = at[std::size_t(t)];
      q = PutSmfVarLen(q, SmfDelta(e.Tick, previous[std::size_t(t)]));
      previous[std::size_t(t)] = std::max(0, e.Tick);
      q = r.Source->Encode(e, q);
    });
  for (std::size_t t = 0; t < count; ++t) {
    at[t] = PutSmfVarLen(at[t], SmfDelta(endTick, previous[t]));
    put(at[t], {0xFF, 0x2F, 0x00});
  }
  // Every track filled exactly its counted length.
  std::uint8_t* q = out.data() + 14;
  for (std::size_t t = 0; t < count; ++t) {
    q += 8 + length[t];
    if (at[t] != q) throw std::logic_error("MIDI track size miscounted");
  }
  return out;
}

}  // namespace orvelant
