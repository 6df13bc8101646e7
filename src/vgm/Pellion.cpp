#include "vgm/Pellion.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <zlib.h>

#include "vgm/S98Writer.hpp"
#include "base/Files.hpp"
#include "s98/S98.hpp"
#include "s98/S98Tag.hpp"

namespace pellion {

namespace {

constexpr std::size_t kVgmHeaderSize = 0x40;       // the fields every version has
constexpr std::size_t kVgmFullHeaderSize = 0x100;  // as far as the 1.71 header reaches
constexpr std::uint8_t kVgmEnd = 0x66;             // end command; also fills cut-off operands
constexpr std::size_t kPadding = 8;                // 0x66 bytes appended after the loaded file
constexpr std::uint32_t kVgm150 = 0x150;           // first version whose 0x34 data offset counts
constexpr std::uint32_t kVgm160 = 0x160;           // first version whose 0x40-0x4E take two operands
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;   // bits 31/30 are variant and dual-chip flags
constexpr std::uint32_t kSamplesPerSync = 441;     // 44100 Hz samples in one 10 ms sync
constexpr std::uint32_t kSampleRate = 44100;       // a VGM sample; the sync of FineSync

// The chips that may get a device entry, in device-entry order: VGM header clock offset
// and S98 device type. The first four are always converted, the others only with AllChips.
struct TChip {
  std::size_t ClockOffset;
  std::uint32_t DeviceType;
  const char* Name;
};
// One chip a line past the first ten.
// clang-format off
static constexpr TChip kChips[] = {
    {0x0C, s98::kTypeSN76489, "SN76489"},   {0x10, s98::kTypeYM2413, "YM2413"},     {0x2C, s98::kTypeYM2612, "YM2612"},
    {0x30, s98::kTypeYM2151, "YM2151"},     {0x44, s98::kTypeYM2203, "YM2203"},     {0x48, s98::kTypeYM2608, "YM2608"},
    {0x50, s98::kTypeYM3812, "YM3812"},     {0x54, s98::kTypeYM3526, "YM3526"},     {0x5C, s98::kTypeYMF262, "YMF262"},
    {0x74, s98::kTypeAY38910, "AY-3-8910"}, {0x4C, s98::kTypeImageYM2610, "YM2610"},
    {0xA4, s98::kTypeImageHuC6280, "HuC6280"},
    {0x9C, s98::kTypeImageK051649, "K051649"},
    {0x80, s98::kTypeImageGameBoy, "Game Boy DMG"},
    {0x84, s98::kTypeImageNesApu, "NES APU"}};
// kOpnb and those after it only in the images of orvelant-cli's VGM route (TPellion::ImageChips).
enum Chip : std::uint8_t { kDcsg, kOpll, kOpn2, kOpm, kOpn, kOpna, kOpl2, kOpl, kOpl3, kPsg, kOpnb, kPce, kScc, kDmg,
                           kNes, kChipCount };
// clang-format on
constexpr bool ImageOnly(int c) { return c >= kOpnb; }
constexpr int kBaseChips = 4;  // SN76489, YM2413, YM2612, YM2151
constexpr std::size_t kAyTypeOffset = 0x78;
constexpr std::size_t kAyFlagsOffset = 0x79;
constexpr std::uint8_t kYm2149Divider = 0x10;    // AY8910 flags bit 4: YM2149 pin 26 low
constexpr std::uint32_t kVgm151 = 0x151;         // first version with the clocks past 0x40
constexpr std::uint32_t kDualChip = 0x40000000;  // clock bit 30: a second chip of the kind
constexpr std::uint32_t kVariant = 0x80000000;   // clock bit 31: the YM2610B at 0x4C, the K052539 at 0x9C

enum class Action : std::uint8_t {
  Unknown,    // refuses the file
  Drop,       // operands read past: other chips, PCM streams, seeks of other chips
  Write,      // aa dd: register aa of a chip's port
  WriteData,  // dd: a fixed register of a chip (SN76489 data and stereo bytes)
  WritePsg,   // 0xA0 aa dd: AY8910, bit 7 of aa picks the second chip
  WriteScc,   // 0xD2 pp aa dd: K051649 port pp (bit 7 the second chip), register aa
  WriteHigh,  // aa dd: register aa & 0x7F of the command's chip, bit 7 of aa the second one
              // (0xB3 Game Boy 0xFF10 + aa, 0xB4 NES APU 0x4000 + aa, 0xB9 HuC6280 0x800 + aa)
  WaitN,      // 0x61 nnnn
  Wait735,    // 0x62: one 60 Hz frame
  Wait882,    // 0x63: one 50 Hz frame
  End,        // 0x66: ends the commands
  DataBlock,  // 0x67 66 tt ssssssss data
  WaitShort,  // 0x7n: n + 1 samples
  PcmWait,    // 0x8n: one PCM bank byte to the YM2612 DAC, then n samples
  PcmSeek,    // 0xE0 oooooooo
};

struct TCommand {
  Action What = Action::Unknown;
  std::uint8_t Operands = 0;
  Chip Target = kDcsg;  // the writes: chip, which of a dual pair, port, fixed register
  bool Second = false;
  std::uint8_t Port = 0;
  std::uint8_t Register = 0;
};

constexpr TCommand ChipWrite(Chip chip, std::uint8_t port, bool second = false) {
  return {Action::Write, 2, chip, second, port, 0};
}
constexpr TCommand ChipData(Chip chip, std::uint8_t reg, bool second = false) {
  return {Action::WriteData, 1, chip, second, 0, reg};
}

constexpr std::array<TCommand, 256> MakeCommandTable(bool allChips, bool vgm160, bool image = false) {
  std::array<TCommand, 256> t{};
  const auto range = [&t](int from, int to, Action a, std::uint8_t n) {
    for (int c = from; c <= to; ++c) t[std::size_t(c)] = {a, n};
  };
  range(0x30, 0x3F, Action::Drop, 1);  // second SN76489 and other one-byte writes
  // From VGM 1.60 on 0x40-0x4E carry two operand bytes (K007232, Mikey ...), one before.
  range(0x40, 0x4E, Action::Drop, vgm160 ? 2 : 1);
  t[0x4F] = ChipData(kDcsg, 1);  // Game Gear stereo byte, logged as register 1
  t[0x50] = ChipData(kDcsg, 0);
  t[0x51] = ChipWrite(kOpll, 0);
  t[0x52] = ChipWrite(kOpn2, 0);
  t[0x53] = ChipWrite(kOpn2, 1);
  t[0x54] = ChipWrite(kOpm, 0);
  range(0x55, 0x5F, Action::Drop, 2);  // YM2203, YM2608, YM2610, YM3812 ...
  t[0x61] = {Action::WaitN, 2};
  t[0x62] = {Action::Wait735, 0};
  t[0x63] = {Action::Wait882, 0};
  t[0x66] = {Action::End, 0};
  t[0x67] = {Action::DataBlock, 6};
  t[0x68] = {Action::Drop, 11};  // PCM RAM write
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
  if (!allChips) return t;

  t[0x30] = ChipData(kDcsg, 0, true);  // second SN76489: 0x50 - 0x20, stereo 0x4F - 0x10
  t[0x3F] = ChipData(kDcsg, 1, true);
  t[0x55] = ChipWrite(kOpn, 0);  // SSG registers 0x00-0x0F ride on the same port
  t[0x56] = ChipWrite(kOpna, 0);
  t[0x57] = ChipWrite(kOpna, 1);
  t[0x5A] = ChipWrite(kOpl2, 0);
  t[0x5B] = ChipWrite(kOpl, 0);
  t[0x5E] = ChipWrite(kOpl3, 0);
  t[0x5F] = ChipWrite(kOpl3, 1);
  t[0xA0] = {Action::WritePsg, 2};
  if (image) {
    t[0x58] = ChipWrite(kOpnb, 0);  // YM2610 port 0: SSG, ADPCM-B, FM channels 1-3
    t[0x59] = ChipWrite(kOpnb, 1);  // port 1: ADPCM-A, FM channels 4-6
    t[0xB9] = {Action::WriteHigh, 2, kPce};
    t[0xD2] = {Action::WriteScc, 3, kScc};
    // Game Boy (register 0xFF10 + aa) and NES APU (0x4000 + aa).
    t[0xB3] = {Action::WriteHigh, 2, kDmg};
    t[0xB4] = {Action::WriteHigh, 2, kNes};
  }
  // Second YM2413 to YMF262: the first chip's command + 0x50.
  for (int c = 0x51; c <= 0x5F; ++c)
    if (t[std::size_t(c)].What == Action::Write) {
      t[std::size_t(c + 0x50)] = t[std::size_t(c)];
      t[std::size_t(c + 0x50)].Second = true;
    }
  return t;
}

// What each VGM command byte does and how many operand bytes follow it: [AllChips, or 2
// for the route's images][version 1.60 on].
static constexpr std::array<TCommand, 256> kCommands[3][2] = {
    {MakeCommandTable(false, false), MakeCommandTable(false, true)},
    {MakeCommandTable(true, false), MakeCommandTable(true, true)},
    {MakeCommandTable(true, false, true), MakeCommandTable(true, true, true)}};

// Chips S98 has no device type for, by the VGM commands that write them (the second
// chip's command counted with the first): their writes are counted and named, not kept.
struct TUncarried {
  const char* Name;
  bool Sampled;  // plays samples: its part has no notes to give
  std::initializer_list<std::uint8_t> Commands;
};
const TUncarried kUncarried[] = {
    {"YM2610", false, {0x58, 0x59, 0xA8, 0xA9}},
    {"Y8950", false, {0x5C, 0xAC}},
    {"YMZ280B", true, {0x5D, 0xAD}},
    {"RF5C68", true, {0xB0, 0xC1}},
    {"RF5C164", true, {0xB1, 0xC2}},
    {"PWM", true, {0xB2}},
    {"Game Boy DMG", false, {0xB3}},
    {"NES APU", false, {0xB4}},
    {"MultiPCM", true, {0xB5, 0xC3}},
    {"uPD7759", true, {0xB6}},
    {"OKIM6258", true, {0xB7}},
    {"OKIM6295", true, {0xB8}},
    {"HuC6280", false, {0xB9}},
    {"K053260", true, {0xBA}},
    {"Pokey", false, {0xBB}},
    {"WonderSwan", false, {0xBC, 0xC6}},
    {"SAA1099", false, {0xBD}},
    {"ES5506", true, {0xBE, 0xD6}},
    {"GA20", true, {0xBF}},
    {"SegaPCM", true, {0xC0}},
    {"QSound", true, {0xC4}},
    {"SCSP", true, {0xC5}},
    {"VSU", false, {0xC7}},
    {"X1-010", true, {0xC8}},
    {"YMF278B", false, {0xD0}},
    {"YMF271", false, {0xD1}},
    {"K051649", false, {0xD2}},
    {"K054539", true, {0xD3}},
    {"C140", true, {0xD4}},
    {"ES5503", true, {0xD5}},
    {"C352", true, {0xE1}},
};
constexpr std::uint8_t kCarried = 0xFF;

// The row of kUncarried each command byte writes, or kCarried.
std::array<std::uint8_t, 256> MakeUncarriedIndex() {
  std::array<std::uint8_t, 256> t;
  t.fill(kCarried);
  for (std::size_t k = 0; k < std::size(kUncarried); ++k)
    for (const std::uint8_t c : kUncarried[k].Commands) t[c] = std::uint8_t(k);
  return t;
}
const std::array<std::uint8_t, 256> kUncarriedOf = MakeUncarriedIndex();

// 12803 as "12,803".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k != 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

std::uint32_t Le32(const std::uint8_t* p) { return s98::GetLE32(p); }

// The S98 port and register of a K051649 write (VGM port pp, register aa), in the chip's
// own memory map from 0x9800: port 0 waves 0x00-0x7F, port 1 periods 0x80-0x89, port 2
// volumes 0x8A-0x8E, port 3 the key mask 0x8F; the K052539's fifth wave (VGM port 4)
// goes to S98 port 1, 0x00-0x1F. The test register (port 5) and registers past a port's
// end are left out.
std::optional<std::pair<int, std::uint8_t>> SccRegister(std::uint8_t port, std::uint8_t reg) {
  switch (port) {
    case 0:
      return reg < 0x80 ? std::optional(std::pair{0, reg}) : std::nullopt;
    case 1:
      return reg < 10 ? std::optional(std::pair{0, std::uint8_t(0x80 + reg)}) : std::nullopt;
    case 2:
      return reg < 5 ? std::optional(std::pair{0, std::uint8_t(0x8A + reg)}) : std::nullopt;
    case 3:
      return std::pair{0, std::uint8_t(0x8F)};
    case 4:
      return reg < 0x20 ? std::optional(std::pair{1, reg}) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::string Hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// gzip members start with 1F 8B.
bool IsGzip(s98::ByteView data) { return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

// Where the VGM data of an image ends by its own header: the end-of-file offset + 4, when
// that lies after the first command; 0 when the header does not say (or is not there yet).
std::uint64_t DeclaredEnd(const std::uint8_t* vgm, std::size_t have) {
  if (have < kVgmHeaderSize || std::memcmp(vgm, "Vgm ", 4) != 0) return 0;
  const std::uint32_t version = Le32(vgm + 0x08);
  const std::uint32_t dataOffset = Le32(vgm + 0x34);
  const std::uint64_t start = version >= kVgm150 && dataOffset != 0 ? 0x34 + std::uint64_t(dataOffset) : kVgmHeaderSize;
  const std::uint64_t end = std::uint64_t(Le32(vgm + 0x04)) + 4;
  return end > start ? end : 0;
}

// Inflates a whole .vgz image (one or more gzip members) in memory. Bytes past the end
// the VGM header declares are checked but not kept, as far as kMaxInflated bytes in all;
// keeping more than kMaxInflated bytes is an error.
s98::Bytes Inflate(s98::ByteView packed, const std::string& fileName) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw base::ConvertError(fileName + ": cannot start the gzip decoder");
  struct TEnd {
    z_stream* Z;
    ~TEnd() { inflateEnd(Z); }
  } end{&zs};

  s98::Bytes out;
  std::uint64_t limit = 0;     // the declared end, once the header is in
  std::uint64_t produced = 0;  // bytes inflated, kept or not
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
    const std::size_t n = chunk.size() - zs.avail_out;
    produced += n;
    // Once the declared end is known the output never grows past it.
    const std::size_t keep = limit == 0 ? n : std::size_t(std::min<std::uint64_t>(n, limit - out.size()));
    if (out.size() + keep > TPellion::kMaxInflated)
      throw base::ConvertError(fileName + ": gzip data inflates beyond " +
                               std::to_string(TPellion::kMaxInflated >> 20) + " MiB");
    out.insert(out.end(), chunk.data(), chunk.data() + keep);
    if (limit == 0) {
      limit = DeclaredEnd(out.data(), out.size());
      if (limit != 0 && out.size() > limit) out.resize(std::size_t(limit));
      if (limit != 0 && limit <= TPellion::kMaxInflated) base::ReserveLarge(out, std::size_t(limit));
    }
    if (limit != 0 && out.size() == limit && produced > TPellion::kMaxInflated) return out;  // the rest is not VGM data
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the first one is ignored, as gzip does.
      const s98::Bytes rest(packed.begin() + long(inPos), packed.begin() + long(std::min(inPos + 2, packed.size())));
      if (!IsGzip(rest)) return out;
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && inPos == packed.size())
      throw base::ConvertError(fileName + ": gzip data cut off at byte offset " + Hex(inPos));
    throw base::ConvertError(fileName + ": corrupt gzip data near byte offset " + Hex(inPos) + ": " +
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

// GD3 strings in file order, and the S98 tag key each one feeds (Japanese names fill
// in where the English one is empty).
static constexpr const char* kGd3Keys[] = {"title",  "title",  "game", "game",  "system", "system",
                                           "artist", "artist", "year", "s98by", "comment"};
constexpr std::size_t kGd3Strings = std::size(kGd3Keys);
constexpr std::size_t kGd3HeaderSize = 12;  // "Gd3 ", version, text length

// Decodes UTF-16LE from p up to a 0x0000 unit or end; pairs of surrogates make one code
// point, a lone surrogate becomes U+FFFD. Returns the position after the terminator.
std::size_t Utf16ToUtf8(s98::ByteView d, std::size_t p, std::size_t end, std::string& out) {
  const auto unit = [&](std::size_t at) { return char16_t(d[at] | d[at + 1] << 8); };
  while (p + 2 <= end) {
    const char16_t u = unit(p);
    p += 2;
    if (u == 0) break;
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF && p + 2 <= end && unit(p) >= 0xDC00 && unit(p) <= 0xDFFF) {
      cp = 0x10000 + (char32_t(u - 0xD800) << 10) + (unit(p) - 0xDC00);
      p += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cp = 0xFFFD;
    }
    s98::AppendUtf8(out, cp);
  }
  return p;
}

// The names of a GD3 tag at absolute offset at, as S98 tag fields; false when there is none.
bool ReadGd3(s98::ByteView image, std::uint64_t at, s98::TagFields& fields) {
  if (at + kGd3HeaderSize > image.size() || std::memcmp(image.data() + at, "Gd3 ", 4) != 0) return false;
  const std::uint64_t length = s98::GetLE32(image.data() + at + 8);
  const std::size_t end = std::size_t(std::min<std::uint64_t>(at + kGd3HeaderSize + length, image.size()));
  std::size_t p = std::size_t(at + kGd3HeaderSize);
  fields.clear();
  for (std::size_t i = 0; i < kGd3Strings; ++i) {
    std::string text;
    p = Utf16ToUtf8(image, p, end, text);
    if (i > 0 && fields.back().first == kGd3Keys[i]) {
      if (fields.back().second.empty()) fields.back().second = text;
    } else {
      fields.emplace_back(kGd3Keys[i], text);
    }
  }
  return true;
}

// Drums: the YM2612 PCM data (data blocks of type 0x00) and the DAC streams that play it.
constexpr std::uint8_t kYm2612PcmBlock = 0x00;
constexpr std::uint8_t kStreamChipYm2612 = 0x02;  // stream chip type; bit 7 the second chip
constexpr std::uint8_t kDacRegister = 0x2A;
constexpr std::uint8_t kDacEnableRegister = 0x2B;
constexpr std::size_t kStreamHeadBytes = 128;    // bytes of a stream start carried into the S98
constexpr std::uint32_t kNoOffset = 0xFFFFFFFF;  // 0x93: keep the stream's position
constexpr int kDacSilence = 8;                   // bytes this close to 128 are the silence before a sample's sound

struct TDacData {
  s98::Bytes Bank;
  std::vector<std::size_t> Blocks;  // where each data block starts in Bank
  std::size_t Position = 0;         // 0x8n reads here; 0xE0 moves it
  bool Jumped = false;              // 0xE0 moved it elsewhere: the next byte starts a sample
  bool Enabled = false;             // the song's last 0x2B bit 7
  // As a reader of the S98 sees the DAC: on (0x2B bit 7), switched on since its last
  // byte (that byte starts a new sample), and the sync in which a stream start wrote all
  // its head bytes after switching it off and on (-1: none). Within that sync a reader's
  // sample has its head: another start there adds nothing a reader keeps.
  bool On = false, Restart = false;
  std::int64_t HeadSync = -1;
  struct TStream {
    bool Dac = false;  // writes the first YM2612's register 0x2A
    std::uint8_t Bank = 0xFF;
    std::uint8_t Step = 1, StepBase = 0;
  };
  std::array<TStream, 256> Streams{};
  // Silent stretches already passed, per step and position modulo the step: from a
  // stream start's first byte to the first byte that sounds (or the bank's end then), so
  // that no start scans the same silence twice.
  std::map<std::pair<std::size_t, std::size_t>, std::map<std::size_t, std::size_t>> Silences;

  // The first position from p on, in steps of step, whose byte sounds, or the first at or
  // past the bank's end.
  std::size_t FirstSound(std::size_t p, std::size_t step) {
    auto& known = Silences[{step, p % step}];
    std::size_t start = p, q = p;
    // A stretch that holds p: it goes on from its end (the bank may have grown since).
    if (auto it = known.upper_bound(p); it != known.begin() && (--it)->second >= p) {
      start = it->first;
      q = it->second;
      known.erase(it);
    }
    for (;;) {
      if (const auto it = known.find(q); it != known.end()) {
        q = it->second;
        known.erase(it);
        continue;
      }
      if (q >= Bank.size() || std::abs(int(Bank[q]) - 128) > kDacSilence) break;
      q += step;
    }
    known.emplace(start, q);
    return q;
  }
};

// One walk over the command data of one file.
class TVgmWalk {
 public:
  TVgmWalk(const std::string& fileName, base::FileImage image, const Options& opt, const s98::Pump& pump,
           bool imageChips)
      : FileName(fileName),
        Image(std::move(image)),
        AllChips(opt.AllChips),
        Tags(opt.Tags),
        Loop(opt.Loop),
        Drums(opt.Drums),
        ImageChips(imageChips && opt.AllChips),
        Pump(pump),
        SamplesPerSync(opt.FineSync ? 1 : kSamplesPerSync) {}

  // Fills the writer's header and events; returns the message text. A mapped file cut
  // short under the walk is an error of its own, whatever the zeros it read led to.
  std::string Run(TS98Writer& writer) {
    try {
      std::string message = Walk(writer);
      Image.CheckWhole(FileName);
      return message;
    } catch (const TS98Writer::TooLarge&) {
      Image.CheckWhole(FileName);
      throw base::ConvertError(FileName + ": the S98 file would pass " + std::to_string(writer.MaxSize) +
                               " bytes, the most its 32-bit offsets reach; no file was written");
    } catch (const base::ConvertError&) {
      Image.CheckWhole(FileName);
      throw;
    }
  }
  // The image as the walk left it (its tag blanked, cut at its declared end): walked again,
  // it gives what the original gives, but for the tag, which the first walk has read.
  base::FileImage TakeImage() && { return std::move(Image); }
  // The chips written to, by name in device order ("YM2608, AY-3-8910").
  std::string WrittenChips() const;
  // Bytes between the end of the file and the end its header declares.
  std::uint64_t Missing = 0;
  // With Loop: the loop position of a header whose loop offset points outside the commands.
  std::optional<std::int64_t> LoopOutside;
  // With Loop: a loop position inside the GD3 tag, which the walk passes as blank.
  std::optional<std::uint64_t> LoopInTag;
  // Where the command starts that the end of the file cuts off.
  std::optional<std::size_t> CutCommand;
  // Writes to each chip of kUncarried, by row.
  std::array<std::uint64_t, std::size(kUncarried)> Uncarried{};

 private:
  std::string Walk(TS98Writer& writer);
  const std::string& FileName;
  base::FileImage Image;
  const bool AllChips, Tags, Loop, Drums, ImageChips;
  const s98::Pump& Pump;
  const std::uint32_t SamplesPerSync;                   // VGM samples in one S98 sync
  const std::array<TCommand, 256>* Commands = nullptr;  // chosen by the header's version
  TDacData Dac;
  std::size_t Loaded = 0;
  std::size_t Pos = 0;
  TPcmBank PcmBank;
  std::uint64_t SampleCount = 0;
  int Device[2][kChipCount];             // S98 device number of each chip, first and second; -1: none
  std::vector<std::string> DeviceNames;  // by S98 device number
  std::uint32_t Written = 0;             // bit n: device n was written to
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
  void Write(Chip chip, bool second, int port, std::uint8_t reg, std::uint8_t value) {
    // No device entry for a chip with clock 0: its command byte would name no device.
    const int device = Device[second][chip];
    if (device < 0) return;
    Written |= std::uint32_t(1) << device;
    if (Drums && chip == kOpn2 && !second && port == 0) {
      if (reg == kDacEnableRegister) {
        Dac.Restart |= (value & 0x80) != 0 && !Dac.On;
        Dac.On = (value & 0x80) != 0;
      } else if (reg == kDacRegister && Dac.On) {
        Dac.Restart = false;
      }
    }
    TS98Event e;
    e.Time = Now();
    e.Command = std::uint8_t(device * 2 + port);
    e.Register = reg;
    e.Value = value;
    Writer->AddEvent(e);
  }
  // Drums: a new sample on the DAC (off and on while the song has it on), its bytes.
  void DacRestart() {
    if (!Dac.Enabled) return;
    Write(kOpn2, false, 0, kDacEnableRegister, 0x00);
    Write(kOpn2, false, 0, kDacEnableRegister, 0x80);
  }
  void DacByte() {
    if (Dac.Jumped) DacRestart();
    Dac.Jumped = false;
    if (Dac.Position < Dac.Bank.size()) Write(kOpn2, false, 0, kDacRegister, Dac.Bank[Dac.Position]);
    ++Dac.Position;
  }
  void StreamCommand(std::uint8_t cmd);
  void SetHeader(const std::uint8_t* vgm, std::uint64_t headerEnd);
  // The time so far in S98 syncs.
  std::uint32_t Now() const { return std::uint32_t(SampleCount / SamplesPerSync); }
  void BlankGd3(const std::uint8_t* vgm);
  // False when the block runs past the end of the file (and its padding): cut off.
  bool DataBlock();
};

void TVgmWalk::SetHeader(const std::uint8_t* vgm, std::uint64_t headerEnd) {
  for (auto& row : Device) std::fill(std::begin(row), std::end(row), -1);
  // The header fields past 0x40 exist from 1.51 on, and only as far as the header reaches.
  const std::uint32_t version = Le32(vgm + 0x08);
  const auto field = [&](std::size_t offset) -> std::uint32_t {
    if (offset < kVgmHeaderSize) return Le32(vgm + offset);
    return version >= kVgm151 && offset + 4 <= headerEnd ? Le32(vgm + offset) : 0;
  };

  // First chips in table order, then the second chips in the same order.
  struct TEntry {
    Chip Which;
    bool Second;
    s98::DeviceEntry Entry;
  };
  std::vector<TEntry> entries;
  const int chips = AllChips ? kChipCount : kBaseChips;
  for (int pass = 0; pass < (AllChips ? 2 : 1); ++pass) {
    for (int c = 0; c < chips; ++c) {
      if (ImageOnly(c) && !ImageChips) continue;
      const std::uint32_t raw = field(kChips[c].ClockOffset);
      const std::uint32_t clock = raw & kClockMask;
      if (clock == 0 || (pass == 1 && !(raw & kDualChip))) continue;
      s98::DeviceEntry e;
      e.DeviceType = kChips[c].DeviceType;
      e.DeviceClock = clock;
      const bool ym2610b = c == kOpnb && (raw & kVariant) != 0;
      if (ym2610b) e.DeviceType = s98::kTypeImageYM2610B;
      if (c == kPsg) {
        if (kAyTypeOffset < headerEnd && (vgm[kAyTypeOffset] & 0xF0) == 0x10) e.DeviceType = s98::kTypeYM2149;
        // An S98 PSG clock is twice the AY8910 input clock (tone = clock / 32 / period),
        // unless the YM2149 divides its input by two itself (pin 26 low).
        const bool halved = kAyFlagsOffset < headerEnd && (vgm[kAyFlagsOffset] & kYm2149Divider) != 0;
        if (!halved) e.DeviceClock = clock * 2;
      }
      entries.push_back({Chip(c), pass == 1, e});
    }
  }

  // At least four entries, so that up to four devices the commands start at 0x60.
  const std::size_t slots = std::max(entries.size(), TS98Writer::kDeviceSlots);
  Writer->Header.assign(s98::kHeaderSize + slots * s98::kDeviceEntrySize, 0);
  DeviceNames.clear();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Device[entries[k].Second][entries[k].Which] = int(k);
    const std::uint32_t type = entries[k].Entry.DeviceType;
    const bool k052539 = entries[k].Which == kScc && (field(kChips[kScc].ClockOffset) & kVariant) != 0;
    const char* name = type == s98::kTypeYM2149         ? "YM2149"
                       : type == s98::kTypeImageYM2610B ? "YM2610B"
                       : k052539                        ? "K052539"
                                                        : kChips[entries[k].Which].Name;
    DeviceNames.push_back(std::string(name) + (entries[k].Second ? " #2" : ""));
    s98::WriteDeviceEntry(Writer->Header.data() + s98::kHeaderSize + k * s98::kDeviceEntrySize, entries[k].Entry);
  }

  s98::Header h;
  h.Magic = {'S', '9', '8'};
  h.Version = '3';
  // A sync of 10 ms, or of one sample with FineSync.
  h.TimerNumerator = SamplesPerSync == 1 ? 1 : 10;
  h.TimerDenominator = SamplesPerSync == 1 ? kSampleRate : 1000;
  h.Compression = 0;
  h.TagOffset = 0;
  h.DumpOffset = std::uint32_t(Writer->Header.size());
  h.LoopOffset = 0;
  h.DeviceCount = std::uint32_t(entries.size());
  s98::WriteHeader(Writer->Header.data(), h);
}

std::string TVgmWalk::WrittenChips() const {
  std::string names;
  for (std::size_t k = 0; k < DeviceNames.size(); ++k)
    if (Written >> k & 1) names += (names.empty() ? "" : ", ") + DeviceNames[k];
  return names;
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

bool TVgmWalk::DataBlock() {
  Byte();                            // 0x66 in every VGM file
  const std::uint8_t type = Byte();  // every type goes to the same bank
  const std::uint32_t size = Word32();
  // The block may reach into the padding that follows the loaded bytes, no further.
  const std::size_t padded = Loaded + kPadding;
  if (Pos > padded || size > padded - Pos) return false;
  PcmBank.Write(size);
  if (Drums && type == kYm2612PcmBlock) {
    // The padding after the loaded bytes reads as 0x66.
    Dac.Blocks.push_back(Dac.Bank.size());
    const std::size_t have = Pos < Loaded ? std::min<std::size_t>(size, Loaded - Pos) : 0;
    Dac.Bank.insert(Dac.Bank.end(), Image.begin() + long(Pos), Image.begin() + long(Pos + have));
    Dac.Bank.resize(Dac.Bank.size() + (size - have), kVgmEnd);
  }
  Pos += size;
  return true;
}

void TVgmWalk::StreamCommand(std::uint8_t cmd) {
  TDacData::TStream& stream = Dac.Streams[Byte()];
  std::size_t from = 0, count = 0;
  switch (cmd) {
    case 0x90: {  // chip type, port, register
      const std::uint8_t chip = Byte(), port = Byte(), reg = Byte();
      stream.Dac = chip == kStreamChipYm2612 && port == 0 && reg == kDacRegister;
      return;
    }
    case 0x91:  // data bank, step size, step base
      stream.Bank = Byte();
      stream.Step = std::max<std::uint8_t>(Byte(), 1);
      stream.StepBase = Byte();
      return;
    case 0x93: {  // start offset, length mode, length
      const std::uint32_t offset = Word32();
      const std::uint8_t mode = Byte() & 0x0F;
      const std::uint32_t length = Word32();
      // Mode 0 only moves the position; a start without an offset goes on where it was.
      if (mode == 0 || offset == kNoOffset) return;
      from = offset;
      count = mode == 1 ? length : SIZE_MAX;  // in ms, or to the end of the data: as far as the bank goes
      break;
    }
    case 0x95: {  // block id, flags
      std::uint32_t block = Byte();
      block |= std::uint32_t(Byte()) << 8;
      Byte();
      if (block >= Dac.Blocks.size()) return;
      from = Dac.Blocks[block];
      count = (block + 1 < Dac.Blocks.size() ? Dac.Blocks[block + 1] : Dac.Bank.size()) - from;
      break;
    }
    default:  // 0x92 frequency, 0x94 stop
      Pos += cmd == 0x92 ? 4 : 0;
      return;
  }
  if (!stream.Dac || stream.Bank != kYm2612PcmBlock) return;
  // The first bytes after the silence the sample may start with.
  const auto at = [&](std::size_t i) { return from + stream.StepBase + i * stream.Step; };
  const std::size_t first = at(0);
  std::size_t i =
      first >= Dac.Bank.size() ? 0 : std::min(count, (Dac.FirstSound(first, stream.Step) - first) / stream.Step);
  // Another start with bytes in a sync whose sample has its head, no switch-on pending:
  // a reader would keep none of it (a sample starts at most once a sync), so it is left
  // out, and a run of starts in one sync costs no more than one.
  const bool bytes = i < count && at(i) < Dac.Bank.size();
  if (bytes && Dac.Enabled && Dac.On && !Dac.Restart && Dac.HeadSync == std::int64_t(Now())) return;
  DacRestart();
  std::size_t n = 0;
  for (; n < kStreamHeadBytes && i < count && at(i) < Dac.Bank.size(); ++n, ++i)
    Write(kOpn2, false, 0, kDacRegister, Dac.Bank[at(i)]);
  if (Dac.Enabled && n == kStreamHeadBytes) Dac.HeadSync = Now();
}

std::string TVgmWalk::Walk(TS98Writer& writer) {
  Writer = &writer;

  Loaded = Image.size();
  std::array<std::uint8_t, kVgmFullHeaderSize> vgm{};
  std::copy_n(Image.begin(), std::min(Loaded, kVgmFullHeaderSize), vgm.begin());
  if (std::memcmp(vgm.data(), "Vgm ", 4) != 0) return kMsgNotVgm;

  // Files from 1.50 on may carry a longer header: the data offset at 0x34 says where commands start.
  const std::uint32_t version = Le32(vgm.data() + 0x08);
  const std::uint32_t dataOffset = Le32(vgm.data() + 0x34);
  const std::uint64_t start = version >= kVgm150 && dataOffset != 0 ? 0x34 + std::uint64_t(dataOffset) : kVgmHeaderSize;
  Commands = &kCommands[ImageChips ? 2 : AllChips][version >= kVgm160];

  SetHeader(vgm.data(), std::min<std::uint64_t>(start, Loaded));
  // The names are read before the blanking below overwrites them.
  const std::uint32_t gd3 = Le32(vgm.data() + 0x14);
  s98::TagFields names;
  if (Tags && gd3 != 0 && ReadGd3(Image, 0x14 + std::uint64_t(gd3), names)) writer.Trailer = s98::BuildTag(names);
  BlankGd3(vgm.data());

  // Bytes past the declared end are not VGM data: the walk and the padding stop there.
  const std::uint64_t declaredEnd = DeclaredEnd(vgm.data(), vgm.size());
  if (declaredEnd != 0 && declaredEnd < Loaded) {
    Loaded = std::size_t(declaredEnd);
    Image.Shrink(Loaded);
  }
  if (declaredEnd > Loaded) Missing = declaredEnd - Loaded;
  // The padding after the loaded bytes is not stored: Byte() reads 0x66 past the image.
  if (start > Loaded) return {};

  // An S98 write or wait is at most twice the VGM bytes it comes from; the header goes in
  // front at the end. Reserved room costs only address space until it is written.
  writer.Reserve(writer.Header.size() + writer.Trailer.size() + 1 + 2 * (Loaded - std::size_t(start)));

  // Loop offset 0x1C counts from its own field, backwards when negative; the loop starts at
  // the first command at or after it.
  const std::uint32_t loopField = Le32(vgm.data() + 0x1C);
  const std::int64_t loopPos = 0x1C + std::int64_t(std::int32_t(loopField));
  std::size_t loopAt = SIZE_MAX;
  if (Loop && loopField != 0) {
    if (loopPos >= std::int64_t(start) && loopPos < std::int64_t(Loaded))
      loopAt = std::size_t(loopPos);
    else
      LoopOutside = loopPos;
    if (gd3 != 0 && loopAt != SIZE_MAX && loopAt >= 0x14 + std::uint64_t(gd3)) LoopInTag = loopAt;
  }

  // The walk runs to the end of the file, the first padding byte included.
  Pos = std::size_t(start);
  std::size_t last = Loaded;  // the last command's offset: before the end only when cut off
  bool ended = false;         // by the end mark 0x66 (or the padding, which reads as one)
  while (Pos <= Loaded && !ended) {
    const std::size_t at = last = Pos;
    if (at >= loopAt) {
      writer.MarkLoop(Now());
      loopAt = SIZE_MAX;
    }
    if (Pump) Pump();
    const std::uint8_t cmd = Byte();
    const TCommand& c = (*Commands)[cmd];
    switch (c.What) {
      case Action::Unknown:
        return kMsgUnknownEvent;
      case Action::Drop:
        if (kUncarriedOf[cmd] != kCarried) ++Uncarried[kUncarriedOf[cmd]];
        if (Drums && cmd >= 0x90 && cmd <= 0x95)
          StreamCommand(cmd);
        else
          Pos += c.Operands;
        break;
      case Action::WriteData:
        Write(c.Target, c.Second, 0, c.Register, Byte());
        break;
      case Action::Write: {
        const std::uint8_t reg = Byte();
        const std::uint8_t value = Byte();
        if (Drums && c.Target == kOpn2 && !c.Second && c.Port == 0 && reg == kDacEnableRegister)
          Dac.Enabled = (value & 0x80) != 0;
        Write(c.Target, c.Second, c.Port, reg, value);
        break;
      }
      case Action::WritePsg: {
        const std::uint8_t reg = Byte();
        Write(kPsg, (reg & 0x80) != 0, 0, reg & 0x7F, Byte());
        break;
      }
      case Action::WriteScc: {
        const std::uint8_t port = Byte();
        const std::uint8_t reg = Byte();
        const std::uint8_t value = Byte();
        if (Device[(port & 0x80) != 0][kScc] < 0) ++Uncarried[kUncarriedOf[cmd]];
        if (const auto to = SccRegister(port & 0x7F, reg))
          Write(kScc, (port & 0x80) != 0, to->first, to->second, value);
        break;
      }
      case Action::WriteHigh: {
        const std::uint8_t reg = Byte();
        // A chip the header gives no clock has no device: its writes are named as dropped.
        if (Device[(reg & 0x80) != 0][c.Target] < 0 && kUncarriedOf[cmd] != kCarried) ++Uncarried[kUncarriedOf[cmd]];
        Write(c.Target, (reg & 0x80) != 0, 0, reg & 0x7F, Byte());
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
        ended = true;
        break;
      case Action::DataBlock:
        if (!DataBlock()) {
          CutCommand = at;  // a block the end of the file cuts off: what came before converts
          Pos = Loaded + 1;
        }
        break;
      case Action::WaitShort:
        SampleCount += (cmd & 0x0F) + 1;
        break;
      case Action::PcmWait:
        PcmBank.ReadByte();
        if (Drums) DacByte();
        SampleCount += cmd & 0x0F;
        break;
      case Action::PcmSeek:
        PcmBank.Position = Word32();
        if (Drums) {
          Dac.Jumped |= PcmBank.Position != Dac.Position;
          Dac.Position = std::size_t(PcmBank.Position);
        }
        break;
    }
  }
  if (!ended && last < Loaded && !CutCommand) CutCommand = last;
  // A loop position past the end mark (in the GD3 tag, say) is an empty loop at the end.
  if (ended && loopAt != SIZE_MAX) writer.MarkLoop(Now());
  // The song lasts as long as all its waits, the silence after the last write included.
  writer.EndAt(Now());
  return {};
}

}  // namespace

std::string DroppedWarning(const TDropped& dropped) {
  return "warning: " + dropped.Name + ": " + Grouped(dropped.Writes) + (dropped.Writes == 1 ? " write" : " writes") +
         " not converted";
}

base::Prepared TPellion::Prepare(const std::string& fileName) {
  return base::Guarded([&] {
    s98::Bytes out;
    const std::string message = ConvertImage(base::MapFile(fileName, kMaxFileSize), fileName, out);
    if (out.empty()) return base::Prepared{{base::Outcome::Refused, message, {}, {}}};
    const std::string path = base::OutputPath(base::ChangeFileExt(fileName, ".s98"), Opt.OutputDir);
    return base::Prepared{{base::Outcome::Converted, message, {}, Warnings},
                          {{path, std::move(out), !Opt.OutputDir.empty()}}};
  });
}

base::Outcome TPellion::Convert(const std::string& fileName) { return base::Commit(fileName, Prepare(fileName)); }

std::string TPellion::ConvertImage(base::FileImage image, const std::string& fileName, s98::Bytes& s98) {
  s98.clear();
  Warnings.clear();
  if (IsGzip(image)) {
    s98::Bytes inflated;
    try {
      inflated = Inflate(image, fileName);
    } catch (const base::ConvertError&) {
      image.CheckWhole(fileName);
      throw;
    }
    image.CheckWhole(fileName);
    image = std::move(inflated);
  }
  if (image.size() > kMaxFileSize) throw base::ConvertError(fileName + ": file too large");

  TS98Writer writer;
  writer.MaxSize = MaxS98Size;
  TVgmWalk walk(fileName, std::move(image), Opt, Pump, ImageChips);
  std::string message = walk.Run(writer);
  CarriedAsAllChips.clear();
  if (message.empty() && writer.Count() == 0 && !Opt.AllChips) {
    // Nothing of the default chips: the file may still be music for the chips AllChips adds.
    TS98Writer all;
    all.MaxSize = MaxS98Size;
    all.Trailer = writer.Trailer;
    Options allChips = Opt;
    allChips.AllChips = true;
    TVgmWalk again(fileName, std::move(walk).TakeImage(), allChips, Pump, ImageChips);
    message = again.Run(all);
    if (message.empty() && all.Count() != 0) {
      CarriedAsAllChips = again.WrittenChips();
      writer = std::move(all);
    }
  }
  Dropped.clear();
  for (std::size_t k = 0; k < std::size(kUncarried); ++k)
    if (walk.Uncarried[k] != 0) Dropped.push_back({kUncarried[k].Name, walk.Uncarried[k], kUncarried[k].Sampled});
  // An S98 file without a single write would pass for a conversion: refused instead,
  // naming the chips that were written to but cannot be carried.
  if (message.empty() && writer.Count() == 0) {
    message = kMsgNoChipWrite;
    for (std::size_t k = 0; k < Dropped.size(); ++k)
      message = (k == 0 ? std::string(kMsgNoConvertibleChip) : message + ", ") + Dropped[k].Name + " (" +
                Grouped(Dropped[k].Writes) + (Dropped[k].Writes == 1 ? " write)" : " writes)");
  }
  if (message.empty()) s98 = std::move(writer).Build();
  if (walk.Missing != 0)
    Warnings.push_back("warning: the file ends " + std::to_string(walk.Missing) +
                       " bytes before the end its header declares");
  if (const auto at = walk.LoopOutside)
    Warnings.push_back("warning: loop point " + (*at < 0 ? "-" + Hex(std::uint64_t(-*at)) : Hex(std::uint64_t(*at))) +
                       " lies outside the command data: ignored");
  if (walk.LoopInTag)
    Warnings.push_back("warning: loop point " + Hex(*walk.LoopInTag) +
                       " lies inside the GD3 tag: an empty loop at the end");
  if (walk.CutCommand && walk.Missing == 0)
    Warnings.push_back("warning: the file ends inside the command at byte offset " + Hex(*walk.CutCommand));
  if (!s98.empty())
    for (const TDropped& d : Dropped) Warnings.push_back(DroppedWarning(d));
  if (!CarriedAsAllChips.empty()) Warnings.push_back("carried as with --all-chips: " + CarriedAsAllChips);
  return message;
}

}  // namespace pellion
