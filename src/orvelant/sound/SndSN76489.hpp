// SN76489 (DCSG): 3 square-wave tone channels and 1 noise channel behind one data port.
//
// Data-port bytes (S98 register 0; register 1 is the Game Gear stereo byte, ignored):
//   1 cc 1 vvvv   latch channel cc, attenuation vvvv (15 = silent)
//   1 cc 0 dddd   latch channel cc, period bits 3-0 (noise control for channel 3)
//   0 x dddddd    period bits 9-4 of the latched channel
#pragma once

#include "orvelant/sound/SndBase.hpp"

namespace orvelant {

class TSndSN76489 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint8_t LatchedChannel = 0;
  std::uint16_t Period[4] = {0, 0, 0, 0};
  bool FirstWrite = true;

  TSndSN76489();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

 private:
  void SetUp(TMusicState& State);
};

}  // namespace orvelant
