// The model class the converter builds for each S98 device-type code.
#pragma once

#include <cstdint>

#include "orvelant/sound/SndBase.hpp"

namespace orvelant {

const TSndModelClass& ModelClassForType(std::uint32_t deviceType);

}  // namespace orvelant
