// FM stand-ins for what the MIDI file plays that is no captured FM voice: the tone
// generators' programs (square 80, noise 76, tone and noise 77, and their preset voices
// in voice-bank mode) and the drums struck on MIDI channel 10. The WOPN and WOPL banks
// hold them so that a player with the song's bank finds a sound for every note.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "voices/Voice.hpp"

namespace orvelant {

// What a bank holds in one instrument slot.
struct TBankEntry {
  TVoice Voice;  // OPN/OPM form for WOPN, OPL form for WOPL
  std::string Name;
  std::uint8_t PercussionNote = 0;  // the fixed note a drum plays; 0 for melodic ones
};
using TBankEntries = std::array<std::optional<TBankEntry>, 128>;

// The sounds of a tone generator's programs and preset voices.
enum class TPsgSound : std::uint8_t { Tone, Noise, ToneAndNoise };
// A program that holds no captured voice: 76 noise, 77 tone and noise, else the square.
TPsgSound SoundOfProgram(std::size_t program);
// A preset voice of voice-bank mode (TVoice::TonePreset): tone and noise has four
// operators, noise full feedback.
TPsgSound SoundOfPreset(const TVoice& v);
// "PSG square", "PSG noise", "PSG tone+noise": the stand-ins' names.
const char* PsgSoundName(TPsgSound sound);

// The melodic bank: voice n as program n (a tone-generator preset as its stand-in), then
// the stand-in of every other program the MIDI file selects. opl: the WOPL forms.
TBankEntries MelodicEntries(const TVoiceSet& set, bool opl);
// The percussion bank: a drum with a fixed note for every key struck on channel 10.
TBankEntries PercussionEntries(const TVoiceSet& set, bool opl);

}  // namespace orvelant
