/*
 * Collects timed MIDI events and encodes them as the bytes of a one-track file. The Add methods
 * pack an event into eight bytes and pass it through a sorting window into the block list, while
 * SysEx and meta data go to a side table that the event refers to by index. Build sorts, measures
 * the exact size, then encodes through a small chunk buffer, so BodySize and Encode must agree
 * byte for byte. Clearing the table invalidates the indices held by events, so the two are emptied
 * together.
 */
#include "midi/Smf.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "base/Files.hpp"

namespace orvelant {

TSmfKind TSmfEvent::Kind() const {
  switch (Status & 0xF0) {
    case 0x80:
      return TSmfKind::NoteOff;
    case 0x90:
      return TSmfKind::NoteOn;
    case 0xC0:
      return TSmfKind::ProgramChange;
    case 0xE0:
      return TSmfKind::PitchBendShort;
    case 0xF0:
      // The low nibble is no channel in this range, so the whole status byte is compared.
      return Status == 0xF0 ? TSmfKind::SysEx : TSmfKind::Meta;
    default:
      return TSmfKind::ControlChange;
  }
}

namespace {

constexpr std::size_t kWindow = 1024;

}  // namespace

// A full window gives up only its older half: a late event can still be sorted in among the 512 or
// more events that stay.
void TSmf::Push(const TSmfEvent& e) {
  if (Window.size() == kWindow) Flush(kWindow / 2);
  if (Window.capacity() < kWindow) Window.reserve(kWindow);
  Window.push_back(e);
}

// Needs n to be at most the window's size. Key-on at 10, key-off at 11, key-on at 10 leave as 10,
// 10, 11, so the blocks stay in order without a full sort.
void TSmf::Flush(std::size_t n) {
  // Sorted stably, the window's oldest part goes to the blocks: events of one tick keep
  // the order they came in, so a later sort puts the list as it would have the events
  // in that order.
  const auto earlier = [](const TSmfEvent& x, const TSmfEvent& y) { return x.Tick < y.Tick; };
  if (!std::is_sorted(Window.begin(), Window.end(), earlier)) std::stable_sort(Window.begin(), Window.end(), earlier);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t tick = Window[i].Tick;
    // Equal ticks do not count as disorder; only a tick below the highest one already moved does.
    Disordered = Disordered || tick < MostTick;
    MostTick = std::max(MostTick, tick);
    LeastTick = std::min(LeastTick, tick);
    Events.PushBack(Window[i]);
  }
  Window.erase(Window.begin(), Window.begin() + long(n));
}

void TSmf::Add(std::int32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  Push({tick, status, data1, data2, 0});
}

// Only stores the data and makes the event; the caller puts it in the list. The index is split
// over two bytes, 0x1234 becoming Data2 0x34 and Data3 0x12, hence the limit of 65536 payloads.
TSmfEvent TSmf::Payload(std::int32_t tick, std::uint8_t status, std::uint8_t data1, Bytes data) {
  const std::size_t index = Payloads.size();
  if (index > 0xFFFF) throw std::length_error("too many SysEx and meta events in one MIDI file");
  Payloads.push_back(std::move(data));
  return {tick, status, data1, std::uint8_t(index), std::uint8_t(index >> 8)};
}

void TSmf::AddControlChange(std::int32_t tick, std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
  Add(tick, std::uint8_t(0xB0 | channel), controller, value);
}

void TSmf::AddNoteOn(std::int32_t tick, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  Add(tick, std::uint8_t(0x90 | channel), note, velocity);
}

void TSmf::AddNoteOff(std::int32_t tick, std::uint8_t channel, std::uint8_t note) {
  Add(tick, std::uint8_t(0x80 | channel), note, 0);
}

void TSmf::AddPitchBend(std::int32_t tick, std::uint8_t channel, std::int32_t value) {
  // The low data byte stays 0, so 64 gives the 14-bit bend 64 * 128 = 8192, the centre.
  Add(tick, std::uint8_t(0xE0 | channel), 0, std::uint8_t(std::clamp(value, 0, 127)));
}

