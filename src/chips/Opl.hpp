// OPL FM family: YM3526 (OPL), YM3812 (OPL2) and YMF262 (OPL3). Nine two-operator
// channels per register bank; the YMF262 has two banks (ports 0 and 1) and pairs channels
// into four-operator voices. Opt-in: without it these chips stay silent.
//
// Register map (port 0; the YMF262's port 1 holds the same for channels 9-17):
//   0x01          YM3812: bit 5 enables the waveform registers
//   0x20-0x35     AM bit 7, VIB bit 6, EG type bit 5, KSR bit 4, MUL bits 3-0
//   0x40-0x55     KSL bits 7-6, TL bits 5-0
//   0x60-0x75     AR bits 7-4, DR bits 3-0
//   0x80-0x95     SL bits 7-4, RR bits 3-0
//   0xA0-0xA8     F-number low 8 bits
//   0xB0-0xB8     key bit 5, block bits 4-2, F-number high bits 1-0
//   0xBD          AM depth bit 7, VIB depth bit 6, rhythm bit 5; keys BD SD TOM CYM HH bits 4-0
//   0xC0-0xC8     YMF262 right bit 5, left bit 4; feedback bits 3-1, connection bit 0
//   0xE0-0xF5     waveform bits 2-0 (YM3812: bits 1-0; YM3526: none)
//   port 1 0x04   YMF262 four-operator pairs: bits 0-2 channels 0+3, 1+4, 2+5; bits 3-5 9+12, 10+13, 11+14
//   port 1 0x05   YMF262 bit 0: OPL3 mode (waveforms 4-7, pan, four-operator pairs)
// Operator registers: address bits 4-3 pick a group of three channels, bits 2-0 the slot:
// 0-2 the modulators and 3-5 the carriers of the group's channels; 6 and 7 are no slot.
// In rhythm mode channel 6 is the bass drum, channel 7's modulator the hi-hat and its carrier
// the snare, channel 8's modulator the tom and its carrier the cymbal.
//
// MIDI channels: chip channels 0-8 on MIDI 1-9, rhythm on MIDI 10; YMF262 channels 9-14 on
// MIDI 11-16 and 15-17 on MIDI 1-3 of a second port (SetSecondPort), or nowhere without one.
#pragma once

#include <cstdint>
#include <vector>

#include "chips/SndBase.hpp"

namespace orvelant {

class TSndOpl : public TSndDevice {
 public:
  enum class TKind : std::uint8_t { YM3526, YM3812, YMF262 };

  explicit TSndOpl(TKind kind);
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

  // Records of YMF262 channels 15-17 (MIDI 1-3 of the second port); null drops them.
  void SetSecondPort(TMusicState* state) override { SecondPort = state; }
  bool SecondPortUsed() const override { return Port2Used; }
  std::uint8_t MidiChannelOf(std::uint8_t chipChannel) const override {
    return chipChannel < 9 ? chipChannel : chipChannel < 15 ? std::uint8_t(chipChannel + 1) : kSpareRecord;
  }
  TKind Kind() const { return Chip; }

  // Four-operator connection of a record (kOplFourOperator + n): n = first pair's connection
  // + 2 x second pair's.
  static bool IsCarrier(std::uint8_t algorithm, unsigned op);

 private:
  struct TTarget {
    TMusicState* State;
    std::uint8_t Record;
  };
  TTarget Target(TMusicState& State, unsigned ch);
  // Register of chip channel ch (0-17) at base (0xA0, 0xB0, 0xC0).
  std::uint8_t ChannelReg(unsigned ch, unsigned base) const { return Regs[ch / 9][base + ch % 9]; }
  // Register of operator op (0 modulator, 1 carrier) of chip channel ch at base.
  std::uint8_t OperatorReg(unsigned ch, unsigned op, unsigned base) const;
  bool Opl3() const { return Chip == TKind::YMF262 && (Regs[1][0x05] & 1); }
  bool RhythmOn() const { return (Regs[0][0xBD] & 0x20) != 0; }
  bool IsRhythmChannel(unsigned ch) const { return ch >= 6 && ch <= 8 && RhythmOn(); }
  // First channel of a four-operator pair, -1 for none.
  int PairOf(unsigned ch) const;
  bool FirstOfPair(unsigned ch) const;
  std::uint8_t WaveformMask() const;

  // Record algorithm of voice channel v; the mean carrier level of that algorithm.
  std::uint8_t Algorithm(unsigned v, bool four) const;
  std::uint8_t CarrierLevel(unsigned v, std::uint8_t algorithm) const;

  void Prime(TMusicState& State);
  // Rebuilds the voice of chip channel ch; pitch: the multiples may have changed.
  void Refresh(TMusicState& State, unsigned ch, bool pitch);
  // Operator op of chip channel ch changed only its total level.
  void Level(TMusicState& State, unsigned ch, unsigned op);
  void Pitch(TMusicState& State, unsigned ch);
  void Key(TMusicState& State, unsigned ch, std::uint8_t old);
  void Rhythm(TMusicState& State, std::uint8_t old);
  void RefreshAll(TMusicState& State);

  TKind Chip;
  TMusicState* SecondPort = nullptr;
  bool Port2Used = false;
  bool Primed = false;
  std::uint8_t Regs[2][256] = {};
  // Note and fine pitch + 1 (0: not yet computed) by F-number, block and multiple shift:
  // a clock gives each of them one pitch.
  std::vector<std::uint16_t> PitchOf;
  double PitchClock = 0;  // the clock PitchOf holds pitches for
};

class TSndYM3526Opl : public TSndOpl {
 public:
  static const TSndModelClass Class;
  TSndYM3526Opl() : TSndOpl(TKind::YM3526) {}
};

class TSndYM3812Opl : public TSndOpl {
 public:
  static const TSndModelClass Class;
  TSndYM3812Opl() : TSndOpl(TKind::YM3812) {}
};

class TSndYMF262 : public TSndOpl {
 public:
  static const TSndModelClass Class;
  TSndYMF262() : TSndOpl(TKind::YMF262) {}
};

// The model of a device type when OPL logs are converted: the OPL models for the three

}  // namespace orvelant
