// SN76489 (DCSG): 3 square-wave tone channels and 1 noise channel behind one data port.
//
// Data-port bytes (S98 register 0; register 1 is the Game Gear stereo byte, ignored):
//   1 cc 1 vvvv   latch channel cc, attenuation vvvv (15 = silent)
//   1 cc 0 dddd   latch channel cc, period bits 3-0 (noise control for channel 3)
//   0 x dddddd    period bits 9-4 of the latched channel
// Noise control (channel 3 period bits): bit 2 white (1) or periodic (0), bits 1-0 shift
// rate N/512, N/1024, N/2048 or tone channel 3's period. With --drums the noise channel is
// percussion: a hit when it becomes audible or its control is written while audible.
#pragma once

#include "chips/SndBase.hpp"

namespace orvelant {

class TSndSN76489 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint8_t LatchedChannel = 0;
  std::uint16_t Period[4] = {0, 0, 0, 0};
  bool FirstWrite = true;

  // --drums: the noise channel's slot (-1: none) and its attenuation.
  int DrumSlot = -1;
  std::uint8_t NoiseAttenuation = 15;

  TSndSN76489();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;
  void AttachDrums(TMusicState& State) override { DrumSlot = State.AddDrums(TDrumSource::DcsgNoise, this, 1); }

 private:
  void SetUp(TMusicState& State);
  void NoiseDrum(TMusicState& State, std::uint8_t strike);
};

}  // namespace orvelant