void TSmf::AddProgramChange(std::int32_t tick, std::uint8_t channel, std::uint8_t program) {
  Add(tick, std::uint8_t(0xC0 | channel), program, 0);
}

void TSmf::NoteUsedSound(const TSmfEvent& e, std::bitset<128>& programs, std::bitset<128>& drumKeys) {
  if ((e.Status & 0xF0) == 0xC0)
    programs.set(e.Data1 & 127);
  else if (e.Status == 0x99 && e.Data2 != 0)  // a note-on of velocity 0 is a note-off
    drumKeys.set(e.Data1 & 127);
}

// Adds to the caller's sets without clearing them. Order does not matter here, so the list need
// not be sorted.
void TSmf::UsedSounds(std::bitset<128>& programs, std::bitset<128>& drumKeys) const {
  programs |= DrainedPrograms;
  drumKeys |= DrainedDrumKeys;
  ForEach([&](const TSmfEvent& e) { NoteUsedSound(e, programs, drumKeys); });
}

// Walks the list as it stands, without sorting, so lengths are true only when each channel's
// events are in tick order. A note still sounding at the end adds its octave but no length.
void TSmf::ProgramNotes(std::array<std::uint16_t, 128>& octaves,
                        std::array<std::map<std::int32_t, std::uint32_t>, 128>& lengths) const {
  std::array<std::uint8_t, 16> program{};
  std::array<std::int32_t, 16> start{};  // tick of the channel's sounding note; -1: none
  std::array<std::uint8_t, 16> sounding{};
  start.fill(-1);
  const auto end = [&](std::size_t ch, std::int32_t tick) {
    // Counted under the program the note started with, even if the channel has changed program
    // since.
    if (start[ch] >= 0) ++lengths[sounding[ch]][tick - start[ch]];
    start[ch] = -1;
  };
  ForEach([&](const TSmfEvent& e) {
    const std::size_t ch = e.Status & 0x0F;
    const unsigned kind = e.Status & 0xF0u;
    if (kind == 0xC0) {
      program[ch] = e.Data1 & 127;
    } else if (ch != 9 && (kind == 0x80 || (kind == 0x90 && e.Data2 == 0))) {
      // Whatever its key, a note-off ends the channel's one tracked note.
      end(ch, e.Tick);
    } else if (ch != 9 && kind == 0x90) {
      end(ch, e.Tick);
      // Key 60 sets bit 5; the highest key, 127, sets bit 10, so 16 bits are enough.
      octaves[program[ch]] = std::uint16_t(octaves[program[ch]] | 1u << ((e.Data1 & 127) / 12));
      start[ch] = e.Tick;
      sounding[ch] = program[ch];
    }
  });
}

std::array<std::int8_t, 128> TSmf::FirstChannels() const {
  std::array<std::int8_t, 128> first;
  first.fill(-1);
  std::array<std::uint8_t, 16> program{};
  ForEach([&](const TSmfEvent& e) {
    const std::size_t ch = e.Status & 0x0F;
    if ((e.Status & 0xF0) == 0xC0) program[ch] = e.Data1 & 127;
    if ((e.Status & 0xF0) == 0x90 && e.Data2 != 0 && ch != 9 && first[program[ch]] < 0)
      first[program[ch]] = std::int8_t(ch);
  });
  return first;
}

void TSmf::AddTempo(std::int32_t tick, std::uint32_t quarterMicroseconds) {
  const std::uint32_t q = quarterMicroseconds;
  // 500000 microseconds is 0x07A120, stored as 07 A1 20.
  Push(Payload(tick, 0xFF, 0x51, {std::uint8_t(q >> 16), std::uint8_t(q >> 8), std::uint8_t(q)}));
}

void TSmf::AddSysEx(std::int32_t tick, const Bytes& body) {
  Bytes data = body;
  // The closing F7 is part of the data, so the length written before it counts it.
  data.push_back(0xF7);
  Push(Payload(tick, 0xF0, 0, std::move(data)));
}

