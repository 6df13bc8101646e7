// What the WOPN and WOPL banks share: big-endian 16-bit numbers, 32-byte zero-padded
// names, and the sounding times a real voice gets (their players treat an instrument
// whose two times are 0 as blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voices/Voice.hpp"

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

// Magic with its terminating zero, the version (little-endian) and one melodic and one
// percussion bank.
inline void PutBankHead(std::vector<std::uint8_t>& out, const char* magic, std::size_t magicSize,
                        std::uint16_t version) {
  out.insert(out.end(), magic, magic + magicSize);
  out.push_back(std::uint8_t(version));
  out.push_back(std::uint8_t(version >> 8));
  PutBigEndian16(out, 1);
  PutBigEndian16(out, 1);
}

// The melodic bank named after the song, with the bank numbers the MIDI file selects,
// then the percussion bank: no name, bank 0.
inline void PutBankMeta(std::vector<std::uint8_t>& out, const TVoiceSet& set) {
  PutBankName(out, set.SongName);
  out.push_back(set.BankLsb);
  out.push_back(set.BankMsb);
  PutBankName(out, "");
  out.push_back(0);
  out.push_back(0);
}

}  // namespace orvelant
