// Furnace module (.fur), format version 232 (Furnace 0.6.8.3), the whole file
// zlib-compressed as Furnace writes it. All numbers little-endian; STR is UTF-8 ending in 0.
//
// Header (32 bytes): "-Furnace module-", version (16-bit), 2 reserved, the INFO block's
// offset (32-bit), 8 reserved.
// INFO: "INFO", block size (32-bit, after these 8 bytes); time base 0; speeds 1 and 2;
// arpeggio time 1; ticks per second (float); pattern length and order count (16-bit);
// highlights A and B (rows per beat, rows per bar); instrument, wavetable and sample counts
// (16-bit); pattern count (32-bit); 32 system ids (0 ends the list); 32 volumes (64 = 1.0)
// and 32 pans (signed, both kept for older readers); 32 FLAG block offsets (32-bit); song
// name and author; A-4 tuning (float 440); 20 compatibility bytes; the offsets of every
// instrument and pattern block (32-bit); orders (channel by channel, a byte per order);
// effect columns per channel; per channel a byte of which bit 0 shows it in the pattern
// view and bit 1 in the oscilloscope; per channel a collapse byte; channel names and
// short names (STR, empty: the system's own); song comment; master volume (float);
// 28 extended compatibility bytes; virtual tempo 1/1 (16-bit each); subsong name and
// comment, 0 more subsongs and 3 reserved; system name, game name and the Japanese names
// (STR); per system volume, pan and front/rear balance (floats); patchbay connections 0,
// automatic patchbay 1; 8 more compatibility bytes; speed pattern (length byte, 16 speeds);
// 0 grooves; the offsets of the instrument, wavetable and sample directories.
// ADIR: "ADIR", size, directory count 0 (one block each for instruments, wavetables, samples).
// FLAG: "FLAG", size, the chip's settings as "key=value" lines (STR).
// INS2: "INS2", size, instrument version 232 (16-bit), type (16-bit), features each as a
// two-letter code, a 16-bit length and data: NA (name), FM (below), EN (end).
// FM feature: op count in bits 0-3 and the enabled operators in bits 4-7; ALG<<4|FB;
// FMS2<<5|AMS<<3|FMS; AM2<<7|4-op<<6|OPLL patch; block 0; then per operator (OPN/OPM order
// 1, 3, 2, 4) KSR<<7|DT<<4|MULT, SUS<<7|TL, RS<<6|VIB<<5|AR, AM<<7|KSL<<5|DR,
// EGT<<7|KVS<<5|D2R (KVS 2: the volume column scales the carriers' levels), SL<<4|RR, DVB<<4|SSG, DAM<<5|DT2<<3|WS.
// PATN: "PATN", size, subsong (1 byte), channel (ONE byte: Furnace's loader reads one,
// not the two its notes describe), pattern index (16-bit), name (STR), then per row a mask
// byte: 0xFF ends, bit 7 skips (bits 0-6)+2 rows, else bit 0 note, 1 instrument, 2 volume,
// 5 a byte of effect bits (two per effect: command, value) follows, and the values in that
// order. Notes: 0 is C-(-5), C-4 is 108 (MIDI key + 48), 180 is note off.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvelant {

inline constexpr std::uint16_t kFurVersion = 232;
inline constexpr std::uint8_t kFurNoteOff = 180;
// Furnace note of a MIDI key: C-(-5) is note 0, MIDI key 0 is C-(-1).
inline constexpr int kFurNoteOfKey = 48;
inline constexpr int kFurMaxRows = 256;    // rows per pattern
inline constexpr int kFurMaxOrders = 256;  // orders per song
inline constexpr int kFurMaxEffects = 8;

// Instrument types.
enum TFurInsType : std::uint16_t {
  kFurInsSn76489 = 0,
  kFurInsOpn = 1,
  kFurInsAy = 6,
  kFurInsOpll = 13,
  kFurInsOpl = 14,
  kFurInsOpm = 33,
};

struct TFurOperator {
  std::uint8_t Ar = 0, Dr = 0, D2r = 0, Rr = 0, Sl = 0, Tl = 0, Rs = 0, Mult = 0, Dt = 0, Dt2 = 0, Am = 0, Ssg = 0,
               Vib = 0, Ksl = 0, Ksr = 0, Egt = 0, Ws = 0, Sus = 0;
};

struct TFurInstrument {
  TFurInsType Type = kFurInsSn76489;
  std::string Name;
  bool Fm = false;  // has the FM feature
  std::uint8_t OpCount = 4;
  std::uint8_t Alg = 0, Fb = 0, Fms = 0, Ams = 0, OpllPatch = 0;
  bool FourOp = false;
  std::array<TFurOperator, 4> Op{};  // file order (OPN/OPM: operators 1, 3, 2, 4)
};

struct TFurSystem {
  std::uint8_t Id = 0;
  std::uint8_t Channels = 0;
  std::string Flags;    // "key=value\n" lines
  float Volume = 1.0f;  // 1.0 = as the chip is
};

// One row of one channel.
struct TFurCell {
  int Note = -1;  // -1 none, 0-179, kFurNoteOff
  int Ins = -1;
  int Volume = -1;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> Effects;
  bool Empty() const { return Note < 0 && Ins < 0 && Volume < 0 && Effects.empty(); }
};

struct TFurSong {
  std::string Name, Author, SystemName, Game;
  float TicksPerSecond = 60.0f;
  std::uint8_t Speed = 1;
  std::uint8_t HighlightA = 4, HighlightB = 16;
  int PatternLength = 64;
  std::vector<TFurSystem> Systems;
  std::vector<TFurInstrument> Instruments;
  // Rows of every channel, all of one length (a multiple of PatternLength); channel
  // names, empty for the system's own.
  std::vector<std::vector<TFurCell>> Rows;
  std::vector<std::string> ChannelNames;
};

// The uncompressed bytes of the module.
std::vector<std::uint8_t> FurBytes(const TFurSong& song);
// The module as Furnace writes it: FurBytes, zlib-compressed.
std::vector<std::uint8_t> FurImage(const TFurSong& song);

}  // namespace orvelant
