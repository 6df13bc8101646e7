// The conversion options a fuzz input switches on: one input bit per option, each read
// from its option's row, so the fuzzer reaches every combination of every option.
#pragma once

#include <cstdint>

#include "run/OptionTable.hpp"
#include "vgm/OptionTable.hpp"

namespace fuzz {

// Bytes of option bits at the start of an input.
inline constexpr std::size_t kOptionBytes = 4;

inline std::uint32_t OptionBits(const std::uint8_t* data) {
  return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
         std::uint32_t(data[3]) << 24;
}

inline orvelant::Options OrvelantOptions(std::uint32_t bits) {
  return base::FuzzOptions(orvelant::OptionTable(), bits);
}

inline pellion::Options PellionOptions(std::uint32_t bits) { return base::FuzzOptions(pellion::OptionTable(), bits); }

}  // namespace fuzz