void TSmf::AddMeta(std::int32_t tick, std::uint8_t metaType, const Bytes& data) {
  Push(Payload(tick, 0xFF, metaType, data));
}

void TSmf::PrependMeta(std::uint8_t metaType, const Bytes& data) {
  // Goes straight to the front of the blocks, past the window. Its payload still joins the end of
  // the table, so indices already given out stay valid.
  Events.PushFront(Payload(0, 0xFF, metaType, data));
  Prepended = true;
}

void TSmf::InsertAt(std::size_t at, const std::vector<TSmfEvent>& events) {
  // Also empties the window, so the blocks hold the whole list before it is copied.
  SortByTick();
  std::vector<TSmfEvent> all;
  all.reserve(Events.Size() + events.size());
  Events.ForEach([&](const TSmfEvent& e) { all.push_back(e); });
  all.insert(all.begin() + long(std::min(at, all.size())), events.begin(), events.end());
  Events.Clear();
  for (const TSmfEvent& e : all) Events.PushBack(e);
  ResetOrder();
  // The list is now taken to be in order without a check; this relies on the caller's events
  // fitting at that position.
  if (!all.empty()) LeastTick = all.front().Tick, MostTick = all.back().Tick;
}

// Also forgets the sounds of drained events, which Drain keeps. Resolution and EndTick are left
// alone.
void TSmf::Clear() {
  Events.Clear();
  Window.clear();
  Payloads.clear();
  DrainedPrograms.reset();
  DrainedDrumKeys.reset();
  ResetOrder();
}

// 0 and 127 take one byte, 128 takes two; four bytes hold values up to 0x0FFFFFFF.
std::size_t SmfVarLenSize(std::uint32_t value) {
  std::size_t n = 1;
  while (n < 4 && (value >> (7 * n)) != 0) ++n;
  return n;
}

std::uint8_t* PutSmfVarLen(std::uint8_t* p, std::uint32_t value) {
  // Highest group first: 200 has groups 1 and 0x48, written as 81 48.
  for (std::size_t i = SmfVarLenSize(value); i-- > 0;)
    *p++ = std::uint8_t(((value >> (7 * i)) & 0x7F) | (i != 0 ? 0x80 : 0));
  return p;
}

// Build and PutEvent reserve room by this count. A tempo event takes 2 + 1 + 3 = 6 bytes: FF and
// type, length, data.
std::size_t TSmf::BodySize(const TSmfEvent& e) const {
  switch (e.Kind()) {
    case TSmfKind::ProgramChange:
      return 2;
    case TSmfKind::SysEx:
    case TSmfKind::Meta: {
      const std::size_t n = Payloads[std::size_t(e.Data2 | e.Data3 << 8)].size();
      return n == 0 ? 0 : (e.Kind() == TSmfKind::Meta ? 2 : 1) + SmfVarLenSize(std::uint32_t(n)) + n;
    }
    default:
      return 3;
  }
}

// Checks no bounds: p must have BodySize(e) bytes free.
std::uint8_t* TSmf::Encode(const TSmfEvent& e, std::uint8_t* p) const {
  switch (e.Kind()) {
    case TSmfKind::SysEx:
    case TSmfKind::Meta: {
      // F0 length data, or FF type length data; nothing for an empty payload.
      const Bytes& data = Payloads[std::size_t(e.Data2 | e.Data3 << 8)];
      if (data.empty()) return p;
      *p++ = e.Status;
      if (e.Kind() == TSmfKind::Meta) *p++ = e.Data1;
      p = PutSmfVarLen(p, std::uint32_t(data.size()));
      return std::copy(data.begin(), data.end(), p);
    }
    case TSmfKind::ProgramChange:
      *p++ = e.Status;
      *p++ = e.Data1;
      return p;
    default:  // note on/off, control change, pitch bend: status and two data bytes
      *p++ = e.Status;
      *p++ = e.Data1;
      *p++ = e.Data2;
      return p;
  }
}

