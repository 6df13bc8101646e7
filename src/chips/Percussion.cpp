#include "chips/Percussion.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvelant {

namespace {

// Samples whose centred values stay within this many steps of 0 do not cross zero.
constexpr int kCrossingDeadband = 2;
// An 8-sample moving average keeps what lies below about an eighth of the sample rate.
constexpr std::size_t kLowPassTaps = 8;

}  // namespace

TSampleSound Listen(const std::uint8_t* bytes, std::size_t n) {
  TSampleSound s;
  if (n == 0) return s;
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mean += bytes[i];
    s.Peak = std::max<std::uint8_t>(s.Peak, std::uint8_t(std::abs(int(bytes[i]) - 128)));
  }
  mean /= double(n);
  double energy = 0, low = 0;
  int sign = 0, crossings = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = bytes[i] - mean;
    energy += x * x;
    if (x > kCrossingDeadband || x < -kCrossingDeadband) {
      const int now = x > 0 ? 1 : -1;
      if (sign != 0 && now != sign) ++crossings;
      sign = now;
    }
    if (i + 1 >= kLowPassTaps) {
      double sum = 0;
      for (std::size_t j = i + 1 - kLowPassTaps; j <= i; ++j) sum += bytes[j] - mean;
      const double y = sum / double(kLowPassTaps);
      low += y * y;
    }
  }
  s.CrossingRate = n > 1 ? double(crossings) / double(n - 1) : 0;
  if (n >= kLowPassTaps && energy > 0) s.LowShare = low * double(n) / double(n + 1 - kLowPassTaps) / energy;
  return s;
}

std::uint64_t SampleHash(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
  return h;
}

}  // namespace orvelant
