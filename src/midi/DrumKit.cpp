/*
 * Gives a sample a percussion key on first sight and returns the same key from then on. Both
 * lookups answer from their own map, but Assign marks keys in one shared table, so DAC and ADPCM
 * samples compete for keys and the result depends on the order in which they arrive.
 */
#include "midi/DrumKit.hpp"

namespace orvelant {

namespace {

// The keys of each kind, most typical first.
struct TKindKeys {
  std::uint8_t Count;
  std::uint8_t Keys[6];
};
// Indexed by int(TDrumKind), so the rows must keep the enum's order; slots past Count are zero and
// never read.
constexpr TKindKeys kKindKeys[5] = {
    {2, {gm::kBassDrum, gm::kAcousticBassDrum}},
    {3, {gm::kSnare, gm::kElectricSnare, gm::kClap}},
    {3, {gm::kClosedHat, gm::kPedalHat, gm::kOpenHat}},
    {6, {gm::kLowTom, gm::kLowMidTom, gm::kHighFloorTom, gm::kHighMidTom, gm::kLowFloorTom, gm::kHighTom}},
    {4, {gm::kCrash, gm::kCrash2, gm::kChina, gm::kSplash}},
};

}  // namespace

TDrumKind KindOf(const TSampleSound& sound) {
  // A kick is loud and nearly all low; a quieter or less pure low sound is a tom.
  if (sound.CrossingRate < 0.10 && sound.LowShare >= 0.85 && sound.Peak >= 64) return TDrumKind::Kick;
  // Reached by low sounds that failed the kick test: a rate of 0.05 with a peak of 50 lands here.
  if (sound.CrossingRate < 0.10) return TDrumKind::Tom;
  if (sound.CrossingRate < 0.25) return TDrumKind::Snare;
  return TDrumKind::HiHat;
}

std::uint8_t TDrumKit::Assign(TDrumKind kind) {
  const auto take = [&](const TKindKeys& kk) -> int {
    for (std::uint8_t i = 0; i < kk.Count; ++i)
      if (!Used[kk.Keys[i]]) {
        Used[kk.Keys[i]] = true;
        return kk.Keys[i];
      }
    return -1;
  };
  if (const int key = take(kKindKeys[int(kind)]); key >= 0) return std::uint8_t(key);
  for (const TKindKeys& kk : kKindKeys)
    if (const int key = take(kk); key >= 0) return std::uint8_t(key);
  return kKindKeys[int(kind)].Keys[0];  // every key taken: samples share
}

std::uint8_t TDrumKit::SampleKey(std::uint64_t hash, const TSampleSound& sound) {
  if (const auto it = Samples.find(hash); it != Samples.end()) return it->second;
  const std::uint8_t key = Assign(KindOf(sound));
  Samples.emplace(hash, key);
  return key;
}

std::uint8_t TDrumKit::AdpcmKey(std::uint16_t start, bool romA) {
  // Start 0x1200 becomes 0x11200 for ROM A, so equal addresses in the two ROMs stay separate
  // entries.
  const std::uint32_t sample = start | (romA ? 0x10000u : 0u);
  if (const auto it = Adpcm.find(sample); it != Adpcm.end()) return it->second;
  // The size is read before the insertion: the first new sample takes kind 0, the sixth 5 % 5 = 0
  // again.
  const std::uint8_t key = Assign(TDrumKind(Adpcm.size() % 5));
  Adpcm.emplace(sample, key);
  return key;
}

}  // namespace orvelant