TSmfTrackTooLong::TSmfTrackTooLong(std::uint64_t length)
    : std::length_error("a MIDI track of " + std::to_string(length) + " bytes would pass the " +
                        std::to_string(kMaxSmfTrackBytes) +
                        " bytes (4 GiB) its length field holds; no file was written") {}

void CheckSmfTrackLength(std::uint64_t length, std::uint64_t limit) {
  // A length equal to the limit still passes.
  if (length > limit) throw TSmfTrackTooLong(length);
}

void TImageAppender::Put(const std::uint8_t* p, std::size_t n) {
  // What is held back must reach the image first, or a large block put in directly would land
  // ahead of earlier bytes.
  if (Used + n > kChunk) Flush();
  if (n > kChunk) {
    Out->insert(Out->end(), p, p + n);
    return;
  }
  std::copy(p, p + n, Chunk.data() + Used);
  Used += n;
}

void TImageAppender::Put(std::initializer_list<std::uint8_t> bytes) { Put(bytes.begin(), bytes.size()); }

void TImageAppender::PutEvent(const TSmf& smf, const TSmfEvent& e, std::uint32_t delta) {
  // Measured beforehand so that the event can be encoded in place, without a temporary buffer.
  const std::size_t n = SmfVarLenSize(delta) + smf.BodySize(e);
  if (Used + n > kChunk) Flush();
  if (n > kChunk) {
    const std::size_t at = Out->size();
    // An event larger than the chunk is encoded in the image itself; the flush above has already
    // emptied the chunk.
    Out->resize(at + n);
    smf.Encode(e, PutSmfVarLen(Out->data() + at, delta));
    return;
  }
  Used = std::size_t(smf.Encode(e, PutSmfVarLen(Chunk.data() + Used, delta)) - Chunk.data());
}

void TImageAppender::Flush() {
  Out->insert(Out->end(), Chunk.data(), Chunk.data() + Used);
  Used = 0;
}

Bytes TSmf::Build(bool release, std::uint64_t trackLimit) {
  if (Count() == 0) return {};
  SortByTick();

  // The exact size first, so the image is allocated once and filled in place.
  std::size_t size = 22 + 3;  // header chunk, track header, end-of-track event
  std::int32_t previous = 0;
  Events.ForEach([&](const TSmfEvent& e) {
    size += SmfVarLenSize(SmfDelta(e.Tick, previous)) + BodySize(e);
    // Must follow the same rule as the writing loop below. Ticks -5, 0 and 48 give deltas 0, 0 and
    // 48.
    previous = std::max(0, e.Tick);
  });
  size += SmfVarLenSize(SmfDelta(EndTick, previous));
  // Everything after the 22 header bytes counts as track length. Checked before any memory is
  // reserved or event released, so a refused list is still whole.
  CheckSmfTrackLength(size - 22, trackLimit);
  Bytes out;
  base::ReserveLarge(out, size);
  TImageAppender put(out);

  // 1. Header chunk: "MThd", length 6, format 0, one track, division.
  put.Put({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, std::uint8_t(Resolution >> 8), std::uint8_t(Resolution)});
  // 2. Track chunk header with the track length, big-endian.
  const std::uint32_t n = std::uint32_t(size - 22);
  put.Put({'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
  // 3. Events in list order, each after its delta time.
  previous = 0;
  const auto event = [&](const TSmfEvent& e) {
    put.PutEvent(*this, e, SmfDelta(e.Tick, previous));
    previous = std::max(0, e.Tick);
  };
  // Drain clears the payload table only after its last event, so each one can still be encoded
  // from it.
  if (release)
    Drain(event);
  else
    Events.ForEach(event);
  // 4. End of track.
  std::uint8_t end[7];
  // previous still holds the last event's tick; an EndTick before it gives a delta of 0.
  put.Put(end, std::size_t(PutSmfVarLen(end, SmfDelta(EndTick, previous)) - end));
  put.Put({0xFF, 0x2F, 0x00});
  put.Flush();
  // The track length was written before the events, so a wrong count would make the header false.
  if (out.size() != size) throw std::logic_error("MIDI image size miscounted");
  return out;
}

}  // namespace orvelant
