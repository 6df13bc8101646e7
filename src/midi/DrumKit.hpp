// --drums: the General MIDI key of every DAC sample and ADPCM sample a song plays, chosen
// the first time it sounds. A DAC sample is known by its first bytes and keyed by how it
// sounds: loud, nearly all its energy low and few zero crossings a kick; few crossings
// otherwise a tom; more a snare; many a hi-hat. Distinct samples get distinct keys while the kit has them:
// another key of the same kind, else the first free key of kick, snare, hi-hat, toms,
// crash in that order. ADPCM samples, known by their start address, take the kinds in
// that order as they come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "chips/Percussion.hpp"

namespace orvelant {

enum class TDrumKind : std::uint8_t { Kick, Snare, HiHat, Tom, Crash };

TDrumKind KindOf(const TSampleSound& sound);

class TDrumKit {
 public:
  // The key of the DAC sample named hash, which sounds like sound.
  std::uint8_t SampleKey(std::uint64_t hash, const TSampleSound& sound);
  // The key of the ADPCM sample at this start address; the YM2610's ADPCM-A samples lie
  // in a ROM of their own, apart from the ADPCM-B ones.
  std::uint8_t AdpcmKey(std::uint16_t start, bool romA = false);

 private:
  std::uint8_t Assign(TDrumKind kind);
  std::unordered_map<std::uint64_t, std::uint8_t> Samples;  // hash: key
  std::unordered_map<std::uint32_t, std::uint8_t> Adpcm;    // start address (bit 16: ROM A): key
  std::array<bool, 128> Used{};
};

}  // namespace orvelant
