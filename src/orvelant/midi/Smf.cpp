/*
 * Collects timed MIDI events and turns them into the bytes of a single-track file. The Add methods
 * create each event through Append and return a reference to it. Build sorts the list by tick,
 * writes a delta time ahead of each event's Serialize output, and fills in the track length last,
 * when it is known. Serialize appends to the caller's buffer and returns the bytes it added.
 * Events may be added in any tick order, because sorting comes before the delta times are worked
 * out.
 */
#include "orvelant/midi/Smf.hpp"

#include <algorithm>

#include "s98/Files.hpp"

std::size_t TSmfNoteOn::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), {Status, Note, Velocity});
  return 3;
}

std::size_t TSmfNoteOff::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), {Status, Note, 0});
  return 3;
}

std::size_t TSmfProgramChange::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), {Status, std::uint8_t(Program & 0xFF)});
  return 2;
}

std::size_t TSmfControlChange::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), {Status, Controller, Value});
  return 3;
}

// Sends the bend's low data byte as 0 and Value as the high one, so 64 gives 64 * 128 = 8192, the
// centre. Clamping keeps bit 7 clear, as a data byte requires.
std::size_t TSmfPitchBendShort::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), {Status, 0, std::uint8_t(std::clamp(Value, 0, 127))});
  return 3;
}

std::size_t TSmfDirect::Serialize(TArrayOfByte& out) const {
  out.insert(out.end(), Data.begin(), Data.end());
  return Data.size();
}

std::size_t TSmfSysEx::Serialize(TArrayOfByte& out) const {
  if (Data.empty()) return 0;
  out.push_back(0xF0);
  // The length covers Data with its closing F7 but not the leading F0, which the 1 accounts for in
  // the returned size.
  const std::size_t n = 1 + WriteSmfVarLen(out, std::uint32_t(Data.size()));
  out.insert(out.end(), Data.begin(), Data.end());
  return n + Data.size();
}

std::size_t TSmfMeta::Serialize(TArrayOfByte& out) const {
  if (Data.empty()) return 0;
  out.insert(out.end(), {0xFF, MetaType});
  const std::size_t n = 2 + WriteSmfVarLen(out, std::uint32_t(Data.size()));
  out.insert(out.end(), Data.begin(), Data.end());
  return n + Data.size();
}

// Finds the number of 7-bit groups first, then writes them from the highest down, with bit 7 set
// on all but the last. For 200, n becomes 2 and the bytes are 81 48; 0 still takes one byte. Four
// groups hold 28 bits, so value must stay below 0x10000000.
std::size_t WriteSmfVarLen(TArrayOfByte& out, std::uint32_t value) {
  std::size_t n = 1;
  while (n < 4 && (value >> (7 * n)) != 0) ++n;
  for (std::size_t i = n; i-- > 0;) {
    std::uint8_t b = (value >> (7 * i)) & 0x7F;
    if (i != 0) b |= 0x80;
    out.push_back(b);
  }
  return n;
}

// The list owns each event through a unique_ptr, so the returned reference stays good when the
// vector grows or is sorted. It is taken before the move, which leaves e null.
template <class E>
E& TSmf::Append(std::int32_t tick, std::uint8_t status) {
  auto e = std::make_unique<E>();
  e->Tick = tick;
  e->Status = status;
  E& ref = *e;
  Events.push_back(std::move(e));
  return ref;
}

// The channel is ORed into the low half of the status byte here and in the other channel methods,
// so it must be 0 to 15; a larger number would change the kind of message.
TSmfControlChange& TSmf::AddControlChange(std::int32_t tick, std::uint8_t channel, std::uint8_t controller,
                                          std::uint8_t value) {
  auto& e = Append<TSmfControlChange>(tick, 0xB0 | channel);
  e.Controller = controller;
  e.Value = value;
  return e;
}

TSmfNoteOn& TSmf::AddNoteOn(std::int32_t tick, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  auto& e = Append<TSmfNoteOn>(tick, 0x90 | channel);
  e.Note = note;
  e.Velocity = velocity;
  return e;
}

TSmfNoteOff& TSmf::AddNoteOff(std::int32_t tick, std::uint8_t channel, std::uint8_t note) {
  auto& e = Append<TSmfNoteOff>(tick, 0x80 | channel);
  e.Note = note;
  return e;
}

