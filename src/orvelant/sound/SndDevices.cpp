#include "orvelant/sound/SndDevices.hpp"

#include "orvelant/sound/SndAY38910.hpp"
#include "orvelant/sound/SndSN76489.hpp"
#include "orvelant/sound/SndYM2151.hpp"
#include "orvelant/sound/SndYM2203.hpp"
#include "orvelant/sound/SndYM2413.hpp"
#include "orvelant/sound/SndYM2608.hpp"
#include "orvelant/sound/SndYM2612.hpp"
#include "orvelant/sound/SndYM3812.hpp"

namespace orvelant {

const TSndModelClass& ModelClassForType(std::uint32_t deviceType) {
  // Index: S98 device-type code; codes past the table are chips without a model.
  static const TSndModelClass* const kModels[] = {
      &TSndNothing::Class,  // 0 none
      &TSndYM2149::Class,   // 1 YM2149
      &TSndYM2203::Class,   // 2 YM2203
      &TSndYM2612::Class,   // 3 YM2612
      &TSndYM2608::Class,   // 4 YM2608
      &TSndYM2151::Class,   // 5 YM2151
      &TSndYM2413::Class,   // 6 YM2413
      &TSndYM3812::Class,   // 7 YM3526
      &TSndYM3812::Class,   // 8 YM3812
      &TSndNothing::Class,  // 9 YMF262
      &TSndNothing::Class,  // 10
      &TSndNothing::Class,  // 11
      &TSndNothing::Class,  // 12
      &TSndNothing::Class,  // 13
      &TSndNothing::Class,  // 14
      &TSndAY38910::Class,  // 15 AY-3-8910
      &TSndSN76489::Class,  // 16 SN76489
  };
  return deviceType < std::size(kModels) ? *kModels[deviceType] : TSndNothing::Class;
}

}  // namespace orvelant
