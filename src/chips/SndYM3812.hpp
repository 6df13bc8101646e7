// YM3812 (OPL2) and YM3526 (OPL): accepted and not converted. Every register write is
// taken and dropped, so OPL logs add no notes, voices or rhythm.
#pragma once

#include "chips/SndBase.hpp"

namespace orvelant {

class TSndYM3812 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  TSndYM3812();
  void WriteRegister(TMusicState&, std::uint8_t, std::uint8_t, std::uint8_t) override {}
};

}  // namespace orvelant
