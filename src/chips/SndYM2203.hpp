// YM2203 (OPN): the OPNA's port 0 alone (FM channels 1-3 and the SSG), decoded like the
// YM2608. At a given clock it runs its FM and SSG at twice the YM2608's rate: an FM sample
// every 72 clocks (the YM2608's every 144), the SSG on clock / 2 (the YM2608's on
// clock / 4), so its pitches are the YM2608's at twice its clock.
#pragma once

#include "chips/SndYM2608.hpp"

namespace orvelant {

class TSndYM2203 : public TSndYM2608 {
 public:
  static const TSndModelClass Class;

  TSndYM2203() : TSndYM2608(2, 1) {}
};

}  // namespace orvelant
