/*
 * Decodes the SSG registers on behalf of a host device, using that device's clock, note lookup and
 * channel mapping. Periods and mixer values are kept here, while the resulting notes and levels go
 * to the music state.
 */
#include "orvelant/sound/Ssg.hpp"

namespace orvelant {

void TSsg::Write(TSndDevice& device, TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  if (addr <= 5) {
    const unsigned k = addr >> 1;
    if (addr & 1)
      Period[k] = std::uint16_t((Period[k] & 0xFF) | (data & 0x0F) << 8);
    else
      Period[k] = std::uint16_t((Period[k] & 0xFF00) | data);
    ChannelState& r = State.Current.Write(Channel(device, k));
    if (!State.VoiceBank) r.PsgChannel = 1;
    // Period 0 is looked up as 0 Hz, which avoids a division by zero.
    const double hz = Period[k] == 0 ? 0.0 : device.Clock / Traits.ClockDivider / Period[k] / 32;
    device.Notes.Lookup(r.Note, r.PitchFine, hz);
    if (r.Note == 0) r.Retrigger = 1;
  } else if (addr == 6) {
    NoisePeriod = data;
  } else if (addr == 7) {
    for (unsigned k = 0; k < 3; ++k) Mixer[k] = std::uint16_t(((data >> k) & 1) + 2 * ((data >> (k + 3)) & 1));
    for (unsigned k = 0; k < 3; ++k) {
      const std::uint8_t ch = Channel(device, k);
      // Set on each mixer write, even when the bits are unchanged or PsgMixer returns a negative
      // value.
      if (Traits.MixerMarksVoice) State.Current.Write(ch).ProgramPending = 1;
      if (const int mix = TSndDevice::PsgMixer(State, ch, Mixer[k]); mix >= 0) Mix[k] = std::uint8_t(mix);
    }
  } else if (addr >= 8 && addr <= 10) {
    TSndDevice::PsgLevel(State, Channel(device, addr - 8u), data);
  }
}

}  // namespace orvelant
