#include "pellion/Pellion.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <zlib.h>

#include "pellion/S98Writer.hpp"
#include "s98/Files.hpp"
#include "s98/S98.hpp"

namespace {

constexpr std::size_t kVgmHeaderSize = 0x40;
constexpr std::uint8_t kVgmEnd = 0x66;          // end command; also fills cut-off operands
constexpr std::size_t kPadding = 8;             // 0x66 bytes appended after the loaded file
constexpr std::uint32_t kVgm150 = 0x150;        // first version whose 0x34 data offset counts
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;  // bits 31/30 are variant and dual-chip flags
constexpr std::uint32_t kSamplesPerSync = 441;  // 44100 Hz samples in one 10 ms sync
constexpr std::size_t kMaxImage = 0x7FFFFFFF - kPadding;  // the loaded size is a signed 32-bit count

// The chips converted, in device-entry order: VGM header clock offset and S98 device type.
struct TChip {
  std::size_t ClockOffset;
  std::uint32_t DeviceType;
};
static constexpr TChip kChips[] = {
    {0x0C, s98::kTypeSN76489}, {0x10, s98::kTypeYM2413}, {0x2C, s98::kTypeYM2612}, {0x30, s98::kTypeYM2151}};
enum Chip { kDcsg, kOpll, kOpn2, kOpm, kChipCount };

enum class Action : std::uint8_t {
  Unknown,    // refuses the file
  Drop,       // operands read past: other chips, PCM streams, seeks of other chips
  DcsgReg1,   // 0x4F: SN76489 stereo byte, logged as register 1
  DcsgReg0,   // 0x50: SN76489 data byte
  Opll,       // 0x51
  Opn2Port0,  // 0x52
  Opn2Port1,  // 0x53
  Opm,        // 0x54
  WaitN,      // 0x61 nnnn
  Wait735,    // 0x62: one 60 Hz frame
  Wait882,    // 0x63: one 50 Hz frame
  End,        // 0x66: does not end the walk
  DataBlock,  // 0x67 66 tt ssssssss data
  WaitShort,  // 0x7n: n + 1 samples
  PcmWait,    // 0x8n: one PCM bank byte to the YM2612 DAC, then n samples
  PcmSeek,    // 0xE0 oooooooo
};

struct TCommand {
  Action What = Action::Unknown;
  std::uint8_t Operands = 0;
};

constexpr std::array<TCommand, 256> MakeCommandTable() {
  std::array<TCommand, 256> t{};
  const auto range = [&t](int from, int to, Action a, std::uint8_t n) {
    for (int c = from; c <= to; ++c) t[std::size_t(c)] = {a, n};
  };
  range(0x30, 0x4E, Action::Drop, 1);  // second SN76489 and other one-byte writes
  t[0x4F] = {Action::DcsgReg1, 1};
  t[0x50] = {Action::DcsgReg0, 1};
  t[0x51] = {Action::Opll, 2};
  t[0x52] = {Action::Opn2Port0, 2};
  t[0x53] = {Action::Opn2Port1, 2};
  t[0x54] = {Action::Opm, 2};
  range(0x55, 0x5F, Action::Drop, 2);  // YM2203, YM2608, YM2610, YM3812 ...
  t[0x61] = {Action::WaitN, 2};
  t[0x62] = {Action::Wait735, 0};
  t[0x63] = {Action::Wait882, 0};
  t[0x66] = {Action::End, 0};
  t[0x67] = {Action::DataBlock, 6};
  t[0x68] = {Action::Drop, 11};        // PCM RAM write
  range(0x70, 0x7F, Action::WaitShort, 0);
  range(0x80, 0x8F, Action::PcmWait, 0);
  // DAC stream control: setup, data, frequency, start, stop, fast start.
  t[0x90] = {Action::Drop, 4};
  t[0x91] = {Action::Drop, 4};
  t[0x92] = {Action::Drop, 5};
  t[0x93] = {Action::Drop, 10};
  t[0x94] = {Action::Drop, 1};
  t[0x95] = {Action::Drop, 4};
  range(0xA0, 0xBF, Action::Drop, 2);  // second chips, AY8910 and other two-byte writes
  range(0xC0, 0xDF, Action::Drop, 3);  // Sega PCM, RF5C68 and other three-byte writes
  t[0xE0] = {Action::PcmSeek, 4};
  range(0xE1, 0xFF, Action::Drop, 4);
  return t;
}

// What each VGM command byte does and how many operand bytes follow it.
static constexpr std::array<TCommand, 256> kCommands = MakeCommandTable();

std::uint32_t Le32(const std::uint8_t* p) { return s98::GetLE32(p); }

std::string Hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// gzip members start with 1F 8B.
bool IsGzip(const s98::Bytes& data) { return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

// Inflates a whole .vgz image (one or more gzip members) in memory.
s98::Bytes Inflate(const s98::Bytes& packed, const std::string& fileName) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw s98::ConvertError(fileName + ": cannot start the gzip decoder");
  struct TEnd {
    z_stream* Z;
    ~TEnd() { inflateEnd(Z); }
  } end{&zs};

  s98::Bytes out;
  std::size_t inPos = 0;
  std::array<std::uint8_t, 1 << 16> chunk;
  for (;;) {
    const std::size_t inLeft = std::min<std::size_t>(packed.size() - inPos, std::numeric_limits<uInt>::max());
    zs.next_in = const_cast<Bytef*>(packed.data() + inPos);
    zs.avail_in = uInt(inLeft);
    zs.next_out = chunk.data();
    zs.avail_out = uInt(chunk.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    inPos += inLeft - zs.avail_in;
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
    if (out.size() > kMaxImage) throw s98::ConvertError(fileName + ": gzip data inflates beyond 2 GiB");
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the first one is ignored, as gzip does.
      const s98::Bytes rest(packed.begin() + long(inPos), packed.begin() + long(std::min(inPos + 2, packed.size())));
      if (!IsGzip(rest)) return out;
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && inPos == packed.size())
      throw s98::ConvertError(fileName + ": gzip data cut off at byte offset " + Hex(inPos));
    throw s98::ConvertError(fileName + ": corrupt gzip data near byte offset " + Hex(inPos) + ": " +
                            (zs.msg ? zs.msg : "inflate error " + std::to_string(rc)));
  }
}

// The data-block bank with its own read/write position. Its bytes would only feed the
// YM2612 DAC, which S98 output drops, so the bank keeps its size and position alone:
// no seek, however far, costs memory.
struct TPcmBank {
  std::uint64_t Size = 0;
  std::uint64_t Position = 0;

