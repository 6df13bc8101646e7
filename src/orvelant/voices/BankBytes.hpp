// What the WOPN and WOPL banks share: big-endian 16-bit numbers, 32-byte zero-padded
// names, and the sounding times a real voice gets (their players treat an instrument
// whose two times are 0 as blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvelant/voices/Voice.hpp"

namespace orvelant {

inline constexpr std::size_t kBankNameSize = 32;
inline constexpr std::uint16_t kBankKeyOnMs = 1000;
inline constexpr std::uint16_t kBankKeyOffMs = 500;

inline void PutBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// The name cut at a character boundary, always ended by at least one 0.
inline void PutBankName(std::vector<std::uint8_t>& out, const std::string& name) {
  const std::string cut = CutUtf8(name, kBankNameSize - 1);
  out.insert(out.end(), cut.begin(), cut.end());
  out.insert(out.end(), kBankNameSize - cut.size(), 0);
}

}  // namespace orvelant
