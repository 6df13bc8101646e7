// YM2608 (OPNA): 6 FM channels, 3 SSG channels, 6 rhythm instruments.
//
// Register map (port 0 unless marked 0/1; port 1 holds the ADPCM unit at 0x00-0x1D):
//   0x00-0x05     SSG tone period A, B, C (fine 8 bits, coarse 4 bits)
//   0x07          SSG mixer: bits 0-2 tone off, bits 3-5 noise off
//   0x08-0x0A     SSG level: bit 4 envelope mode, bits 3-0 level
//   0x10          rhythm key: bits 0-5 BD SD TOP HH TOM RIM, bit 7 dump
//   0x11          rhythm total level, bits 5-0
//   0x18-0x1D     rhythm instrument level, bits 5-0 (bits 7-6 output select)
//   0x28     0/1  key on/off: bits 7-4 operator keys, bits 2-0 channel (0-2, 4-6)
//   0x30-0x3F 0/1 DT bits 6-4, MUL bits 3-0
//   0x40-0x4F 0/1 TL bits 6-0
//   0x50-0x5F 0/1 KS bits 7-6, AR bits 4-0
//   0x60-0x6F 0/1 AM bit 7, DR bits 4-0
//   0x70-0x7F 0/1 SR bits 4-0
//   0x80-0x8F 0/1 SL bits 7-4, RR bits 3-0
//   0x90-0x9F 0/1 SSG-EG bits 3-0
//   0xA0-0xA3 0/1 F-number low 8 bits (latches the high bits)
//   0xA4-0xA7 0/1 block bits 5-3, F-number high bits 2-0
//   0xB0-0xB3 0/1 feedback bits 5-3, algorithm bits 2-0
//   0xB4-0xB7 0/1 L bit 7, R bit 6, AMS bits 5-4, PMS bits 2-0
// Operator registers: address bits 3-2 select slot 1, 3, 2, 4 in register order.
#pragma once

#include "orvelant/sound/SndBase.hpp"

class TSndYM2608 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint16_t SsgPeriod[4] = {0, 0, 0, 0};
  std::uint16_t SsgMixMode[4] = {1, 1, 1, 1};
  std::uint8_t SsgMix[4] = {0, 0, 0, 0};
  std::uint32_t FNum[8] = {};
  std::uint32_t Block[8] = {};

  TSndYM2608();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

 private:
  ChannelState& Record(TMusicState& State, std::uint8_t chipChannel) const;
  void FmPitch(TMusicState& State, unsigned x);
  void SsgPitch(TMusicState& State, unsigned n);
  void SsgMixer(TMusicState& State, std::uint8_t data);
  void SsgLevel(TMusicState& State, unsigned n, std::uint8_t data);
};
