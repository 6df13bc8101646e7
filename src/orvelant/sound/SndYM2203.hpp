// YM2203 (OPN): the OPNA's port 0 alone (FM channels 1-3 and the SSG); decoded
// exactly like the YM2608, told apart only by its class name.
#pragma once

#include "orvelant/sound/SndYM2608.hpp"

namespace orvelant {

class TSndYM2203 : public TSndYM2608 {
 public:
  static const TSndModelClass Class;
};

}  // namespace orvelant
