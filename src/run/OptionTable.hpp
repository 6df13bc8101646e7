// orvelant's options, one row each (base/OptionTable.hpp): what orvelant-cli parses and
// prints in --help, what the fuzz targets switch, what the window shows.
#pragma once

#include <span>

#include "base/OptionTable.hpp"
#include "run/Options.hpp"

namespace orvelant {

using OptionRow = base::OptionRow<Options>;
std::span<const OptionRow> OptionTable();

}  // namespace orvelant
