#include "chips/ApuVoice.hpp"

#include <cmath>

namespace orvelant {

std::uint8_t ApuLevelVolume(unsigned level) {
  if (level == 0) return 0;
  return std::uint8_t(std::lround(127.0 * std::sqrt(std::min(level, 15u) / 15.0)));
}

unsigned TApuVoice::Level(double now) const {
  if (Step == 0 || StepSeconds <= 0) return StartLevel;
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
  const unsigned level = On && !Muted ? Level(now) >> Shift : 0;
  r.Volume = ApuLevelVolume(level);
  if (restrike || r.Note == 0 || r.Volume == 0) r.Retrigger = 1;
}

}  // namespace orvelant
