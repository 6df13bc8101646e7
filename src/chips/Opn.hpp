// OPN FM core shared by the YM2203, YM2608 and YM2612: the key register, the operator
// and channel registers. A chip supplies only what differs (see TOpnFm below).
//
// Register map (either port; port 1 holds FM channels 4-6 on the YM2608 and YM2612):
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
//   0xB0-0xB3     feedback bits 5-3, algorithm bits 2-0
//   0xB4-0xB7     L bit 7, R bit 6, AMS bits 5-4, PMS bits 2-0
// Operator registers: address bits 3-2 select slot 1, 3, 2, 4 in register order,
// bits 1-0 the channel (3 is no channel).
#pragma once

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
      return true;
    }
    if (addr < 0x30) return false;
    if (addr > 0xB7) return true;

    const TOpnSlot slot = chip.ChannelSlot(port, addr);
    ChannelState& r = State.Current.Write(slot.Record);
    if (addr < 0xA0) {
      const unsigned op = OperatorOfSlot[(addr >> 2) & 3];
      const unsigned group = addr >> 4;
      kOpnOperatorRegisters[group - 3].Decode(r.Operator[op], data);
      chip.OperatorWritten(r, group, op);
      return true;
    }
    const unsigned x = slot.Latch;
    switch (addr & 0xFC) {
      case 0xA0:
        FNum[x] = std::uint16_t((FNum[x] & 0x700) | data);
        Pitch(State, r, x);
        break;
      case 0xA4:
        // Latched: takes effect with the next low-byte write.
        Block[x] = (data >> 3) & 7;
        FNum[x] = std::uint16_t((FNum[x] & 0xFF) | (data & 7u) << 8);
        break;
      case 0xB0:
        r.Algorithm = data & 7;
        r.Feedback = (data >> 3) & 7;
        if (Chip::kAlgorithmRestrikes) r.Retrigger = 1;
        r.ProgramPending = 1;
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
