// AY-3-8910 and YM2149 (PSG): 3 square-wave tone channels, a shared noise generator,
// a mixer, 4-bit levels and an envelope mode.
//
// Register map (port 0; port-1 writes are ignored):
//   0-5     tone period A, B, C: even = fine 8 bits, odd = coarse bits 3-0
//   6       noise period bits 4-0 (stored only)
//   7       mixer: bits 0-2 tone off A B C, bits 3-5 noise off A B C
//   8-10    level A, B, C: bit 4 envelope mode, bits 3-0 level
//   11-15   envelope period and shape, I/O ports (ignored)
#pragma once

#include "orvelant/sound/SndBase.hpp"

class TSndAY38910 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint16_t Period[4] = {0, 0, 0, 0};
  std::uint16_t Mixer[4] = {1, 1, 1, 1};  // 1 tone disabled + 2 noise disabled
  std::uint8_t Mix[4] = {0, 0, 0, 0};     // 0 tone, 1 noise, 2 tone and noise
  std::uint8_t NoisePeriod = 0;

  TSndAY38910();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

 private:
  void TonePitch(TMusicState& State, unsigned k);
  void MixerRule(TMusicState& State, unsigned k);
  void Level(TMusicState& State, unsigned k, std::uint8_t data);
};

// The YM2149 decodes like the AY-3-8910; only the class name differs.
class TSndYM2149 : public TSndAY38910 {
 public:
  static const TSndModelClass Class;
};
