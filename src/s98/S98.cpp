/*
 * Checks an S98 image and describes it in a View, without copying the commands. Read tests the
 * header, walks the command stream to see that its commands are whole and which devices they
 * address, and only then takes over the timer and the device table. Explain turns a refusal of
 * Read into a longer text, using what the failed run left in the same View. Validate is a shorter
 * way in for callers that need just the version and the device marks. The little-endian and
 * variable-length helpers come in matching read and write forms.
 */
#include "s98/S98.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace s98 {

// Explain recognises this refusal by its "[ADDR:" start, so the two must change together. Offset
// 0x1F gives "[ADDR:0000001F]".
std::string StructureMessage(std::size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[ADDR:%8.8X]", static_cast<unsigned>(offset));
  return std::string(buf) + " ダンプデータの構造に問題があります.";
}

std::uint32_t GetLE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Needs at least the 32 header bytes; nothing is checked here, and Read tests the size first.
Header ReadHeader(ByteView file) {
  const std::uint8_t* p = file.data();
  Header h;
  h.Magic = {char(p[0]), char(p[1]), char(p[2])};
  h.Version = p[3];
  h.TimerNumerator = GetLE32(p + 0x04);
  h.TimerDenominator = GetLE32(p + 0x08);
  h.Compression = GetLE32(p + 0x0C);
  h.TagOffset = GetLE32(p + 0x10);
  h.DumpOffset = GetLE32(p + 0x14);
  h.LoopOffset = GetLE32(p + 0x18);
  h.DeviceCount = GetLE32(p + 0x1C);
  return h;
}

// A table entry cut off by the file's end is no refusal: complete turns false and the entry comes
// back empty.
DeviceEntry ReadDeviceEntry(ByteView file, std::uint32_t k, bool& complete) {
  const std::size_t at = kHeaderSize + std::size_t(k) * kDeviceEntrySize;
  complete = at + kDeviceEntrySize <= file.size();
  if (!complete) return {};
  const std::uint8_t* p = file.data() + at;
  return {GetLE32(p), GetLE32(p + 4), GetLE32(p + 8), GetLE32(p + 12)};
}

void WriteHeader(std::uint8_t* out, const Header& h) {
  out[0] = std::uint8_t(h.Magic[0]);
  out[1] = std::uint8_t(h.Magic[1]);
  out[2] = std::uint8_t(h.Magic[2]);
  out[3] = h.Version;
  PutLE32(out + 0x04, h.TimerNumerator);
  PutLE32(out + 0x08, h.TimerDenominator);
  PutLE32(out + 0x0C, h.Compression);
  PutLE32(out + 0x10, h.TagOffset);
  PutLE32(out + 0x14, h.DumpOffset);
  PutLE32(out + 0x18, h.LoopOffset);
  PutLE32(out + 0x1C, h.DeviceCount);
}

void WriteDeviceEntry(std::uint8_t* out, const DeviceEntry& e) {
  PutLE32(out, e.DeviceType);
  PutLE32(out + 4, e.DeviceClock);
  PutLE32(out + 8, e.DevicePan);
  PutLE32(out + 12, e.Reserved);
}

// Seven bits a byte, lowest group first, the top bit meaning more follow: E8 07 is 0x68 + (7 << 7)
// = 1000. False when the file ends inside the number.
bool ReadVarLen(ByteView file, std::size_t& pos, std::uint32_t& value) {
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos >= file.size()) return false;
    const std::uint8_t b = file[pos++];
    // Groups past bit 31 are consumed but dropped, since shifting a 32-bit value that far is
    // undefined.
    if (shift < 32) value |= std::uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
}

void WriteVarLen(Bytes& out, std::uint32_t value) {
  // The body runs before the test, so zero still writes its one byte.
  do {
    std::uint8_t b = value & 0x7F;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out.push_back(b);
  } while (value != 0);
}

