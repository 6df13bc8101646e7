// Shared engine of the NES APU and Game Boy tone channels: a channel whose sound runs on
// its own between register writes. A length counter ends a note after a set time, an
// envelope steps its 4-bit level up or down at a set rate, a sweep steps its period; the
// model tells the engine the time at every write and wait, and the engine writes the
// channel's record (pitch, level as expression, retrigger).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "chips/SndBase.hpp"

namespace orvelant {

// Expression of a 4-bit linear level: the square root of its share of 15, as MIDI
// expression scales amplitude by its square.
std::uint8_t ApuLevelVolume(unsigned level);

// One cycle of what a program of the NES APU or Game Boy plays (kMixPrograms), levels
// -128 to 127: a pulse of its duty, the NES triangle's 32 steps, a Game Boy wave of Waves;
// empty for other programs.
std::vector<std::int8_t> ApuCycle(unsigned program, const std::vector<std::array<std::uint8_t, 16>>& waves);

struct TApuVoice {
  // Pitch in Hz; 0 for none.
  double Hz = 0;
  // Sounding: keyed, enabled and not ended by its length counter.
  bool On = false;
  // Envelope: level at the key-on, step (+1, -1, 0 for a fixed level), seconds a step,
  // whether it starts over at the end (NES loop flag), and the time of the key-on.
  std::uint8_t StartLevel = 0;
  int Step = 0;
  double StepSeconds = 0;
  bool Loop = false;
  double KeyedAt = 0;
  // Length counter: the time it ends the note; negative when it does not.
  double EndsAt = -1;
  // Output scale beside the level (Game Boy wave channel: 100, 50, 25 %, 0 muted).
  std::uint8_t Shift = 0;
  bool Muted = false;
  std::uint8_t PsgMix = 0;  // the program's sound: ChannelState::PsgMix

  // The level at time now.
  unsigned Level(double now) const;
  // Length counter: ends the note at time now + seconds.
  void EndAfter(double now, double seconds) { EndsAt = now + seconds; }
  // Writes the record of MIDI channel ch at time now; restrike strikes the note again.
  void Publish(TSndDevice& device, TMusicState& State, std::uint8_t ch, double now, bool restrike);
  // Whether time now ends the note.
  bool Ends(double now) const { return On && EndsAt >= 0 && now >= EndsAt; }
};

}  // namespace orvelant
