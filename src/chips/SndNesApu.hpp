// NES APU (2A03): two pulse channels, a triangle, a noise channel and the DPCM sample unit.
//
// Register map (VGM command 0xB4 aa dd writes 0x4000 + aa; S98 image register aa):
//   0x00/0x04  pulse 1/2: DDLC VVVV  duty (12.5, 25, 50, 75 %), L length halt and envelope
//              loop, C constant level, V level or envelope period ((V + 1) / 240 s a step)
//   0x01/0x05  pulse 1/2 sweep: EPPP NSSS  enable, period (P + 1) / 120 s, negate, shift
//   0x02/0x06  pulse 1/2 timer bits 7-0
//   0x03/0x07  pulse 1/2: LLLL LTTT  length index, timer bits 10-8; keys the note
//   0x08       triangle: CRRR RRRR  C length halt and linear control, R linear reload
//   0x0A/0x0B  triangle timer bits 7-0 / LLLL LTTT (keys the note)
//   0x0C       noise: --LC VVVV as the pulses
//   0x0E       noise: M--- PPPP  short mode, period index
//   0x0F       noise: LLLL L---  length index (keys the note)
//   0x10       DPCM: IL-- RRRR  irq, loop, rate index
//   0x12/0x13  DPCM sample address 0xC000 + A x 64, length L x 16 + 1 bytes
//   0x15       enables: bit 0-4 pulse 1, pulse 2, triangle, noise, DPCM (DPCM: starts)
// Pulse f = clock / (16 (t + 1)), muted below t = 8 or when the sweep's target passes
// 0x7FF; triangle f = clock / (32 (t + 1)). Length counters count at 120 Hz, the
// triangle's linear counter at 240 Hz. The noise is a part of its own (its period index
// as a pitch), with --drums percussion on MIDI channel 10, as is the DPCM unit (keyed by
// sample address and length); without --drums the DPCM unit gives no notes.
#pragma once

#include <array>

#include "chips/ApuVoice.hpp"

namespace orvelant {

class TSndNesApu : public TSndDevice {
 public:
  static const TSndModelClass Class;
  // Chip channels.
  enum : std::uint8_t { kPulse1, kPulse2, kTriangle, kNoise, kDpcm, kChannels };

  TSndNesApu();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;
  bool Timed() const override { return true; }
  void Elapse(TMusicState& State, double seconds) override;
  void AttachDrums(TMusicState& State) override {
    NoiseSlot = State.AddDrums(TDrumSource::ApuNoise, this, 1);
    DpcmSlot = State.AddDrums(TDrumSource::Dpcm, this, 1);
  }
  std::string Unplayed() const override;

 private:
  std::array<std::uint8_t, 0x18> Reg{};
  std::array<TApuVoice, 4> Voice{};
  std::array<std::uint16_t, 3> Timer{};       // pulse 1, pulse 2, triangle
  std::array<std::uint16_t, 2> SweepSteps{};  // sweep steps applied since the key-on
  std::array<double, 2> SweepFrom{};
  std::uint8_t Enabled = 0;
  double Now = 0;
  bool FirstWrite = true;
  int NoiseSlot = -1, DpcmSlot = -1;
  double DpcmEndsAt = -1;
  std::uint64_t UnplayedStarts = 0;

  void SetUp(TMusicState& State);
  void Key(TMusicState& State, unsigned k);
  void Pitch(unsigned k);
  void Sweep(unsigned k);
  void Publish(TMusicState& State, unsigned k, bool restrike);
  void NoiseDrum(TMusicState& State, bool hit);
  void StartDpcm(TMusicState& State);
};

}  // namespace orvelant