namespace {

// Header checks; the version, or -1 with message set.
int CheckHeader(ByteView file, const Header& h, std::string& message) {
  // The magic goes first, so that a file of another kind is refused as such and not for a chance
  // value in a later field.
  if (h.Magic[0] != 'S' || h.Magic[1] != '9' || h.Magic[2] != '8') {
    message = kMsgNotS98;
    return -1;
  }
  if (h.Version < '0' || h.Version > '3') {
    message = kMsgBadVersion;
    return -1;
  }
  const int version = h.Version - '0';
  if (h.Compression != 0) {
    message = kMsgCompressed;
    return -1;
  }
  // Only version 3 has its count checked, as only there does Read size the device list by it.
  if (version == 3 && h.DeviceCount > kMaxDevices) {
    message = kMsgBadDeviceCount;
    return -1;
  }
  // An offset equal to the file size passes: the walk then ends at once, with no commands.
  if (h.DumpOffset > file.size()) {
    message = kMsgBadDumpOffset;
    return -1;
  }
  return version;
}

// Walks the commands from pos to the bound, marking the devices writes address in view
// and how the walk ended: view.StreamEnd is the offset of the byte that ended it (the end
// mark, or the file's end).
bool CheckCommands(ByteView file, std::size_t pos, std::size_t bound, View& view, std::string& message,
                   const Pump& pump) {
  const std::size_t size = file.size();
  DeviceMarks& addressed = view.Addressed;
  for (std::uint32_t n = 0;; ++n, ++view.Commands) {
    // Runs on the first pass and then every 4096 commands.
    if ((n & 0xFFF) == 0 && pump) pump();
    // Set before the command is read, so after a failure it names the command's first byte, which
    // Explain reports.
    view.StreamEnd = pos;
    if (pos >= size) {
      view.AtFileEnd = true;
      return true;
    }
    const std::uint8_t cmd = file[pos++];
    // The byte just before the bound ends the walk unread as a command: with bound 0x100, a
    // command byte at 0xFF stops it. Operands are held to the file's size, not to the bound.
    if (pos >= bound) return true;
    if (cmd < 0x80) {
      // Two command values belong to each device: 0x04 and 0x05 both mark device 2. Values below
      // 0x80 thus give devices 0 to 63.
      addressed[cmd >> 1] = true;
      if (size - pos < 2) {
        view.CutOff = view.AtFileEnd = true;
        message = StructureMessage(size);
        return false;
      }
      pos += 2;
    } else if (cmd == kCmdEnd) {
      view.EndMark = true;
      return true;
    } else if (cmd == kCmdWaitN) {
      std::uint32_t v;
      if (!ReadVarLen(file, pos, v)) {
        view.CutOff = view.AtFileEnd = true;
        message = StructureMessage(size);
        return false;
      }
    } else if (cmd != kCmdWait1) {
      // pos is already one past the unknown byte here; StreamEnd holds the byte's own offset.
      message = StructureMessage(pos);
      return false;
    }
  }
}

std::string Hex(std::size_t offset) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(offset));
  return buf;
}

}  // namespace

