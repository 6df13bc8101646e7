// Wavetable core shared by the HuC6280 and the K051649: channels that each loop a
// 32-step wave at a pitch of their own. A chip model decodes its registers and hands
// this core each channel's pitch, level, pan, key and wave; the core writes the records.
//
// A wave is taken when the channel keys on, or when a pitch or level write finds its
// wave changed since; each distinct wave is a program of its own (kWaveChannel).
#pragma once

#include <array>
#include <cstdint>

#include "chips/SndBase.hpp"

namespace orvelant {

class TWaveTable {
 public:
  static constexpr unsigned kMaxChannels = 6;

  // Wave RAM of channel k: the chip writes its steps here.
  TWaveShape& Wave(unsigned k) {
    WaveDirty[k] = true;
    return Shapes[k];
  }
  const TWaveShape& PeekWave(unsigned k) const { return Shapes[k]; }
  // Marks channel k's wave as changed (a wave another channel shares was written).
  void Touch(unsigned k) { WaveDirty[k] = true; }

  // Pitch in Hz (0: none), level 0-127, pan 0-127 (64 centre), key.
  void SetPitch(TSndDevice& device, TMusicState& State, unsigned k, double hz);
  void SetLevel(TSndDevice& device, TMusicState& State, unsigned k, std::uint8_t volume);
  void SetPan(TSndDevice& device, TMusicState& State, unsigned k, std::uint8_t pan);
  void SetKey(TSndDevice& device, TMusicState& State, unsigned k, bool on);
  // Channel k stops playing its wave (noise, direct samples): no wave program; tone
  // again restores it.
  void SetTone(TSndDevice& device, TMusicState& State, unsigned k, bool tone);

  bool KeyOf(unsigned k) const { return Key[k]; }

 private:
  ChannelState& Record(TSndDevice& device, TMusicState& State, unsigned k);
  void TakeWave(TMusicState& State, ChannelState& r, unsigned k);

  std::array<TWaveShape, kMaxChannels> Shapes{};
  std::array<bool, kMaxChannels> WaveDirty{};
  std::array<bool, kMaxChannels> Key{};
  std::array<bool, kMaxChannels> SetUp{};
};

}  // namespace orvelant
