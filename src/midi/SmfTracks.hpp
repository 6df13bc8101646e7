// Multi-track Standard MIDI File writer: format 1, the events of one or more sorted
// event lists dealt out to tracks.
//
// File layout (big-endian):
//   0   "MThd", 6, format 1, track count, division
//   14  per track: "MTrk", length N, then N bytes: the track's lead events at delta 0,
//       its events each after its delta time, the end of track FF 2F 00
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "midi/Smf.hpp"

namespace orvelant {

struct TSmfTrack {
  Bytes Lead;  // whole events at delta 0 (each with its 00 delta) ahead of the rest
};

// Where the events of one list go: a track index, or -1 for none.
struct TSmfRouting {
  const TSmf* Source = nullptr;  // sorted by tick
  // Source itself when its events may go while they are written (TSmf::Drain), a block
  // at a time; null to keep them.
  TSmf* Release = nullptr;
  std::array<int, 16> ChannelTrack{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int SysExTrack = -1;
  int MetaTrack = -1;

  int TrackOf(const TSmfEvent& e) const {
    if (e.Status < 0xF0) return ChannelTrack[e.Status & 0x0F];
    return e.Status == 0xF0 ? SysExTrack : MetaTrack;
  }
};

// The lead bytes of a meta event at delta 0: 00 FF type length data.
void AppendLeadMeta(Bytes& lead, std::uint8_t metaType, const Bytes& data);

// The whole format-1 image. Every track ends at endTick; an event with an empty payload
// is left out. A track longer than trackLimit throws TSmfTrackTooLong before the image is
// allocated.
Bytes BuildSmfTracks(const std::vector<TSmfTrack>& tracks, const std::vector<TSmfRouting>& sources,
                     std::int32_t endTick, std::int32_t resolution, std::uint64_t trackLimit = kMaxSmfTrackBytes);

}  // namespace orvelant
