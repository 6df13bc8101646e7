/*
 * Works out what a tone voice sounds like at a given time and writes it to its MIDI channel
 * record. Publish takes the envelope level from Level, scales it and converts it with
 * ApuLevelVolume; no state advances here, so the result depends on the time passed in. ApuCycle
 * separately draws one waveform cycle for a program.
 */
#include "chips/ApuVoice.hpp"

#include <cmath>

namespace orvelant {

std::uint8_t ApuLevelVolume(unsigned level) {
  if (level == 0) return 0;
  return std::uint8_t(std::lround(127.0 * std::sqrt(std::min(level, 15u) / 15.0)));
}

std::vector<std::int8_t> ApuCycle(unsigned program, const std::vector<std::array<std::uint8_t, 16>>& waves) {
  // 4-bit level v as -120 (0) to +120 (15).
  const auto level = [](unsigned v) { return std::int8_t(int(v) * 16 - 120); };
  std::vector<std::int8_t> cycle;
  const auto pulse = [&](unsigned high) {  // high eighths of eight
    for (unsigned i = 0; i < 8; ++i) cycle.push_back(level(i < high ? 15 : 0));
  };
  if (program == kMixPrograms[kMixTone]) {
    pulse(4);
  } else if (program == kMixPrograms[kMixPulse25]) {
    pulse(2);
  } else if (program == kMixPrograms[kMixPulse12]) {
    pulse(1);
  } else if (program == kMixPrograms[kMixTriangle]) {
    // The NES triangle steps 15 down to 0 and up again.
    for (unsigned i = 0; i < 32; ++i) cycle.push_back(level(i < 16 ? 15 - i : i - 16));
  } else if (program >= kMixPrograms[kMixWave] && program - kMixPrograms[kMixWave] < waves.size()) {
    for (const std::uint8_t b : waves[program - kMixPrograms[kMixWave]]) {
      cycle.push_back(level(b >> 4));  // high nibble plays first
      cycle.push_back(level(b & 15));
    }
  }
  return cycle;
}

unsigned TApuVoice::Level(double now) const {
  if (Step == 0 || StepSeconds <= 0) return StartLevel;
  // The tiny addition keeps rounding error from losing a step that has just completed. Falling
  // from level 12, step 12 gives 0 and, when looping, step 13 gives 15.
  const auto steps = long(std::floor((now - KeyedAt) / StepSeconds + 1e-9));
  if (steps <= 0) return StartLevel;
  if (Step < 0) {
    if (steps <= StartLevel) return unsigned(StartLevel - steps);
    // The NES envelope loops from 15 after reaching 0.
    return Loop ? unsigned(15 - (steps - StartLevel - 1) % 16) : 0;
  }
  return unsigned(std::min<long>(15, StartLevel + steps));
}

void TApuVoice::Publish(TSndDevice& device, TMusicState& State, std::uint8_t ch, double now, bool restrike) {
  ChannelState& r = State.Current.Write(ch);
  if (r.PsgMix != PsgMix) {
    r.PsgMix = PsgMix;
    r.ProgramPending = 1;
  }
  device.Notes.Lookup(r.Note, r.PitchFine, Hz);
  // Shift acts on the linear level, before the square root: level 13 with Shift 2 becomes 3,
  // written as 57.
  const unsigned level = On && !Muted ? Level(now) >> Shift : 0;
  r.Volume = ApuLevelVolume(level);
  // Silence or a missing pitch also asks for a new strike, so a later return to the same note is
  // not taken as the old one continuing.
  if (restrike || r.Note == 0 || r.Volume == 0) r.Retrigger = 1;
}

}  // namespace orvelant
