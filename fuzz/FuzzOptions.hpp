// The conversion options a fuzz input switches on: one input bit per option, so the fuzzer
// reaches every combination.
#pragma once

#include <cstdint>

#include "run/Options.hpp"
#include "voices/Voice.hpp"
#include "vgm/Pellion.hpp"

namespace fuzz {

// Bytes of option bits at the start of an input.
inline constexpr std::size_t kOptionBytes = 3;

inline std::uint32_t OptionBits(const std::uint8_t* data) {
  return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16;
}

// Bits 0-18 and 22 of the input: orvelant's options.
inline orvelant::Options OrvelantOptions(std::uint32_t bits) {
  static constexpr std::uint32_t kBars[4] = {192, 32, 1024, 97};
  const auto on = [&](int bit) { return (bits >> bit & 1) != 0; };
  orvelant::Options o;
  o.PitchBend = on(0);
  o.PitchBendVib = on(1);
  o.Panpot = on(2);
  o.Velocity = on(3);
  o.ProgramChange = on(4);
  o.VoiceBank = on(5);
  o.TagMeta = on(6);
  o.Opl = on(7);
  o.Tracks = on(8);
  o.LoopMarkers = on(9);
  o.BarAuto = on(10);
  o.Preview = on(11);
  if (on(12)) o.OutputDir = "out";
  o.VoiceFormats = (on(13) ? orvelant::kVoicesWopn : 0) | (on(14) ? orvelant::kVoicesOpm : 0) |
                   (on(15) ? orvelant::kVoicesDmp : 0) | (on(16) ? orvelant::kVoicesWopl : 0);
  o.BarDeltaTime = kBars[bits >> 17 & 3];
  // The CLI refuses both loop conventions at once.
  o.LoopCc111 = on(22) && !o.LoopMarkers;
  return o;
}

// Bits 19-21 and 23: pellion's.
inline pellion::Options PellionOptions(std::uint32_t bits) {
  pellion::Options o;
  o.AllChips = (bits >> 19 & 1) != 0;
  o.Tags = (bits >> 20 & 1) != 0;
  o.Loop = (bits >> 21 & 1) != 0;
  o.FineSync = (bits >> 23 & 1) != 0;
  return o;
}

}  // namespace fuzz
