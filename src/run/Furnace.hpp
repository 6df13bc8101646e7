// The Furnace module of one output source (--furnace): its chips as Furnace systems, a
// Furnace channel for each chip channel, read from the converter's channel log.
#pragma once

#include <string>
#include <vector>

#include "chips/Chips.hpp"
#include "module/FurSong.hpp"
#include "run/Tracks.hpp"
#include "s98/S98Tag.hpp"

namespace orvelant {

// The systems and channels of the source's devices; no system when none of its chips has one.
TFurPlan FurPlanOf(const TTrackSource& source, TChipTable chips, const s98::TagFields& tag);

}  // namespace orvelant
