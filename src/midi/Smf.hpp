// Single-track Standard MIDI File writer: a list of timed events, stably sorted
// by tick and written as format 0 with division 48 and no running status.
//
// File layout (big-endian):
//   0   "MThd", 6, format 0, 1 track, division
//   14  "MTrk", track length N
//   22  N bytes: per event a delta time (variable length) and the event body,
//       then the end of track FF 2F 00
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>
#include <stdexcept>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "midi/BlockList.hpp"
#include "base/Bytes.hpp"

namespace orvelant {

using Bytes = base::Bytes;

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

// A track's length is a 32-bit number: a longer track cannot be written.
inline constexpr std::uint64_t kMaxSmfTrackBytes = 0xFFFFFFFFu;
// A track of length bytes that would not fit: what TSmf::Build and BuildSmfTracks throw
// before the image is allocated; the caller names the file.
class TSmfTrackTooLong : public std::length_error {
 public:
  explicit TSmfTrackTooLong(std::uint64_t length);
};
// Throws TSmfTrackTooLong when length passes limit (kMaxSmfTrackBytes but in tests).
void CheckSmfTrackLength(std::uint64_t length, std::uint64_t limit = kMaxSmfTrackBytes);

class TSmf;

// Appends to an image reserved at its final size, a few kilobytes at a time: its pages
// are taken as it fills (a resize to the final size would take them all at once, beside
// the events still to be written).
class TImageAppender {
 public:
  explicit TImageAppender(Bytes& out) : Out(&out) {}
  void Put(std::initializer_list<std::uint8_t> bytes);
  void Put(const std::uint8_t* p, std::size_t n);
  // An event after its delta time, as TSmf encodes it.
  void PutEvent(const TSmf& smf, const TSmfEvent& e, std::uint32_t delta);
  // Moves what is held back into the image.
  void Flush();

 private:
  static constexpr std::size_t kChunk = 4096;
  Bytes* Out;
  std::array<std::uint8_t, kChunk> Chunk;
  std::size_t Used = 0;
};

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
  // Sorts, then puts events (in tick order, fitting there) at position `at` of the list.
  void InsertAt(std::size_t at, const std::vector<TSmfEvent>& events);

  std::size_t Count() const { return Events.Size() + Window.size(); }
  // The programs selected on any channel, and the keys struck on channel 10 (the drums).
  void UsedSounds(std::bitset<128>& programs, std::bitset<128>& drumKeys) const;
  // Adds, for each program, the octaves it plays notes in on channels other than 10 (bit j:
  // keys 12j to 12j+11) and the lengths in ticks of those notes (to a note-off, or to the
  // channel's next note) with how many notes have each; a channel plays program 0 until
  // its first program change.
  void ProgramNotes(std::array<std::uint16_t, 128>& octaves,
                    std::array<std::map<std::int32_t, std::uint32_t>, 128>& lengths) const;
  // The channel that plays each program's first note (-1: none), channel 10 left out.
  std::array<std::int8_t, 128> FirstChannels() const;
  const TSmfEvent& operator[](std::size_t i) const {
    return i < Events.Size() ? Events[i] : Window.at(i - Events.Size());
  }
  // The body of an event (everything after its delta time): its length, and its bytes
  // stored at p (returns the end).
  std::size_t BodySize(const TSmfEvent& e) const;
  std::uint8_t* Encode(const TSmfEvent& e, std::uint8_t* p) const;
  // Calls f on every event in list order.
  template <class F>
  void ForEach(F&& f) const {
    Events.ForEach(f);
    for (const TSmfEvent& e : Window) f(e);
  }
  // Sorts, then hands f the whole list (TSmfEventList::TCursor walks it); f may change
  // the events but leaves them in tick order.
  template <class F>
  void RewriteInOrder(F&& f) {
    SortByTick();
    Events.Gather();
    f(Events);
    if (Events.Size() != 0) LeastTick = Events.First().Tick, MostTick = Events.Last().Tick;
  }
  void Clear();

  // Stable sort by tick: equal ticks keep their insertion order. A list known to be in
  // order is left as it is.
  void SortByTick() {
    Flush(Window.size());
    if (Disordered || (Prepended && LeastTick < 0))
      Events.StableSort([](const TSmfEvent& x, const TSmfEvent& y) { return x.Tick < y.Tick; });
    Disordered = false;
  }
  // Sorts, then returns the whole file image (empty when there are no events). With
  // release the events go while the image is filled, each block once written: the list
  // is empty after (UsedSounds still knows them).
  Bytes Build(bool release = false, std::uint64_t trackLimit = kMaxSmfTrackBytes);
  // Calls f on every event in list order and empties the list, a block at a time.
  template <class F>
  void Drain(F&& f) {
    Flush(Window.size());
    Events.Drain([&](const TSmfEvent& e) {
      NoteUsedSound(e, DrainedPrograms, DrainedDrumKeys);
      f(e);
    });
    Payloads.clear();
    ResetOrder();
  }

 private:
  void Add(std::int32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  // Appends through the window below, so that the usual emissions (a key-on at a tick
  // and its key-off at the next, then the next key-on at the first) leave a list that
  // needs no sort: a sort copies the whole list.
  void Push(const TSmfEvent& e);
  void Flush(std::size_t n);
  static void NoteUsedSound(const TSmfEvent& e, std::bitset<128>& programs, std::bitset<128>& drumKeys);
  TSmfEvent Payload(std::int32_t tick, std::uint8_t status, std::uint8_t data1, Bytes data);

  TSmfEventList Events;
  // The latest events; when it is full it is sorted by tick (equal ticks in the order
  // added) and its oldest half goes to Events. An event older than one already there
  // leaves the list for SortByTick to put in order.
  std::vector<TSmfEvent> Window;
  std::vector<Bytes> Payloads;
  std::bitset<128> DrainedPrograms, DrainedDrumKeys;  // of the events Drain let go
  // What the events that left the window tell of the list's order, so that a list in
  // order (the usual case) is not checked again: an event before the latest one already
  // there, or a prepended event (tick 0) ahead of one before 0, needs the sort.
  void ResetOrder() {
    Disordered = Prepended = false;
    LeastTick = INT32_MAX, MostTick = INT32_MIN;
  }
  bool Disordered = false;
  bool Prepended = false;
  std::int32_t LeastTick = INT32_MAX;
  std::int32_t MostTick = INT32_MIN;
};

}  // namespace orvelant
