// Version-3 S98 writer: timed register writes in, one S98 file out.
//
// File written (numbers 32-bit little-endian):
//   0x00  32  header: "S983", timer 10/1000 (1/44100 in samples), compression 0, tag offset, dump offset,
//             loop offset (0 = none), device count
//   0x20  16n device entries of 16 bytes (type, clock, pan, reserved); at least four,
//             the unused ones all zero, so with up to four devices the commands start at 0x60
//   dump   -  per event: wait since the previous event or the start (none, 0xFF, or
//             0xFE vlq), then command (device x 2 + port), register, value; last the
//             wait from the last event to the end of the song
//   end    1  0xFD
//   tag    -  optional song tag after the end mark (the tag offset points at it)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Files.hpp"
#include "s98/S98.hpp"

namespace pellion {

// One register write, stamped with its time in syncs.
struct TS98Event {
  std::uint32_t Time = 0;    // absolute time in syncs
  std::int32_t Delta = 0;    // syncs since the previous event; set by SaveToFile
  std::uint8_t Command = 0;  // device number x 2 + port
  std::uint8_t Register = 0;
  std::uint8_t Value = 0;
};

class TS98Writer {
 public:
  static constexpr std::size_t kDeviceSlots = 4;
  static constexpr std::size_t kHeaderImageSize = s98::kHeaderSize + kDeviceSlots * s98::kDeviceEntrySize;
  // The largest S98 file: its tag, dump and loop offsets are 32-bit fields.
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFF;
  // Thrown by AddEvent, MarkLoop and EndAt when the file would grow past MaxSize.
  struct TooLarge {};

  // The largest file this writer builds (lowered by tests); checked as the log grows, so a
  // log that would pass it stops before it takes the memory.
  std::uint64_t MaxSize = kMaxSize;

  // The S98 header followed by the device entries (four, or more when the converter
  // grows it), written as it stands; all zero at creation.
  s98::Bytes Header = s98::Bytes(kHeaderImageSize, 0);
  // A song tag written after the end mark, with the tag offset set to it; empty: none.
  s98::Bytes Trailer;

  // Appends the event at the end of the list, after the wait since the one before (the
  // first: since the start). Times never decrease along a log.
  void AddEvent(const TS98Event& event);
  // Sets the loop point (header 0x18) at time, which is no earlier than the last event's:
  // the wait up to it is written now, so the loop point falls on the next command.
  void MarkLoop(std::uint32_t time);
  // The song lasts until time, no earlier than the last event's: the wait up to it goes
  // before the end mark. Nothing may be added after it.
  void EndAt(std::uint32_t time);
  // The event at index, with its Delta: the syncs since the one before, for the first
  // since the start (read back from the command bytes: for inspection, not for long lists).
  TS98Event Events(std::size_t index) const;
  std::size_t Count() const { return Added; }

  // Room for the command bytes of a log about this long (address space only until written).
  void Reserve(std::size_t bytes) { base::ReserveLarge(Body, bytes); }
  // Builds the whole file image.
  s98::Bytes Build() const&;
  // The same, reusing the command bytes in place: the writer is spent afterwards.
  s98::Bytes Build() &&;
  // Builds the image and writes it in one piece (temp file renamed into place).
  // Throws base::ConvertError when the file cannot be written.
  void SaveToFile(const std::string& fileName);

  // Appends the wait of d syncs: nothing for d <= 0, 0xFF for 1, else 0xFE and d - 2 as a vlq.
  static void WriteWait(s98::Bytes& out, std::int32_t d);

 private:
  // A long log holds millions of writes: they are kept as the command bytes they become,
  // each with the wait since the one before, after room for a header of the usual size.
  s98::Bytes Body = s98::Bytes(kHeaderImageSize, 0);
  std::size_t Added = 0;
  std::size_t LoopAt = 0;      // the loop point in Body; 0: none
  std::uint32_t LastTime = 0;  // the time the waits so far reach

  void WaitUntil(std::uint32_t time);
  // Throws TooLarge when the file built now (header, commands, end mark, tag) would pass MaxSize.
  void CheckSize() const {
    if (Body.size() - kHeaderImageSize + Header.size() + 1 + Trailer.size() > MaxSize) throw TooLarge{};
  }
};

}  // namespace pellion
