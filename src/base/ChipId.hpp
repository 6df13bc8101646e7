// Every sound chip the project knows, by an id of its own: each file format maps its own
// codes into it (S98 device types in the chip table's rows, VGM clock fields in the VGM
// reader), and the chip table is keyed by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

enum class ChipId : std::uint8_t {
  None,
  YM2149,
  YM2203,
  YM2612,
  YM2608,
  YM2151,
  YM2413,
  YM3526,
  YM3812,
  YMF262,
  AY38910,
  SN76489,
  // Chips only VGM carries: S98 has no device type for them.
  YM2610,
  YM2610B,
  NesApu,
  GameBoy,
  HuC6280,
  K051649,
  Count
};

inline constexpr std::size_t kChipIdCount = std::size_t(ChipId::Count);

}  // namespace base
