// Bytes held, bytes read in place, and the pump a window hands a long run so it stays live.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace base {

using Bytes = std::vector<std::uint8_t>;
// Bytes read in place: a vector, or a file mapped in memory.
using ByteView = std::span<const std::uint8_t>;
// Called between steps of a long run; may be empty.
using Pump = std::function<void()>;

}  // namespace base
