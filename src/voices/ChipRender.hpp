// The song's voices played on chip emulators from Debian packages, for song.sf2:
//   YM2612 and SN76489: libgme (Game_Music_Emu), handed a small VGM file built in memory
//     that sets the registers and plays the note; gme_play gives 44100 Hz PCM.
//   OPL3: AdPlug's CNemuopl (Nuked OPL3), written register by register, at its own
//     sample rate of 49,716 Hz.
// Every call owns its emulator, and both libraries keep an emulator's state in it (AdPlug's
// DOSBox emulator, CWemuopl, keeps vibrato buffers in globals, so two at once in the
// command line's threads would mix them; it is not used).
//
// Clocks: the YM2612 runs at 7,741,440 Hz, 144 x 44100 x 1024 / 840, where libgme's
// YM2612 core (Nuked OPN2) turns its samples into 44100 Hz ones without rounding (at
// the Mega Drive's 7,670,453 Hz it plays 1.58 cents sharp); the SN76489 at 3,612,672 Hz
// (44100 x 65536 / 800, exact for libgme's band-limited synthesis) or an octave lower
// per octave below its range; the OPL3 gives its own samples, one every 288 clocks of
// 14,318,180 Hz (resampled to 44100 Hz it would play 0.63 cents sharp).
// The pitches these functions report are therefore the ones the PCM holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "voices/StandIns.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

inline constexpr std::uint32_t kRenderRate = 44100;     // YM2612 and SN76489 samples
inline constexpr std::uint32_t kRenderOplRate = 49716;  // OPL3 samples
inline constexpr double kRenderOpnClock = 144.0 * 44100 * 1024 / 840;
inline constexpr double kRenderPsgClock = 44100.0 * 65536 / 800;

// An F-number and block and the base frequency they play (before the multiples).
struct TFmPitch {
  std::uint16_t Fnum = 0;
  std::uint8_t Block = 0;
  double Hz = 0;
};
// The YM2612's (11-bit F-number) and the OPL's (10-bit) pitch nearest to hz, with the
// F-number in its upper half where the block allows. Hz: in cycles a second of the
// renders' sample rates.
TFmPitch OpnPitch(double hz);
TFmPitch OplPitch(double hz);

// An FM note: a voice (the OPN layout of OpnVoice on the YM2612, the OPL form on the
// OPL3) keyed on at a pitch, and the envelope registers (rates and sustain levels of
// every operator, the OPL's envelope type) rewritten from other voices at later points.
struct TEnvelopeChange {
  std::uint32_t At = 0;  // points after the key-on
  TVoice Voice;
};
struct TFmNote {
  TVoice Voice;
  TFmPitch Pitch;
  std::vector<TEnvelopeChange> Changes;  // in time order
};
// The note played on the YM2612's left output and, when given, a second on the right one
// (two notes for the price of one: the core costs the same however many channels sound).
// frames points of each; an error of the library throws std::runtime_error.
std::array<std::vector<std::int16_t>, 2> RenderOpnPair(const TFmNote& left, const TFmNote* right, std::size_t frames);

// An SN76489 note: the tone generator's sound (StandIns.hpp) as the chip makes it, a
// square wave on tone channel 1 and white noise shifted at the rate of tone channel 3
// (the channel itself silent) set to 16 times the note's frequency, so that the hiss
// rises with the key (from 4.2 kHz shifts at middle C, where the chip's fixed rates lie).
struct TPsgNote {
  TPsgSound Sound = TPsgSound::Tone;
  std::uint16_t Period = 1;  // tone channel 1: clocks / 32 per cycle
  double Clock = kRenderPsgClock;
  double ToneHz() const { return Clock / 32 / Period; }
};
// The note at hz: the period nearest to it, at the clock that keeps it within 10 bits.
TPsgNote PsgNote(TPsgSound sound, double hz);
std::vector<std::int16_t> RenderPsg(const TPsgNote& note, std::size_t frames);

// An OPL note (two or four operators) on an OPL3: frames points at kRenderOplRate.
std::vector<std::int16_t> RenderOpl(const TFmNote& note, std::size_t frames);

}  // namespace orvelant
