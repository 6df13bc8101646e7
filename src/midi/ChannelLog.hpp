// What each MIDI channel's record did at every emission, with the chip-level facts a
// tracker module needs beside the notes: the voice at register values (its carriers'
// loudness taken out), the level, the fine pitch, the pan.
#pragma once

#include <cstdint>
#include <vector>

#include "chips/ChannelState.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

inline constexpr std::uint16_t kNoLogVoice = 0xFFFF;

struct TChannelStep {
  std::int32_t Tick = 0;
  std::uint8_t Channel = 0;
  // 1: a note starts (a key-on, a new note); 2: the sounding note is struck again or its
  // voice changed (the model asks for a restrike; the chip's key stays on).
  std::uint8_t Strike = 0;
  std::uint8_t KeyOn = 0;  // 0: the note ended
  std::uint8_t Note = 0;   // the chip's own key (the voice's octave taken back out)
  std::uint8_t PitchFine = kPitchOnNote;
  std::uint8_t Pan = 64;
  // FM: attenuation of the loudest carrier (total-level steps, 0 = loudest); tone
  // generators and OPLL: the 4-bit level, 15 = loudest.
  std::uint8_t Level = 0;
  std::uint16_t Voice = kNoLogVoice;  // index into TChannelLog::Voices
  std::uint8_t PsgMix = 0;            // tone generators: 0 tone, 1 noise, 2 both
};

// A voice as the chip holds it; YM2413: its instrument number too (0 = the user voice).
struct TLogVoice {
  TVoice Voice;
  std::uint8_t OpllPatch = 0;
  bool operator==(const TLogVoice&) const = default;
};

struct TChannelLog {
  std::vector<TChannelStep> Steps;  // in emission order
  std::vector<TLogVoice> Voices;    // distinct, carriers at their loudest
  bool VoiceBank = false;
  // Records the record after an emission: the state it was in before (`wasOn`, `wasNote`).
  void Add(std::int32_t tick, std::uint8_t channel, const ChannelState& cur, std::uint8_t wasOn, std::uint8_t wasNote);
};

}  // namespace orvelant
