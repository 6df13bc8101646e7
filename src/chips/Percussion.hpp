// --drums: what a percussion source sounds like. A noise hit as the General MIDI key it
// resembles: noise that steps its shift register often is a hiss (hi-hat), less often a
// rattle (snare), rarely a thump (kick); a hiss or rattle that rings on is an open hi-hat
// or a crash. Periodic noise of the SN76489 is a buzz with a pitch: a tom by that pitch.
// A DAC sample by its first bytes: their hash names it, their sound picks its key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvelant {

// General MIDI percussion keys (channel 10).
namespace gm {
inline constexpr std::uint8_t kBassDrum = 36, kAcousticBassDrum = 35, kSnare = 38, kElectricSnare = 40, kClap = 39,
                              kClosedHat = 42, kPedalHat = 44, kOpenHat = 46, kLowFloorTom = 41, kHighFloorTom = 43,
                              kLowTom = 45, kLowMidTom = 47, kHighMidTom = 48, kHighTom = 50, kCrash = 49, kCrash2 = 57,
                              kChina = 52, kSplash = 55;
}  // namespace gm

struct TNoiseKeys {
  std::uint8_t Short, Long;
};

// SN76489 noise by its shift period in clocks / 32: 16, 32, 64 (N/512, N/1024, N/2048) or
// tone channel 3's period.
constexpr TNoiseKeys DcsgNoiseKeys(bool white, unsigned period) {
  if (!white) {
    const std::uint8_t tom = period <= 22   ? gm::kHighTom
                             : period <= 45 ? gm::kLowMidTom
                             : period <= 90 ? gm::kLowTom
                                            : gm::kLowFloorTom;
    return {tom, tom};
  }
  if (period <= 22) return {gm::kClosedHat, gm::kOpenHat};
  if (period <= 45) return {gm::kSnare, gm::kCrash};
  return {gm::kBassDrum, gm::kBassDrum};
}

// SSG/PSG noise by its period register (bits 4-0; 0 steps as 1).
constexpr TNoiseKeys SsgNoiseKeys(unsigned period) {
  if (period <= 3) return {gm::kClosedHat, gm::kOpenHat};
  if (period <= 10) return {gm::kSnare, gm::kCrash};
  if (period <= 20) return {gm::kLowTom, gm::kLowTom};
  return {gm::kBassDrum, gm::kBassDrum};
}

// NES APU noise by its period index (0-15, shifts at clock / 4 to clock / 4068): the fastest
// four a hiss, the next four a rattle, the slower ones a thump; the short (93-step) mode
// buzzes with a pitch, a tom.
constexpr TNoiseKeys ApuNoiseKeys(unsigned index, bool shortMode) {
  if (shortMode) return index <= 7 ? TNoiseKeys{gm::kHighTom, gm::kHighTom} : TNoiseKeys{gm::kLowTom, gm::kLowTom};
  if (index <= 3) return {gm::kClosedHat, gm::kOpenHat};
  if (index <= 7) return {gm::kSnare, gm::kCrash};
  return {gm::kBassDrum, gm::kBassDrum};
}

// Game Boy noise by its shift rate in Hz (524288 / r / 2^(s + 1) at 4.19 MHz): from
// 100 kHz a hiss, from 6 kHz a rattle, below a thump; 7-bit mode a tom.
constexpr TNoiseKeys DmgNoiseKeys(double rateHz, bool shortMode) {
  if (shortMode) return rateHz >= 20000 ? TNoiseKeys{gm::kHighTom, gm::kHighTom} : TNoiseKeys{gm::kLowTom, gm::kLowTom};
  if (rateHz >= 100000) return {gm::kClosedHat, gm::kOpenHat};
  if (rateHz >= 6000) return {gm::kSnare, gm::kCrash};
  return {gm::kBassDrum, gm::kBassDrum};
}

// DAC bytes this close to the centre (128) are silence: a sample's head starts after them.
inline constexpr int kDacSilence = 8;
constexpr bool DacSilent(std::uint8_t b) { return b >= 128 - kDacSilence && b <= 128 + kDacSilence; }

// What the first bytes of an unsigned 8-bit sample sound like.
struct TSampleSound {
  double LowShare = 0;      // share of the energy below about an eighth of the sample rate
  double CrossingRate = 0;  // zero crossings per sample
  std::uint8_t Peak = 0;    // largest distance from the centre (128), 0-128
};
TSampleSound Listen(const std::uint8_t* bytes, std::size_t n);

// FNV-1a: the name of a sample by its first bytes.
std::uint64_t SampleHash(const std::uint8_t* bytes, std::size_t n);

}  // namespace orvelant
