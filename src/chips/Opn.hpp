// OPN FM core shared by the YM2203, YM2608 and YM2612: the key register, the operator
// and channel registers. A chip supplies only what differs (see TOpnFm below).
//
// Register map (either port; port 1 holds FM channels 4-6 on the YM2608 and YM2612):
//   0x27     0    bits 7-6 channel-3 mode: 00 normal, 01 special, 10 CSM
//   0x28          key on/off: bits 7-4 operator keys, bits 2-0 channel (0-2, 4-6)
//   0x30-0x3F     DT bits 6-4, MUL bits 3-0
//   0x40-0x4F     TL bits 6-0
//   0x50-0x5F     KS bits 7-6, AR bits 4-0
//   0x60-0x6F     AM bit 7, DR bits 4-0
//   0x70-0x7F     SR bits 4-0
//   0x80-0x8F     SL bits 7-4, RR bits 3-0
//   0x90-0x9F     SSG-EG bits 3-0
//   0xA0-0xA3     F-number low 8 bits (latches the high bits)
//   0xA4-0xA7     block bits 5-3, F-number high bits 2-0
//   0xA8-0xAA 0   channel-3 special mode: F-number low of operators 3, 1, 2
//   0xAC-0xAE 0   channel-3 special mode: block and F-number high of operators 3, 1, 2
//   0xB0-0xB3     feedback bits 5-3, algorithm bits 2-0
//   0xB4-0xB7     L bit 7, R bit 6, AMS bits 5-4, PMS bits 2-0
// Operator registers: address bits 3-2 select slot 1, 3, 2, 4 in register order,
// bits 1-0 the channel (3 is no channel).
//
// Channel 3 in special or CSM mode: each operator has its own frequency (operator 4 the
// channel's own 0xA2/0xA6) and its own key bit in 0x28, so the channel can sound a chord.
// Every keyed carrier that is not muted plays its own note: the first of operators 4, 1,
// 2, 3 as the channel's Note, the others as its Chord; a modulator's frequency only shapes
// the sound.
// The key-ons that timer A gives in CSM mode are not in the log and strike nothing.
#pragma once

#include <algorithm>
#include <cmath>

#include "chips/SndBase.hpp"

namespace orvelant {

// The fields of operator registers 0x30-0x9F, by (address >> 4) - 3.
extern const TOperatorRegister kOpnOperatorRegisters[7];

// OPN pan from the L (bit 7) and R (bit 6) enables: none or both centre, R only right,
// L only left.
std::uint8_t OpnPan(std::uint8_t data);

// A chip model built on the core derives from TOpnFm<Chip> and provides:
//   std::uint8_t KeyRecord(port, data)        record of a key-register write
//   TOpnSlot ChannelSlot(port, addr)          record and latch of a channel register
//   void OperatorWritten(r, group, op)        level and voice rule after a field write
//   static constexpr bool kAlgorithmRestrikes a 0xB0 write strikes the note again
//   static constexpr bool kRestrikeOutOfRange a pitch below every note strikes again
//   bool FixedMultiple(state)                 the pitch ignores the multipliers
//   double Hz(clock, fnum, e)                 F-number to frequency at shift e
struct TOpnSlot {
  std::uint8_t Record;  // MIDI channel record
  std::uint8_t Latch;   // index of the F-number and block latch
};

template <class Chip>
class TOpnFm : public TSndDevice {
 public:
  std::uint16_t FNum[16] = {};  // latched 11-bit F-numbers
  std::uint8_t Block[16] = {};  // latched blocks
  // Channel 3: 0x27 bits 7-6, the operator keys of its last key write, and the F-number
  // and block latches of operators 1-3 in special mode.
  std::uint8_t Ch3Mode = 0;
  std::uint8_t Ch3Keys = 0;
  std::uint16_t OpFNum[3] = {};
  std::uint8_t OpBlock[3] = {};