TSmfPitchBendShort& TSmf::AddPitchBend(std::int32_t tick, std::uint8_t channel, std::int32_t value) {
  auto& e = Append<TSmfPitchBendShort>(tick, 0xE0 | channel);
  e.Value = value;
  return e;
}

TSmfProgramChange& TSmf::AddProgramChange(std::int32_t tick, std::uint8_t channel, std::uint8_t program) {
  auto& e = Append<TSmfProgramChange>(tick, 0xC0 | channel);
  e.Program = program;
  return e;
}

// The bpm must be at least 4: zero would divide by zero, and 1 to 3 give a quarter note too long
// for three bytes. At 120 the quotient is 500000, stored as 07 A1 20.
TSmfTempo& TSmf::AddTempo(std::int32_t tick, std::uint32_t bpm) {
  auto& e = Append<TSmfTempo>(tick, 0xFF);
  e.MetaType = 0x51;
  e.Bpm = bpm;
  // Microseconds per quarter note, three bytes big-endian.
  const std::uint32_t q = 60000000u / bpm;
  e.Data = {std::uint8_t(q >> 16), std::uint8_t(q >> 8), std::uint8_t(q)};
  return e;
}

TSmfSysEx& TSmf::AddSysEx(std::int32_t tick, const TArrayOfByte& body) {
  auto& e = Append<TSmfSysEx>(tick, 0xF0);
  e.Data = body;
  e.Data.push_back(0xF7);
  return e;
}

TSmfMeta& TSmf::AddMeta(std::int32_t tick, std::uint8_t metaType, const TArrayOfByte& data) {
  auto& e = Append<TSmfMeta>(tick, 0xFF);
  e.MetaType = metaType;
  e.Data = data;
  return e;
}

void TSmf::SortByTick() {
  // Stable: events at equal ticks keep the order they were added in. Lists are
  // mostly in order already; only rhythm note-offs run one tick ahead.
  const auto byTick = [](const std::unique_ptr<TSmfEvent>& x, const std::unique_ptr<TSmfEvent>& y) {
    return x->Tick < y->Tick;
  };
  // The check is one linear pass, which spares a list already in order the cost of the sort and
  // its buffer.
  if (!std::is_sorted(Events.begin(), Events.end(), byTick))
    std::stable_sort(Events.begin(), Events.end(), byTick);
}

TArrayOfByte TSmf::Build() {
  if (Events.empty()) return {};
  SortByTick();
  TArrayOfByte out;
  // 1. Header chunk: "MThd", length 6, format 0, one track, division.
  out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});
  out.push_back(std::uint8_t(Resolution >> 8));
  out.push_back(std::uint8_t(Resolution));
  // 2. Track chunk header; the length is patched in step 4.
  out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  const std::size_t bodyStart = out.size();
  // 3. Events in list order, each after its delta time, then end of track.
  std::int32_t previous = 0;
  for (const auto& e : Events) {
    // A skipped entry writes no delta time and leaves previous alone, so the next event's delta
    // spans the gap.
    if (!e || e->Status == 0) continue;
    // The subtraction is done in 64 bits and negative results become 0. With previous kept at 0 or
    // above, ticks -1, 0 and 48 give deltas 0, 0 and 48.
    WriteSmfVarLen(out, std::uint32_t(std::max<std::int64_t>(0, std::int64_t(e->Tick) - previous)));
    e->Serialize(out);
    previous = std::max(0, e->Tick);
  }
  // An EndTick before the last event gives delta 0, so the track never ends ahead of its events.
  WriteSmfVarLen(out, std::uint32_t(std::max<std::int64_t>(0, std::int64_t(EndTick) - previous)));
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
  // 4. Track length, big-endian.
  const std::uint32_t n = std::uint32_t(out.size() - bodyStart);
  // The four bytes just before bodyStart are the length field; n includes the end-of-track event
  // but not the 8-byte chunk header.
  out[bodyStart - 4] = std::uint8_t(n >> 24);
  out[bodyStart - 3] = std::uint8_t(n >> 16);
  out[bodyStart - 2] = std::uint8_t(n >> 8);
  out[bodyStart - 1] = std::uint8_t(n);
  return out;
}

void TSmf::SaveToFile(const std::string& fileName) {
  if (Events.empty()) return;
  s98::SaveFileAtomic(fileName, Build());
}
