// pellion's options, one row each (base/OptionTable.hpp): what pellion-cli parses and
// prints in --help, what the fuzz targets switch, what the window shows.
#pragma once

#include <span>

#include "base/OptionTable.hpp"
#include "vgm/Pellion.hpp"

namespace pellion {

using OptionRow = base::OptionRow<Options>;
std::span<const OptionRow> OptionTable();

}  // namespace pellion
