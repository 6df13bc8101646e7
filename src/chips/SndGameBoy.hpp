// Game Boy DMG sound: two pulse channels (the first with a frequency sweep), a wave
// channel playing 32 4-bit samples, and a noise channel.
//
// Register map (VGM command 0xB3 aa dd writes 0xFF10 + aa; S98 image register aa):
//   0x00  NR10  -PPP NSSS  pulse 1 sweep: period P / 128 s, negate, shift
//   0x01  NR11  DDLL LLLL  duty (12.5, 25, 50, 75 %), length 64 - L (256 Hz steps)
//   0x02  NR12  VVVV APPP  start level, up (1) or down, P / 64 s a step (0 holds);
//                          0000 0xxx turns the channel's DAC off
//   0x03  NR13  frequency x bits 7-0
//   0x04  NR14  TL-- -XXX  trigger (keys the note), length counting on, x bits 10-8
//   0x06-0x09   NR21-NR24 pulse 2, as NR11-NR14
//   0x0A  NR30  E--- ----  wave DAC on
//   0x0B  NR31  length 256 - L
//   0x0C  NR32  -VV- ----  wave level: muted, 100 %, 50 %, 25 %
//   0x0D-0x0E   NR33-NR34 as NR13-NR14
//   0x10  NR41  --LL LLLL  noise length 64 - L
//   0x11  NR42  as NR12
//   0x12  NR43  SSSS WDDD  noise shift rate clock / 8 / r / 2^(S + 1) (r = D, 0.5 for 0),
//                          W the 7-bit (buzzing) mode
//   0x13  NR44  TL-- ----  as NR14
//   0x14  NR50  -LLL -RRR  left and right master levels
//   0x15  NR51  channel 4-1 to the left (bits 7-4) and right (bits 3-0): pan
//   0x16  NR52  P--- ----  power: off clears NR10-NR51 and silences every channel
//   0x20-0x2F   wave RAM: 32 4-bit samples, high nibble first
// Pulse f = clock / 32 / (2048 - x) (131072 / (2048 - x)); wave f = clock / 64 / (2048 - x).
// The noise is a part of its own (its rate / 128 as a pitch), with --drums percussion on
// MIDI channel 10.
#pragma once

#include <array>

#include "chips/ApuVoice.hpp"

namespace orvelant {

class TSndGameBoy : public TSndDevice {
 public:
  static const TSndModelClass Class;
  // Chip channels.
  enum : std::uint8_t { kPulse1, kPulse2, kWave, kNoise, kChannels };

  TSndGameBoy();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;
  bool Timed() const override { return true; }
  void Elapse(TMusicState& State, double seconds) override;
  void AttachDrums(TMusicState& State) override { NoiseSlot = State.AddDrums(TDrumSource::ApuNoise, this, 1); }

  // The wave RAM, 16 bytes of two samples each.
  std::array<std::uint8_t, 16> WaveRam{};

 private:
  std::array<std::uint8_t, 0x17> Reg{};
  std::array<TApuVoice, 4> Voice{};
  std::array<std::uint16_t, 3> Freq{};  // x of pulse 1, pulse 2, wave
  std::uint16_t SweepSteps = 0;
  double SweepFrom = 0;
  bool Power = true;
  double Now = 0;
  bool FirstWrite = true;
  int NoiseSlot = -1;

  void SetUp(TMusicState& State);
  void Trigger(TMusicState& State, unsigned k, std::uint8_t data);
  void Pitch(unsigned k);
  void Envelope(unsigned k);
  void Pan(TMusicState& State);
  void Sweep();
  void Publish(TMusicState& State, unsigned k, bool restrike);
  void NoiseDrum(TMusicState& State, bool hit);
  double NoiseRate() const;
  std::size_t WaveIndex(TMusicState& State) const;
};

}  // namespace orvelant
