// S98 sound log layout, shared by the reader (orvelant) and the writer (pellion).
//
// Header, 32 bytes, all numbers 32-bit little-endian:
//   0x00  3  "S98"
//   0x03  1  version digit '0'..'3'
//   0x04  4  timer numerator   (0 = 10)    one sync = num/den seconds
//   0x08  4  timer denominator (0 = 1000)
//   0x0C  4  compression, must be 0
//   0x10  4  tag offset: v3 end bound of the command stream (0 = file size)
//   0x14  4  dump offset: first command
//   0x18  4  loop offset
//   0x1C  4  device count (v3 only, 0..64)
// Device entries (v3), 16 bytes each from 0x20: type, clock (0 = 7987200), pan, reserved.
// Commands: 0x00-0x7F write (device = byte>>1, port = byte&1, addr, data);
//           0xFD end; 0xFE vlq -> wait v+2 syncs; 0xFF wait 1 sync.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/Bytes.hpp"

namespace s98 {

using base::Bytes;
using base::ByteView;
using base::Pump;

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDeviceEntrySize = 16;
inline constexpr std::uint32_t kMaxDevices = 64;
inline constexpr std::uint32_t kDefaultClock = 7987200;

inline constexpr std::uint8_t kCmdEnd = 0xFD;
inline constexpr std::uint8_t kCmdWaitN = 0xFE;
inline constexpr std::uint8_t kCmdWait1 = 0xFF;

// Device-type codes of the v3 device table.
enum DeviceType : std::uint32_t {
  kTypeNone = 0,
  kTypeYM2149 = 1,
  kTypeYM2203 = 2,
  kTypeYM2612 = 3,
  kTypeYM2608 = 4,
  kTypeYM2151 = 5,
  kTypeYM2413 = 6,
  kTypeYM3526 = 7,
  kTypeYM3812 = 8,
  kTypeYMF262 = 9,
  kTypeAY38910 = 15,
  kTypeSN76489 = 16,
  // Chips S98 has no type for, in the S98 images orvelant-cli's VGM route builds in
  // memory only: no file is ever written with them.
  kTypeImageYM2610 = 0x4F500610,
  kTypeImageYM2610B = 0x4F50061B,
  kTypeImageHuC6280 = 0x4F5000B9,
  kTypeImageK051649 = 0x4F5000D2,  // also the K052539
  kTypeImageGameBoy = 0x4F5000B3,
  kTypeImageNesApu = 0x4F5000B4,
};

// Refusal texts shown to the user; the structure text takes the offset.
inline constexpr const char* kMsgBadSize = "ファイルが読み込めない又はファイルサイズが不正です.";
inline constexpr const char* kMsgNotS98 = "指定のファイルはS98形式ではありません.";
inline constexpr const char* kMsgBadVersion = "対応していないバージョンです.";
inline constexpr const char* kMsgCompressed = "圧縮データには対応していません.";
inline constexpr const char* kMsgBadDeviceCount = "使用デバイス数が不正です.";
inline constexpr const char* kMsgBadDumpOffset = "ダンプデータのアドレスが不正です.";
std::string StructureMessage(std::size_t offset);

struct Header {
  std::array<char, 3> Magic{};
  std::uint8_t Version = 0;  // the ASCII digit as stored
  std::uint32_t TimerNumerator = 0;
  std::uint32_t TimerDenominator = 0;
  std::uint32_t Compression = 0;
  std::uint32_t TagOffset = 0;
  std::uint32_t DumpOffset = 0;
  std::uint32_t LoopOffset = 0;
  std::uint32_t DeviceCount = 0;
};

struct DeviceEntry {
  std::uint32_t DeviceType = 0;
  std::uint32_t DeviceClock = 0;
  std::uint32_t DevicePan = 0;
  std::uint32_t Reserved = 0;
};

using DeviceMarks = std::array<bool, kMaxDevices>;

std::uint32_t GetLE32(const std::uint8_t* p);
void PutLE32(std::uint8_t* p, std::uint32_t v);

// Reads the header; the caller guarantees kHeaderSize bytes.
Header ReadHeader(ByteView file);
// Entry k, or nullopt-like all-zero entry with complete = false when it runs past the file.
DeviceEntry ReadDeviceEntry(ByteView file, std::uint32_t k, bool& complete);
void WriteHeader(std::uint8_t* out, const Header& h);
void WriteDeviceEntry(std::uint8_t* out, const DeviceEntry& e);

// Variable-length wait operand: 7-bit groups, least significant first, bit 7 = more.
// Returns false when the bytes run out before the last group.
bool ReadVarLen(ByteView file, std::size_t& pos, std::uint32_t& value);
void WriteVarLen(Bytes& out, std::uint32_t value);

// One device of a version-3 device table.
struct Device {
  DeviceEntry Entry;
  bool Complete = false;   // the whole entry lies inside the file
  bool Addressed = false;  // a register write names this device
  // The type the converter counts: none for an entry no write addresses or one cut off
  // by the end of the file.
  std::uint32_t CountedType() const { return Addressed && Complete ? Entry.DeviceType : kTypeNone; }
};

// A checked S98 file, read once: the header, the device table, the command range and the
// tag offset, with the defaults of missing values filled in.
struct View {
  int Version = 0;
  Header Head;                        // as stored
  std::uint32_t TimerNumerator = 10;  // one sync lasts numerator / denominator seconds
  std::uint32_t TimerDenominator = 1000;
  std::vector<Device> Devices;  // version 3 only
  DeviceMarks Addressed{};      // device numbers that register writes name
  std::size_t CommandBegin = 0;
  // A command whose byte ends at or past this offset is not read: the tag offset (or the
  // file size) for version 3, no bound for the others.
  std::size_t CommandBound = 0;
  std::size_t TagOffset = 0;  // version 3: where a tag may start (0 = none)
  // Version 3: a tag offset without a tag that lay in the header or the commands, ignored
  // so that the song is read whole (0 = none).
  std::size_t IgnoredTagOffset = 0;
  // How the check's walk over the commands ended, also for a refused file.
  std::size_t FileSize = 0;
  std::size_t Commands = 0;   // commands read before the walk stopped
  std::size_t StreamEnd = 0;  // the offset where it stopped
  bool EndMark = false;       // at 0xFD
  bool CutOff = false;        // the end of the file cut a command's operands
  bool AtFileEnd = false;     // it ran into the end of the file
};

// A refusal text of Read in English, with what is wrong and what to do: for the
// command line, beside the text itself.
std::string Explain(const std::string& refusal, const View& view);

// Checks and reads the file; false with message set to a refusal text.
bool Read(ByteView file, View& view, std::string& message, const Pump& pump = {});

// Checks the file; returns the version 0-3, or -1 with message set to a refusal text.
// Marks every device number that a register write addresses.
int Validate(ByteView file, std::string& message, DeviceMarks& deviceUsed, const Pump& pump = {});

}  // namespace s98
