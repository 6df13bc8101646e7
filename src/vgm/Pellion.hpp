// One VGM-to-S98 conversion: the VGM header picks the S98 devices, every write to
// SN76489, YM2413, YM2612 or YM2151 becomes a timed S98 write, the rest is dropped.
// With AllChips the OPN, OPNA, OPL family and PSG chips and second chips are kept too; a
// file that writes only to those converts as with AllChips, and one that writes to no chip
// is refused.
//
// VGM file read (numbers 32-bit little-endian; .vgz is the same, gzip-compressed):
//   0x00  "Vgm "                 0x2C  YM2612 clock
//   0x04  end of file - 0x04     0x30  YM2151 clock
//   0x08  version (BCD)          0x34  data offset - 0x34 (version 1.50 on; 0 = 0x40)
//   0x0C  SN76489 clock          0x40  commands (older files, or data offset 0)
//   0x10  YM2413 clock
//   0x14  GD3 tag offset - 0x14
// Version 1.51 on, when the header reaches them (AllChips only):
//   0x44  YM2203 clock           0x5C  YMF262 clock
//   0x48  YM2608 clock           0x74  AY8910 clock
//   0x4C  YM2610 clock (ImageChips only; bit 31: YM2610B)
//   0x9C  K051649 clock (ImageChips only; bit 31: K052539)
//   0xA4  HuC6280 clock (ImageChips only)
//   0x50  YM3812 clock           0x78  AY8910 type: 0x00-0x03 AY-3-8910, 0x10-0x13 YM2149
//   0x54  YM3526 clock           0x79  AY8910 flags: bit 4, the YM2149 halves its clock
//   0x80  Game Boy DMG clock (ImageChips only)
//   0x84  NES APU clock (ImageChips only; bit 31: FDS, ignored)
// Clock bits 31 and 30 are the variant and dual-chip flags; the frequency is the rest.
//
// GD3 tag (Tags only): "Gd3 ", version, length of the text, then eleven UTF-16LE strings
// each ended by 0x0000: title, Japanese title, game, Japanese game, system, Japanese
// system, author, Japanese author, date, ripper, notes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/Files.hpp"
#include "base/Outcome.hpp"
#include "s98/S98.hpp"

namespace pellion {
// Message texts handed back by Convert.
inline constexpr const char* kMsgNotVgm = "Vgm ファイルではありません.";
inline constexpr const char* kMsgUnknownEvent = "未知のイベントが存在します.";
// A file that gives no register write, even as with AllChips: nothing is written. The
// window shows the Japanese line.
inline constexpr const char* kMsgNoChipWrite = "no chip write was found";
inline constexpr const char* kMsgNoChipWriteWindow = "チップへの書き込みが見つかりません.";
// A file whose writes all go to chips S98 cannot carry: this, then each chip and its
// writes ("no convertible chip: HuC6280 (9,812 writes)").
inline constexpr const char* kMsgNoConvertibleChip = "no convertible chip: ";

// A chip S98 has no device type for, and how many writes to it a conversion left out.
struct TDropped {
  std::string Name;  // "K051649"
  std::uint64_t Writes = 0;
  bool Sampled = false;  // it plays samples, not notes
};
// "warning: K051649: 12,803 writes not converted"
std::string DroppedWarning(const TDropped& dropped);

// Every option of one VGM-to-S98 conversion.
struct Options {
  std::string OutputDir;  // folder for the output; empty: beside the input
  bool AllChips = false;  // also YM2203, YM2608, YM3812, YM3526, YMF262, AY8910 and second chips
  bool Tags = false;      // the GD3 names become an S98 song tag after the end mark
  // The VGM loop offset (0x1C, from 0x1C) becomes the S98 loop point, at the first S98
  // command written at or after the VGM loop position.
  bool Loop = false;
  // The S98 timer at 1/44100 s (numerator 1, denominator 44100) instead of 10 ms: every
  // write at its own VGM sample.
  bool FineSync = false;
  // The YM2612 DAC's sample bytes, which the S98 otherwise lacks, as register 0x2A writes:
  // each byte of a 0x8n command, and the first bytes of each DAC stream start (0x93,
  // 0x95); a stream start or a jump of the PCM position (0xE0) while the DAC is on
  // switches it off and on (0x2B), so a new sample starts a new run even without a gap.
  bool Drums = false;
};

class TPellion {
 public:
  explicit TPellion(Options options = {}) : Opt(std::move(options)) {}

  Options Opt;  // the conversion's options; the run only reads them
  // About the last conversion: a file shorter than its header says, a loop point outside
  // the commands, and last what it carried as with AllChips.
  std::vector<std::string> Warnings;
  // When no write of the default chips was found but the chips AllChips adds were written
  // to, the file converts as with AllChips: their names ("YM2608, AY-3-8910"); else empty.
  std::string CarriedAsAllChips;
  // The chips of the last conversion that S98 cannot carry and were written to, with
  // their write counts; each is a warning of a converted file, and a refused file names them.
  std::vector<TDropped> Dropped;
  // For orvelant-cli's VGM route only, with AllChips: the image also carries the chips S98
  // has no device type for that orvelant models (the YM2610 and YM2610B, at header 0x4C,
  // bit 31 the B; the HuC6280 at 0xA4; the K051649 at 0x9C; the Game Boy DMG at 0x80,
  // commands 0xB3; the NES APU at 0x84, commands 0xB4), under device types of its own
  // (s98::kTypeImageYM2610 ...). Such an image
  // is never written to a file.
  bool ImageChips = false;
  // Called before every command so a window stays live; may be empty. What it throws
  // ends the conversion, and nothing is written.
  s98::Pump Pump;

  // A loaded image is counted in 32 bits, signed, with room for the padding after it.
  static constexpr std::uint64_t kMaxFileSize = 0x7FFFFFF7;
  // A .vgz inflates up to the end its header declares and never beyond this.
  static constexpr std::uint64_t kMaxInflated = std::uint64_t(256) << 20;
  // The largest S98 file written: its tag, dump and loop offsets are 32-bit fields
  // (4 GiB - 1). A log that would pass it fails, naming the file, before it is built.
  // Tests lower it.
  std::uint64_t MaxS98Size = 0xFFFFFFFF;

  // Converts one VGM/VGZ file: converted with the text "" and the S98 file written; refused
  // with "Vgm ファイルではありません.", "未知のイベントが存在します.", "no chip write was
  // found" or "no convertible chip: ..." and nothing written; failed with the error (unreadable file, corrupt gzip
  // data, a data block past the end).
  base::Outcome Convert(const std::string& fileName);
  // The same without writing: the outcome and the output base::Commit writes.
  base::Prepared Prepare(const std::string& fileName);
  // The same on a file image held in memory (plain or gzip): s98 receives the output
  // image, left empty when nothing would be written; returns the message text; fileName
  // only names errors, which throw base::ConvertError.
  std::string ConvertImage(base::FileImage image, const std::string& fileName, s98::Bytes& s98);
};

}  // namespace pellion
