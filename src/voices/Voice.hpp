// A captured FM voice as the chip's registers hold it, and the formats it can leave in.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chips/ChannelState.hpp"

namespace orvelant {

// True for the OPN family (YM2612, YM2608, YM2203).
bool IsOpn(TVoiceChip chip);

// One operator; each field at its register width.
// Four-operator voices (OPN, OPM): AR DR SR 5 bits, RR SL 4, TL 7, KS 2, MUL 4, DT 3,
// DT2 2 (OPM only), AM 1, SSG-EG 4 (OPN only).
// Two-operator voices (OPLL, tone-generator presets): AR DR RR SL 4 bits, TL 6, KSL 2,
// KSR 1, EG type 1, VIB 1, AM 1, MUL 4, waveform 5.
using TVoiceOperator = TOperatorState;

struct TVoice {
  TVoiceChip Chip = TVoiceChip::None;
  std::uint8_t Algorithm = 0;  // 0-7 OPN/OPM connections, 8 = two operators
  std::uint8_t Feedback = 0;
  std::uint8_t Ams = 0;
  std::uint8_t Pms = 0;
  std::array<TVoiceOperator, 4> Operator{};  // algorithm order; 0-1 for two operators
  std::int16_t NoteOffset = 0;               // semitones that undo the octave the MIDI notes carry
  bool TonePreset = false;                   // a tone generator's preset voice (voice-bank mode)
  TWaveShape Wave{};                         // Chip Wave: the wave a wavetable channel loops

  bool operator==(const TVoice&) const = default;
};

// The voices of one MIDI file: voice n is the one program n selects.
struct TVoiceSet {
  std::string SongName;
  std::uint8_t BankMsb = 0;  // the bank the MIDI selects (voice-bank mode: 124/1)
  std::uint8_t BankLsb = 0;
  std::vector<TVoice> Voices;
  // What the MIDI file plays: the programs it selects and the keys it strikes on channel
  // 10. The WOPN and WOPL banks give each a sound (see StandIns.hpp).
  std::bitset<128> Programs;
  std::bitset<128> DrumKeys;
  // The octaves each program plays notes in (bit j for keys 12j to 12j+11), and the time
  // into its notes by which half of its sounding time has passed, in seconds (0: no
  // notes): song.sf2 samples a voice in these octaves, its loop with the timbre it has then.
  std::array<std::uint16_t, 128> Octaves{};
  std::array<float, 128> TimbreSeconds{};
  // The part that first plays each program, as a track is named ("YM2612 FM 1"; empty:
  // none known): song.sf2 names its presets after them.
  std::array<std::string, 128> Parts;
  // One cycle of the waveform a program plays (levels -128 to 127), for the programs of the
  // NES and Game Boy pulses, triangle and waves; empty: the program's PSG sound.
  std::array<std::vector<std::int8_t>, 128> Cycles{};
};

// A four-operator voice in the OPN/OPM layout. Two-operator voices become algorithm 4
// with the modulator on operator 1, the carrier on operator 2 and operators 3 and 4
// silent; their rates, levels and multiples are taken to the nearest four-operator ones.
TVoice FourOperatorVoice(const TVoice& v);

// A voice in the OPN layout: FourOperatorVoice, and an OPM operator's DT2 folded into
// its multiple (the OPN multiple nearest in pitch to the multiple times 1.41, 1.57 or
// 1.73).
TVoice OpnVoice(const TVoice& v);

// Semitones a bank adds to undo the octave of a smallest operator multiple (0 = x1/2).
std::int16_t NoteOffsetOfMultiple(std::uint8_t smallestMultiple);

// "SONG N" in at most maxBytes bytes: the song name is cut (at a UTF-8 character
// boundary) so that the number stays.
std::string VoiceName(const std::string& song, int number, std::size_t maxBytes);
// The text cut to at most maxBytes bytes at a UTF-8 character boundary.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

// Output formats, as bits.
enum : unsigned {
  kVoicesWopn = 1,
  kVoicesOpm = 2,
  kVoicesDmp = 4,
  kVoicesWopl = 8,  // OPL voices only; the other formats take no OPL voice
  kVoicesSf2 = 16,  // every voice, sampled (Sf2Voices.hpp)
};
// Parses "wopn,opm,dmp,wopl,sf2"; false on an unknown or empty name.
bool ParseVoiceFormats(std::string_view list, unsigned& formats);
// "wopn, opm, dmp, wopl, sf2"
const char* VoiceFormatNames();

}  // namespace orvelant
