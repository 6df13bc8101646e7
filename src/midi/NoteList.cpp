/*
 * Builds a list of notes with start and end ticks, either from the bytes of a MIDI file or from
 * events held in memory. Both paths pair notes alike: a note-on appends a note and queues its
 * index under its channel and key, and a note-off closes the oldest index in that queue. What is
 * still queued at the end is closed at the last tick. Malformed bytes end the reading with an
 * exception that names the file and the offset.
 */
#include "midi/NoteList.hpp"

#include <cstdio>
#include <algorithm>

#include "base/Files.hpp"
#include "midi/Smf.hpp"

namespace orvelant {

namespace {

class TReader {
 public:
  TReader(const std::vector<std::uint8_t>& b, const std::string& name) : B(b), Name(name) {}

  [[noreturn]] void Fail(const std::string& why) const {
    char at[32];
    std::snprintf(at, sizeof at, "0x%zX", Pos);
    throw base::ConvertError(Name + ": offset " + at + ": " + why);
  }
  std::uint8_t Byte() {
    if (Pos >= Limit) Fail("MIDI data cut off");
    return B[Pos++];
  }
  std::uint32_t Big(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | Byte();
    return v;
  }
  // Variable-length quantity: seven bits a byte, at most four bytes.
  std::uint32_t VarLen() {
    // The bytes 0x81 0x48 give 1, then 1 << 7 | 0x48 = 200; the clear top bit of the second ends
    // the number.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = Byte();
      v = v << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    Fail("variable-length number longer than four bytes");
  }
  void Skip(std::uint32_t n) {
    if (n > Limit - Pos) Fail("MIDI data cut off");
    Pos += n;
  }
  // Moves past the tag only on a match, so a failure reports the offset where the tag should have
  // stood.
  bool Tag(const char* tag) {
    if (Limit - Pos < 4) return false;
    for (int i = 0; i < 4; ++i)
      if (B[Pos + std::size_t(i)] != std::uint8_t(tag[i])) return false;
    Pos += 4;
    return true;
  }

  const std::vector<std::uint8_t>& B;
  const std::string& Name;
  std::size_t Pos = 0;
  // End of the readable bytes: the whole image at first, the current track's end while its events
  // are read. Initialised from B, which must therefore be declared before it.
  std::size_t Limit = B.size();
};

}  // namespace

TNoteList ReadNoteList(const std::vector<std::uint8_t>& image, const std::string& name) {
  TNoteList list;
  TReader r(image, name);
  if (!r.Tag("MThd")) r.Fail("no MThd chunk");
  const std::uint32_t headerSize = r.Big(4);
  if (headerSize < 6) r.Fail("header chunk shorter than 6 bytes");
  r.Big(2);  // format
  const std::uint32_t tracks = r.Big(2);
  const std::uint32_t division = r.Big(2);
  // Bit 15 set means SMPTE frame timing, which has no ticks per quarter note.
  if (division == 0 || (division & 0x8000) != 0) r.Fail("not a ticks-per-quarter-note division");
  list.Division = int(division);
  r.Skip(headerSize - 6);
  // A note takes eight bytes at least, its note-on and note-off each with a delta time.
  list.Notes.reserve(image.size() / 8);

  for (std::uint32_t track = 0; track < tracks; ++track) {
    if (!r.Tag("MTrk")) r.Fail("no MTrk chunk");
    const std::uint32_t length = r.Big(4);
    if (length > image.size() - r.Pos) r.Fail("track longer than the file");
    r.Limit = r.Pos + length;
    // Notes sounding per channel and key, oldest first: a note-off ends the oldest.
    std::vector<std::vector<std::size_t>> open(16 * 128);
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (r.Pos < r.Limit) {
      tick += r.VarLen();
      // Checked after each delta, so the casts of tick to 32 bits below lose nothing.
      if (tick > std::int64_t(UINT32_MAX)) r.Fail("tick past 2^32");
      std::uint8_t status = r.Byte();
      if (status < 0x80) {
        if (running == 0) r.Fail("data byte without a status");
        status = running;
        // Running status: the byte just read is already the first data byte, so it is handed back
        // to be read again as d1.
        --r.Pos;
      }
      if (status == 0xFF) {
        const std::uint8_t type = r.Byte();
        r.Skip(r.VarLen());
        if (type == 0x2F) break;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        r.Skip(r.VarLen());
        continue;
      }
      running = status;
      const std::uint8_t kind = status & 0xF0, channel = status & 0x0F;
      const std::uint8_t d1 = r.Byte();
      // Program change and channel pressure carry one data byte; reading a second would swallow
      // the next delta time.
      const std::uint8_t d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : r.Byte();
      // Channel 1, key 60 is queue 1 * 128 + 60 = 188.
      auto& sounding = open[std::size_t(channel) * 128 + (d1 & 0x7F)];
      if (kind == 0x90 && d2 != 0) {
        sounding.push_back(list.Notes.size());
        list.Notes.push_back(
            {std::uint32_t(tick), std::uint32_t(tick), channel, std::uint8_t(d1 & 0x7F), d2, std::uint8_t(track)});
      } else if ((kind == 0x80 || kind == 0x90) && !sounding.empty()) {
        list.Notes[sounding.front()].End = std::uint32_t(tick);
        sounding.erase(sounding.begin());
      }
    }
    for (const auto& sounding : open)
      for (std::size_t i : sounding) list.Notes[i].End = std::uint32_t(tick);
    list.EndTick = std::max(list.EndTick, tick);
    // An end-of-track event may come before the chunk's stated length, so jump to its end, then
    // widen the limit again so that the next chunk's tag can be read.
    r.Pos = r.Limit;
    r.Limit = image.size();
  }
  return list;
}

TNoteList NotesOf(TSmf& smf) {
  TNoteList list;
  list.Division = smf.Resolution;
  if (smf.Count() == 0) return list;
  // Reorders the caller's events; the pairing below relies on time never running backwards.
  smf.SortByTick();
  std::vector<std::vector<std::size_t>> open(16 * 128);
  // In tick order, so an event's tick in the file is its own, or 0 before the start.
  std::uint32_t tick = 0;
  smf.ForEach([&](const TSmfEvent& e) {
    // Set before other kinds are turned away, so that tick ends up at the last event of any kind:
    // with that at 960 and smf.EndTick at 900, open notes end at 960.
    tick = std::uint32_t(std::max(0, e.Tick));
    const TSmfKind kind = e.Kind();
    if (kind != TSmfKind::NoteOn && kind != TSmfKind::NoteOff) return;
    const std::uint8_t channel = e.Status & 0x0F, key = e.Data1 & 0x7F;
    auto& sounding = open[std::size_t(channel) * 128 + key];
    if (kind == TSmfKind::NoteOn && e.Data2 != 0) {
      sounding.push_back(list.Notes.size());
      list.Notes.push_back({tick, tick, channel, key, e.Data2, 0});
    } else if (!sounding.empty()) {
      list.Notes[sounding.front()].End = tick;
      sounding.erase(sounding.begin());
    }
  });
  const std::uint32_t end = std::max(tick, std::uint32_t(std::max(0, smf.EndTick)));
  for (const auto& sounding : open)
    for (std::size_t i : sounding) list.Notes[i].End = end;
  list.EndTick = end;
  return list;
}

}  // namespace orvelant
