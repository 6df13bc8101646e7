// Single-track Standard MIDI File writer: a list of timed events, stably sorted
// by tick and written as format 0 with division 48 and no running status.
//
// File layout (big-endian):
//   0   "MThd", 6, format 0, 1 track, division
//   14  "MTrk", track length N
//   22  N bytes: per event a delta time (variable length) and the event body,
//       then the end of track FF 2F 00
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orvelant/memory/BlockList.hpp"
#include "s98/S98.hpp"

namespace orvelant {

using Bytes = s98::Bytes;

// What an event is; its body is written from the fields of TSmfEvent.
enum class TSmfKind : std::uint8_t {
  NoteOn,          // 9n note velocity
  NoteOff,         // 8n note 00
  ProgramChange,   // Cn program
  ControlChange,   // Bn controller value
  PitchBendShort,  // En 00 msb: only the most significant byte of the bend
  SysEx,           // F0 length data (data ends with F7)
  Meta,            // FF type length data; tempo is meta type 51
};

// One event. A conversion holds millions of these, so they are eight bytes each;
// SysEx and meta data live in the list's payload table.
struct TSmfEvent {
  std::int32_t Tick = 0;
  std::uint8_t Status = 0;  // status byte with channel
  std::uint8_t Data1 = 0;   // note, controller, program or meta type
  std::uint8_t Data2 = 0;   // velocity, value or bend MSB; payload index (low byte)
  std::uint8_t Data3 = 0;   // payload index (high byte)
  TSmfKind Kind() const;
};
static_assert(sizeof(TSmfEvent) == 8);

// The events of one file, in blocks that never move (prepended events kept apart, in front).
using TSmfEventList = TBlockList<TSmfEvent>;

// MIDI variable-length quantity: big-endian 7-bit groups, bit 7 on all but the last,
// at most four bytes. Its length, and the bytes stored at p (returns the end).
std::size_t SmfVarLenSize(std::uint32_t value);
std::uint8_t* PutSmfVarLen(std::uint8_t* p, std::uint32_t value);
// Delta time from the previous event's tick; ticks before 0 count as 0.
inline std::uint32_t SmfDelta(std::int32_t tick, std::int32_t previous) {
  return tick > previous ? std::uint32_t(std::int64_t(tick) - previous) : 0;
}

class TSmf {
 public:
  std::int32_t Resolution = 48;
  std::int32_t EndTick = 0;

  void AddControlChange(std::int32_t tick, std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
  void AddNoteOn(std::int32_t tick, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
  void AddNoteOff(std::int32_t tick, std::uint8_t channel, std::uint8_t note);
  // A bend position in 128 steps (64 = centre), clamped to 0..127.
  void AddPitchBend(std::int32_t tick, std::uint8_t channel, std::int32_t value);
  void AddProgramChange(std::int32_t tick, std::uint8_t channel, std::uint8_t program);
  // Tempo: microseconds per quarter note, in three bytes (at most 0xFFFFFF).
  void AddTempo(std::int32_t tick, std::uint32_t quarterMicroseconds);
  // body: the message without F0 and F7.
  void AddSysEx(std::int32_t tick, const Bytes& body);
  void AddMeta(std::int32_t tick, std::uint8_t metaType, const Bytes& data);
  // A meta event at tick 0 ahead of every event added so far.
  void PrependMeta(std::uint8_t metaType, const Bytes& data);

  std::size_t Count() const { return Events.Size(); }
  // The programs selected on any channel, and the keys struck on channel 10 (the drums).
  void UsedSounds(std::bitset<128>& programs, std::bitset<128>& drumKeys) const;
  // Adds, for each program, the octaves it plays notes in on channels other than 10 (bit j:
  // keys 12j to 12j+11) and the lengths in ticks of those notes (to a note-off, or to the
  // channel's next note) with how many notes have each; a channel plays program 0 until
  // its first program change.
  void ProgramNotes(std::array<std::uint16_t, 128>& octaves,
                    std::array<std::map<std::int32_t, std::uint32_t>, 128>& lengths) const;
  const TSmfEvent& operator[](std::size_t i) const { return Events[i]; }
  // The body of an event (everything after its delta time): its length, and its bytes
  // stored at p (returns the end).
  std::size_t BodySize(const TSmfEvent& e) const;
  std::uint8_t* Encode(const TSmfEvent& e, std::uint8_t* p) const;
  // Calls f on every event in list order.
  template <class F>
  void ForEach(F&& f) const {
    Events.ForEach(f);
  }
  // Calls f on every event in list order; f may change its tick (sort again after).
  template <class F>
  void ForEachMutable(F&& f) {
    Events.ForEachMutable(f);
  }
  void Clear();

  // Stable sort by tick: equal ticks keep their insertion order.
  void SortByTick() {
    Events.StableSort([](const TSmfEvent& x, const TSmfEvent& y) { return x.Tick < y.Tick; });
  }
  // Sorts, then returns the whole file image (empty when there are no events).
  Bytes Build();

 private:
  void Add(std::int32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  TSmfEvent Payload(std::int32_t tick, std::uint8_t status, std::uint8_t data1, Bytes data);

  TSmfEventList Events;
  std::vector<Bytes> Payloads;
};

}  // namespace orvelant