bool Read(ByteView file, View& view, std::string& message, const Pump& pump) {
  view = View{};
  view.FileSize = file.size();
  if (file.size() < kHeaderSize) {
    message = kMsgBadSize;
    return false;
  }
  // h refers into view, so view must not be reassigned below this line.
  const Header& h = view.Head = ReadHeader(file);
  view.Version = CheckHeader(file, h, message);
  if (view.Version < 0) return false;
  const bool v3 = view.Version == 3;
  view.CommandBegin = h.DumpOffset;
  view.CommandBound = !v3 ? SIZE_MAX : h.TagOffset != 0 ? h.TagOffset : file.size();
  // A tag offset that holds no "[S98]" and lies in the header or before the end mark would
  // cut the song there: the commands are read to their end instead, and the tag ignored.
  static constexpr std::uint8_t kTagMagic[] = {'[', 'S', '9', '8', ']'};
  const std::size_t tag = h.TagOffset;
  // The test against the file size comes before the subtraction, which would wrap for a tag past
  // the end.
  const bool tagThere = tag >= h.DumpOffset && tag < file.size() && file.size() - tag >= sizeof kTagMagic &&
                        std::equal(std::begin(kTagMagic), std::end(kTagMagic), file.begin() + long(tag));
  if (v3 && tag != 0 && tag < file.size() && !tagThere) {
    View probe;
    std::string ignored;
    // The probe walks the whole file into a View of its own. An end mark at 0x2FF with the tag at
    // 0x300 gives 0x300 > 0x300, false, and the tag stays the bound; a walk ending at 0x500 passes
    // it, and the tag is ignored. A failed probe also leaves the bound alone.
    if (CheckCommands(file, view.CommandBegin, file.size(), probe, ignored, pump) && probe.StreamEnd + 1 > tag) {
      view.CommandBound = file.size();
      view.IgnoredTagOffset = tag;
    }
  }
  // On failure view keeps the header, the version and how the walk ended, but its device list is
  // still empty.
  if (!CheckCommands(file, view.CommandBegin, view.CommandBound, view, message, pump)) return false;

  // A zero in either timer field leaves the View's default in place.
  if (h.TimerNumerator != 0) view.TimerNumerator = h.TimerNumerator;
  if (h.TimerDenominator != 0) view.TimerDenominator = h.TimerDenominator;
  if (v3) {
    view.TagOffset = view.IgnoredTagOffset != 0 ? 0 : h.TagOffset;
    // The count was limited by CheckHeader, so a damaged header cannot ask for a huge list here.
    view.Devices.resize(h.DeviceCount);
    for (std::uint32_t k = 0; k < h.DeviceCount; ++k) {
      Device& d = view.Devices[k];
      d.Entry = ReadDeviceEntry(file, k, d.Complete);
      d.Addressed = view.Addressed[k];
    }
  }
  return true;
}

// Takes the message and the View of the same failed Read; a refusal it does not know gives an
// empty string.
std::string Explain(const std::string& refusal, const View& view) {
  const std::string size = std::to_string(view.FileSize) + " bytes";
  if (refusal == kMsgBadSize)
    return "not an S98 file: " + size + ", shorter than the 32-byte S98 header; give an .s98 sound log";
  if (refusal == kMsgNotS98)
    return "not an S98 file: it does not start with \"S98\"; give an .s98 sound log (.vgm and .vgz files "
           "convert by their extension)";
  if (refusal == kMsgBadVersion)
    return "S98 version '" + std::string(1, char(view.Head.Version)) +
           "' is not supported: versions 0 to 3 are; the file may be damaged";
  if (refusal == kMsgCompressed) return "a compressed S98 file: not supported; save the log uncompressed";
  if (refusal == kMsgBadDeviceCount)
    return "the header lists " + std::to_string(view.Head.DeviceCount) +
           " devices, at most 64 are possible: the "
           "file is damaged";
  if (refusal == kMsgBadDumpOffset)
    return "truncated or damaged: the commands would start at offset " + Hex(view.Head.DumpOffset) +
           ", past the end of the file at " + Hex(view.FileSize) + "; convert a complete copy";
  // Must come before the "[ADDR:" test: a cut-off command carries that same text, and only CutOff
  // tells it from an unknown byte.
  if (view.CutOff)
    return "truncated at offset " + Hex(view.FileSize) + ": the file ends inside the command at " +
           Hex(view.StreamEnd) + "; convert a complete copy";
  if (refusal.find("[ADDR:") == 0)
    return "damaged: the byte at offset " + Hex(view.StreamEnd) + " is no S98 command; the file is corrupt";
  return {};
}

int Validate(ByteView file, std::string& message, DeviceMarks& deviceUsed, const Pump& pump) {
  View view;
  const bool ok = Read(file, view, message, pump);
  // Filled on failure too, with the devices marked before the walk stopped.
  deviceUsed = view.Addressed;
  return ok ? view.Version : -1;
}

}  // namespace s98
