// AY-3-8910 and YM2149 (PSG): the SSG core (Ssg.hpp) on chip channels 0-2, tone
// frequency clock / period / 32. Port-1 writes are ignored.
#pragma once

#include "chips/Ssg.hpp"

namespace orvelant {

class TSndAY38910 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  TSsg Ssg{{0, 1.0, false}};

  TSndAY38910();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override {
    if (Port == 0) Ssg.Write(*this, State, Addr, Data);
  }
  void AttachDrums(TMusicState& State) override { Ssg.AttachDrums(*this, State); }
};

// The YM2149 decodes like the AY-3-8910; only the class name differs.
class TSndYM2149 : public TSndAY38910 {
 public:
  static const TSndModelClass Class;
};

}  // namespace orvelant
