// K051649 SCC (Konami, MSX) and K052539 SCC+: five wavetable channels of 32 signed 8-bit
// steps.
//
// Register map (the chip's memory map from 0x9800; S98 port 0 unless marked 1):
//   0x00-0x7F     waves of channels 1-4, 32 bytes each; on the K051649 channel 5 plays
//                 channel 4's wave
//   0x80-0x89     periods: channel n bits 7-0 at 0x80 + 2n, bits 11-8 at 0x81 + 2n;
//                 f = 3.58 MHz / (32 x (period + 1)); the VGM header's clock is half
//                 that (1789772), so f = clock / (16 x (period + 1))
//   0x8A-0x8E     volumes, bits 3-0 (linear)
//   0x8F          key mask: bit n channel n + 1 on
//   0x00-0x1F 1   the K052539's own wave of channel 5; once written, channel 5 plays it
// Chip channels 0-4 ("SCC 1" .. "SCC 5").
#pragma once

#include <array>

#include "chips/WaveTable.hpp"

namespace orvelant {

class TSndK051649 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  TSndK051649();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

  std::array<std::uint16_t, 5> Period{};
  std::array<std::uint8_t, 5> Volume{};
  std::uint8_t KeyMask = 0;
  bool OwnFifthWave = false;  // a K052539: channel 5 has a wave of its own

 private:
  bool On(unsigned k) const { return (KeyMask >> k & 1) != 0; }
  void WaveStep(unsigned k, unsigned step, std::uint8_t data);

  TWaveTable Waves;
};

}  // namespace orvelant
