// HuC6280 PSG (PC Engine): six wavetable channels of 32 five-bit steps; channels 5 and 6
// also play noise; channel 2 can modulate channel 1's frequency (the LFO).
//
// Register map (S98 port 0, register = VGM aa = chip address - 0x800):
//   0x00  channel select, bits 2-0 (0-5; 6 and 7 select none)
//   0x01  main volume: L bits 7-4, R bits 3-0 (3 dB a step)
//   0x02  period bits 7-0 of the selected channel
//   0x03  period bits 11-8; tone f = clock / (32 x period)
//   0x04  control: bit 7 on, bit 6 DDA (direct samples), volume bits 4-0 (1.5 dB a step);
//         DDA without on resets the wave write index
//   0x05  balance: L bits 7-4, R bits 3-0 (3 dB a step)
//   0x06  wave data bits 4-0: the next wave step while the channel is off; the output
//         itself in DDA mode
//   0x07  noise (channels 5 and 6): bit 7 on, bits 4-0 frequency (steps clock / 64 /
//         (31 - bits))
//   0x08  LFO frequency
//   0x09  LFO control: bits 1-0 depth (0 off); while on, channel 2 modulates channel 1
//         and is not heard itself
// Chip channels 0-5 ("Wave 1" .. "Wave 6"). A period of 0 or a volume of 0 is silence.
// DDA runs are samples: with --drums each strikes a drum of its channel on MIDI channel
// 10; without it they give no notes and are counted. Noise with --drums is percussion.
#pragma once

#include <array>
#include <string>

#include "chips/WaveTable.hpp"

namespace orvelant {

class TSndHuC6280 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  TSndHuC6280();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;
  void AttachDrums(TMusicState& State) override {
    DdaSlot = State.AddDrums(TDrumSource::Dda, this, 6);
    NoiseSlot = State.AddDrums(TDrumSource::WaveNoise, this, 2);
  }
  std::string Unplayed() const override;

  // The registers as written.
  std::uint8_t Select = 0;
  std::uint8_t MainVolume = 0;
  std::uint8_t LfoControl = 0;
  std::array<std::uint16_t, 6> Period{};
  std::array<std::uint8_t, 6> Control{};
  std::array<std::uint8_t, 6> Balance{};
  std::array<std::uint8_t, 6> Noise{};
  std::array<std::uint8_t, 6> WaveIndex{};

 private:
  // Fields of the registers above.
  bool On(unsigned k) const { return (Control[k] & 0x80) != 0; }
  bool Dda(unsigned k) const { return (Control[k] & 0x40) != 0; }
  unsigned Volume(unsigned k) const { return Control[k] & 0x1F; }
  static unsigned Left(std::uint8_t lr) { return lr >> 4; }
  static unsigned Right(std::uint8_t lr) { return lr & 15; }
  bool NoiseOn(unsigned k) const { return k >= 4 && (Noise[k] & 0x80) != 0; }
  unsigned NoisePeriod(unsigned k) const { return 31 - (Noise[k] & 0x1F); }
  bool LfoOn() const { return (LfoControl & 3) != 0 && (LfoControl & 0x80) == 0; }

  void Pitch(TMusicState& State, unsigned k);
  void Level(TMusicState& State, unsigned k);
  void Key(TMusicState& State, unsigned k, bool wasDda, bool wasNoise);

  TWaveTable Waves;
  int DdaSlot = -1, NoiseSlot = -1;
  std::uint64_t UnplayedRuns = 0;  // DDA runs without --drums
};

}  // namespace orvelant