 protected:
  // Key register and 0x30-0xB7; false for the other addresses, which the chip decodes.
  bool WriteFm(TMusicState& State, std::uint8_t port, std::uint8_t addr, std::uint8_t data) {
    Chip& chip = static_cast<Chip&>(*this);
    if (addr == 0x28) {
      ChannelState& r = State.Current.Write(chip.KeyRecord(port, data));
      if ((data & 0xF0) == 0) {
        r.KeyOff = 1;
        r.Retrigger = 1;
      } else {
        r.KeyOff = 0;
      }
      if (port == 0 && (data & 7) == 2) {
        Ch3Keys = std::uint8_t(data >> 4);
        if (Ch3Mode != 0) Ch3Notes(State);
      }
      return true;
    }
    if (addr == 0x27 && port == 0) Ch3ModeWrite(State, std::uint8_t(data >> 6));
    if (addr < 0x30) return false;
    if (addr > 0xB7) return true;

    const TOpnSlot slot = chip.ChannelSlot(port, addr);
    ChannelState& r = State.Current.Write(slot.Record);
    if (addr < 0xA0) {
      const unsigned op = OperatorOfSlot[(addr >> 2) & 3];
      const unsigned group = addr >> 4;
      kOpnOperatorRegisters[group - 3].Decode(r.Operator[op], data);
      chip.OperatorWritten(r, group, op);
      // A carrier's level mutes or unmutes its own note.
      if (group == 4 && IsCh3(port, addr) && Ch3Mode != 0) Ch3Notes(State);
      return true;
    }
    const unsigned x = slot.Latch;
    const bool special = IsCh3(port, addr) && Ch3Mode != 0;
    switch (addr & 0xFC) {
      case 0xA0:
        FNum[x] = std::uint16_t((FNum[x] & 0x700) | data);
        if (special)
          Ch3Notes(State);
        else
          Pitch(State, r, x);
        break;
      case 0xA4:
        // Latched: takes effect with the next low-byte write.
        Block[x] = (data >> 3) & 7;
        FNum[x] = std::uint16_t((FNum[x] & 0xFF) | (data & 7u) << 8);
        break;
      case 0xA8:
        // Operators 3, 1, 2 of channel 3; 0xAB is no register.
        if (port == 0 && (addr & 3) != 3) {
          std::uint16_t& f = OpFNum[kSpecialOperator[addr & 3]];
          f = std::uint16_t((f & 0x700) | data);
          if (Ch3Mode != 0) Ch3Notes(State);
        }
        break;
      case 0xAC:
        // Latched like 0xA4: takes effect with the next low-byte write.
        if (port == 0 && (addr & 3) != 3) {
          const unsigned k = kSpecialOperator[addr & 3];
          OpBlock[k] = (data >> 3) & 7;
          OpFNum[k] = std::uint16_t((OpFNum[k] & 0xFF) | (data & 7u) << 8);
        }
        break;
      case 0xB0:
        r.Algorithm = data & 7;
        r.Feedback = (data >> 3) & 7;
        if (Chip::kAlgorithmRestrikes) r.Retrigger = 1;
        r.ProgramPending = 1;
        // The algorithm decides which operators are carriers.
        if (special) Ch3Notes(State);
        break;
      case 0xB4:
        r.Ams = (data >> 4) & 3;
        r.Pms = data & 7;
        r.Pan = OpnPan(data);
        break;
    }
    return true;
  }

 private:
  // Operator (algorithm order) of 0xA8, 0xA9, 0xAA in special mode: 3, 1, 2.
  static constexpr std::uint8_t kSpecialOperator[3] = {2, 0, 1};

  // A channel register of channel 3 (port 0, channel bits 2).
  static bool IsCh3(std::uint8_t port, std::uint8_t addr) { return port == 0 && (addr & 3) == 2; }

  void Ch3ModeWrite(TMusicState& State, std::uint8_t mode) {
    const bool was = Ch3Mode != 0;
    Ch3Mode = mode;
    if (was == (mode != 0)) return;
    if (mode != 0) {
      Ch3Notes(State);
      return;
    }
    // Back to one frequency for the channel: operator 4's.
    const TOpnSlot slot = static_cast<Chip&>(*this).ChannelSlot(0, 0xA2);
    ChannelState& r = State.Current.Write(slot.Record);
    r.Chord = {};
    Pitch(State, r, slot.Latch);
  }

  // Channel 3's notes in special mode: a note per keyed carrier that is not muted and has a
  // frequency, operator 4 first, then 1, 2, 3; a note already taken is not repeated.
  void Ch3Notes(TMusicState& State) {
    Chip& chip = static_cast<Chip&>(*this);
    const TOpnSlot slot = chip.ChannelSlot(0, 0xA2);
    ChannelState& r = State.Current.Write(slot.Record);
    const std::uint8_t m = chip.FixedMultiple(State) ? 1 : MinMultiple4(r);
    static constexpr unsigned kOrder[4] = {3, 0, 1, 2};
    std::uint8_t notes[4] = {}, levels[4] = {}, fine = 0;
    unsigned n = 0;
    for (const unsigned op : kOrder) {
      const TOperatorState& o = r.Operator[op];
      if ((Ch3Keys >> op & 1) == 0 || !IsCarrier(r.Algorithm, op) || o.TotalLevel == kMutedLevel) continue;
      const unsigned fnum = op == 3 ? FNum[slot.Latch] : OpFNum[op];
      const unsigned block = op == 3 ? Block[slot.Latch] : OpBlock[op];
      if (fnum == 0) continue;
      std::uint8_t note = 0, noteFine = kPitchOnNote;
      Notes.Lookup(note, noteFine, chip.Hz(Clock, fnum, 22 - int(block) - MultipleShift[m]));
      if (note == 0) continue;
      const std::uint8_t level = TotalLevelToVolume(o.TotalLevel);
      unsigned k = 0;
      while (k < n && notes[k] != note) ++k;
      if (k == n) {
        if (n == 0) fine = noteFine;
        notes[n] = note;
        ++n;
      }
      levels[k] = std::max(levels[k], level);
    }
    r.Note = notes[0];
    // Without a note there is no pitch to bend to.
    if (n != 0) r.PitchFine = fine;
    r.Chord = {notes[1], notes[2], notes[3]};
    r.ChordLevel = {levels[0], levels[1], levels[2], levels[3]};
  }

  void Pitch(TMusicState& State, ChannelState& r, unsigned x) {
    const std::uint8_t m = static_cast<Chip&>(*this).FixedMultiple(State) ? 1 : MinMultiple4(r);
    if (FNum[x] == 0) {
      Notes.Lookup(r.Note, r.PitchFine, 0);
      r.Retrigger = 1;
      return;
    }
    const int e = 22 - int(Block[x]) - MultipleShift[m];
    Notes.Lookup(r.Note, r.PitchFine, static_cast<Chip&>(*this).Hz(Clock, FNum[x], e));
    if (Chip::kRestrikeOutOfRange && r.Note == 0) r.Retrigger = 1;
  }
};

}  // namespace orvelant
