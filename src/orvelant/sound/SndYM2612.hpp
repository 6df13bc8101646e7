// YM2612 (OPN2): 6 FM channels on fixed MIDI channels 0-5. DAC, LFO, timers and the
// channel-3 special mode are not modelled.
//
// Register map (both ports; port 1 holds FM channels 4-6):
//   0x28          key on/off: bits 7-4 operator keys, bits 2-0 channel (0-2, 4-6)
//   0x30-0x3F     DT bits 6-4, MUL bits 3-0
//   0x40-0x4F     TL bits 6-0 (a modulator write restrikes the note)
//   0x50-0x5F     KS bits 7-6, AR bits 4-0
//   0x60-0x6F     AM bit 7, DR bits 4-0
//   0x70-0x7F     SR bits 4-0
//   0x80-0x8F     SL bits 7-4, RR bits 3-0
//   0x90-0x9F     SSG-EG bits 3-0
//   0xA0-0xA3     F-number low 8 bits (latches the high bits)
//   0xA4-0xA7     block bits 5-3, F-number high bits 2-0
//   0xB0-0xB3     feedback bits 5-3, algorithm bits 2-0
//   0xB4-0xB7     L bit 7, R bit 6, AMS bits 5-4, PMS bits 2-0
// Operator registers: address bits 3-2 select slot 1, 3, 2, 4 in register order.
#pragma once

#include "orvelant/sound/SndBase.hpp"

// MIDI channel of each FM index (channel registers: port x 4 + (Addr & 3); key register:
// port x 8 + (Data & 7)); the missing fourth position folds onto the port's third channel.
inline constexpr std::uint8_t Opn2ChannelTable[16] = {0, 1, 2, 2, 3, 4, 5, 5, 3, 4, 5, 5, 3, 4, 5, 5};

class TSndYM2612 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint8_t CurrentPort = 0;
  std::uint16_t FNum[16] = {};  // latched 11-bit F-number per MIDI channel
  std::uint8_t Block[16] = {};  // latched block per MIDI channel

  TSndYM2612();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

 private:
  void TotalLevel(ChannelState& r, unsigned op);
  void FmPitch(TMusicState& State, std::uint8_t c);
};
