// song.sf2: a SoundFont whose presets are the song's own voices, sampled from chip
// emulators (ChipRender.hpp), so that any SoundFont player plays song.mid with them.
//
// Presets: program n in the bank the MIDI file selects (0, or 124 in voice-bank mode,
// whose MIDI selects 124/1: SoundFont banks are the MSB) for every voice and every other
// program the MIDI selects; the drums it strikes on channel 10 as one kit, bank 128
// program 0, a zone per key.
//   FM voices of the OPN family, the YM2151 and the YM2413: the YM2612, in the form the
//     WOPN bank holds (OpnVoice: DT2 folded into the multiple, two-operator voices as
//     algorithm 4).
//   OPL voices: the OPL3, as the chip holds them.
//   Tone-generator programs and preset voices: the SN76489 (square 80, noise 76, tone and
//     noise 77).
//   Wavetable programs (HuC6280, K051649): their own 32-step wave, looped, unrendered.
//   Drums: the FM stand-ins of the WOPL bank (StandIns.hpp), on the OPL3: the whole hit
//     without a loop, once per patch at the fixed note of its first key; a key of the
//     same patch with another fixed note plays it transposed.
// Each voice is sampled once per octave it plays in the MIDI file (keys 12j to 12j+11,
// sampled at 12j+6), from its lowest octave to its highest (octave 5 when it plays
// none); the lowest zone reaches down to key 0 and the highest up to 127. A sample: the
// carriers held at full level (their envelope becomes the zone's volume envelope), the
// modulators with their own envelopes for up to 150 ms and then, sped up, on to the time
// into a note by which half of the program's sounding time has passed
// (TVoiceSet::TimbreSeconds), where they are held; or, for a voice whose timbre keeps
// changing (modulators that move, carriers of different envelopes, a carrier's two falls
// or slow rise, operators of different detunes), a head played as the chip plays it, up
// to twice that time, within a budget of emulated sound per font, then every envelope held
// and the zone's envelope going on from there; then a loop over whole periods of the
// waveform, crossfaded, the sample tuned to the loop's pitch. A zone's exclusive class ends the
// last note of its MIDI channel, as a chip channel plays one note at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "voices/ChipRender.hpp"
#include "voices/Sf2.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

// The seconds of sound a font's held samples may take on each of the YM2612 and the
// OPL3. Past it every program keeps one sample, its middle octave's (with the
// modulators' envelopes stopped at the key-on where even those pass it), and its other
// octaves as many as fit, nearest first; an octave left out plays the nearest kept one,
// transposed by the synth. A font within it is rendered as before.
inline constexpr double kSf2HeldBudget = 20.0;

// The font of the set, and its .sf2 image. A library error throws std::runtime_error.
// heldBudget: kSf2HeldBudget (tests lower it).
TSf2Font Sf2FontOf(const TVoiceSet& set, double heldBudget = kSf2HeldBudget);
std::vector<std::uint8_t> Sf2Bank(const TVoiceSet& set);

// Envelope generators of the FM chips: seconds for an envelope at the effective rate
// (0-63: 2 x AR/DR/SR + key scaling on the OPN, 4 x the rate + key scaling on the OPL,
// 4 x RR + 2 + key scaling for the OPN's release) to fall 96 dB, and to rise from
// silence to full level. A rate under 4 never moves (a very long time).
double FmFallSeconds(bool opl, int rate);
double FmRiseSeconds(bool opl, int rate);

// The volume envelope of a voice at a pitch, from its loudest carrier (the one that holds
// the highest level a second into the note): the attack; the decay to the sustain level,
// or, where the carrier keeps falling after it (the OPN's second decay rate, the OPL's
// percussive envelope), one decay over the whole fall to silence; the release. With a
// played head of `head` seconds the sample holds the attack and what follows: the
// envelope holds for the head, then falls as the chip does from its level there.
// voice: OPN layout (OpnVoice) or OPL form.
TSf2Envelope CarrierEnvelope(const TVoice& voice, const TFmPitch& pitch, double head = 0);

// The length of the loop that ends at point `end` of pcm: of the lengths within
// [minimum, maximum] points that hold whole periods of `period` points rounded to whole
// points (those the rounding detunes by at most 0.3 cents, or the least detuned), or of all
// of them for noise (period 0), the one whose 16 points before each end agree best.
std::uint32_t LoopPoints(const std::vector<std::int16_t>& pcm, std::uint32_t end, double period, double minimum,
                         double maximum);

}  // namespace orvelant