  void Write(std::uint64_t n) {
    Position += n;
    Size = std::max(Size, Position);
  }
  // One byte to the DAC: the position moves while there is a byte to read.
  void ReadByte() {
    if (Position < Size) ++Position;
  }
};

// One walk over the command data of one file.
class TVgmWalk {
 public:
  TVgmWalk(const std::string& fileName, s98::Bytes image) : FileName(fileName), Image(std::move(image)) {}

  // Fills the writer's header and events; returns the message text.
  std::string Run(TS98Writer& writer);

 private:
  const std::string& FileName;
  s98::Bytes Image;
  std::size_t Loaded = 0;
  std::size_t Pos = 0;
  TPcmBank PcmBank;
  std::uint64_t SampleCount = 0;
  std::array<int, kChipCount> Device{-1, -1, -1, -1};
  TS98Writer* Writer = nullptr;

  std::uint8_t Byte() {
    const std::uint8_t b = Pos < Image.size() ? Image[Pos] : kVgmEnd;
    ++Pos;
    return b;
  }
  std::uint32_t Word32() {
    std::uint32_t v = Byte();
    v |= std::uint32_t(Byte()) << 8;
    v |= std::uint32_t(Byte()) << 16;
    v |= std::uint32_t(Byte()) << 24;
    return v;
  }
  void Write(Chip chip, int port, std::uint8_t reg, std::uint8_t value) {
    // No device entry for a chip with clock 0: its command byte would name no device.
    if (Device[chip] < 0) return;
    TS98Event e;
    e.Time = std::uint32_t(SampleCount / kSamplesPerSync);
    e.Command = std::uint8_t(Device[chip] * 2 + port);
    e.Register = reg;
    e.Value = value;
    Writer->AddEvent(e);
  }
  void SetHeader(const std::uint8_t* vgm);
  void BlankGd3(const std::uint8_t* vgm);
  void DataBlock(std::size_t at);
};

void TVgmWalk::SetHeader(const std::uint8_t* vgm) {
  s98::Header h;
  h.Magic = {'S', '9', '8'};
  h.Version = '3';
  h.TimerNumerator = 10;
  h.TimerDenominator = 1000;
  h.Compression = 0;
  h.TagOffset = 0;
  h.DumpOffset = std::uint32_t(TS98Writer::kHeaderImageSize);
  h.LoopOffset = 0;
  h.DeviceCount = 0;
  for (int c = 0; c < kChipCount; ++c) {
    const std::uint32_t clock = Le32(vgm + kChips[c].ClockOffset) & kClockMask;
    if (clock == 0) continue;
    s98::DeviceEntry e;
    e.DeviceType = kChips[c].DeviceType;
    e.DeviceClock = clock;
    Device[c] = int(h.DeviceCount);
    s98::WriteDeviceEntry(Writer->Header.data() + s98::kHeaderSize + h.DeviceCount * s98::kDeviceEntrySize, e);
    ++h.DeviceCount;
  }
  s98::WriteHeader(Writer->Header.data(), h);
}

void TVgmWalk::BlankGd3(const std::uint8_t* vgm) {
  // The tag runs from its offset to the end-of-file offset; 0x66 there reads as "end", doing nothing.
  const std::int64_t gd3 = Le32(vgm + 0x14);
  if (gd3 == 0) return;
  std::int64_t eof = Le32(vgm + 0x04);
  if (eof + 4 > std::int64_t(Loaded)) eof = std::int64_t(Loaded) - 4;
  const std::int64_t from = gd3 + 0x14;
  const std::int64_t n = (eof + 4) - from;
  if (n > 0) std::fill_n(Image.begin() + from, n, kVgmEnd);
}

void TVgmWalk::DataBlock(std::size_t at) {
  Byte();  // 0x66 in every VGM file
  Byte();  // block type: every type goes to the same bank
  const std::uint32_t size = Word32();
  if (Pos > Image.size() || size > Image.size() - Pos)
    throw s98::ConvertError(FileName + ": data block at byte offset " + Hex(at) + " (" + std::to_string(size) +
                            " bytes) runs past the end of the file");
  PcmBank.Write(size);
  Pos += size;
}

std::string TVgmWalk::Run(TS98Writer& writer) {
  Writer = &writer;
  std::string message;

  Loaded = Image.size();
  std::array<std::uint8_t, kVgmHeaderSize> vgm{};
  std::copy_n(Image.begin(), std::min(Loaded, kVgmHeaderSize), vgm.begin());
  if (std::memcmp(vgm.data(), "Vgm ", 4) != 0) message = pellion::kMsgNotVgm;

  SetHeader(vgm.data());
  BlankGd3(vgm.data());
  Image.insert(Image.end(), kPadding, kVgmEnd);

  // Files from 1.50 on may carry a longer header: the data offset at 0x34 says where commands start.
  const std::uint32_t version = Le32(vgm.data() + 0x08);
  const std::uint32_t dataOffset = Le32(vgm.data() + 0x34);
  const std::uint64_t start = version >= kVgm150 && dataOffset != 0 ? 0x34 + std::uint64_t(dataOffset) : kVgmHeaderSize;
  if (start > Loaded) return message;

  // The walk runs to the end of the file, the first padding byte included.
  Pos = std::size_t(start);
  while (Pos <= Loaded) {
    const std::size_t at = Pos;
    const std::uint8_t cmd = Byte();
    const TCommand c = kCommands[cmd];
    switch (c.What) {
      case Action::Unknown:
        return pellion::kMsgUnknownEvent;
      case Action::Drop:
        Pos += c.Operands;
        break;
      case Action::DcsgReg1:
        Write(kDcsg, 0, 1, Byte());
        break;
      case Action::DcsgReg0:
        Write(kDcsg, 0, 0, Byte());
        break;
      case Action::Opll:
      case Action::Opn2Port0:
      case Action::Opn2Port1:
      case Action::Opm: {
        const std::uint8_t reg = Byte();
        const std::uint8_t value = Byte();
        if (c.What == Action::Opll) Write(kOpll, 0, reg, value);
        else if (c.What == Action::Opn2Port0) Write(kOpn2, 0, reg, value);
        else if (c.What == Action::Opn2Port1) Write(kOpn2, 1, reg, value);
        else Write(kOpm, 0, reg, value);
        break;
      }
      case Action::WaitN: {
        std::uint32_t n = Byte();
        n |= std::uint32_t(Byte()) << 8;
        SampleCount += n;
        break;
      }
      case Action::Wait735:
        SampleCount += 735;
        break;
      case Action::Wait882:
        SampleCount += 882;
        break;
      case Action::End:
        break;
      case Action::DataBlock:
        DataBlock(at);
        break;
      case Action::WaitShort:
        SampleCount += (cmd & 0x0F) + 1;
        break;
      case Action::PcmWait:
        PcmBank.ReadByte();
        SampleCount += cmd & 0x0F;
        break;
      case Action::PcmSeek:
        PcmBank.Position = Word32();
        break;
    }
  }
  return message;
}

}  // namespace

std::string TPellion::Convert(const std::string& fileName) {
  Written.clear();
  s98::Bytes out;
  const std::string message = ConvertImage(s98::LoadFile(fileName), fileName, out);
  if (out.empty()) return message;

  const std::string s98Name = s98::ChangeFileExt(fileName, ".s98");
  const std::string path =
      OutputDir.empty() ? s98Name : (std::filesystem::path(OutputDir) / s98::ExtractFileName(s98Name)).string();
  s98::SaveFileAtomic(path, out);
  Written = path;
  return message;
}

std::string TPellion::ConvertImage(s98::Bytes image, const std::string& fileName, s98::Bytes& s98) {
  s98.clear();
  if (IsGzip(image)) image = Inflate(image, fileName);
  if (image.size() > kMaxImage) throw s98::ConvertError(fileName + ": file too large");

  TS98Writer writer;
  TVgmWalk walk(fileName, std::move(image));
  const std::string message = walk.Run(writer);
  if (message != pellion::kMsgUnknownEvent) s98 = writer.Build();
  return message;
}
