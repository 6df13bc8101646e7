// SSG core shared by the AY-3-8910, YM2149 and the SSG unit of the YM2203 and YM2608:
// 3 square-wave tone channels, a shared noise generator, a mixer, 4-bit levels and an
// envelope mode.
//
// Register map (port 0):
//   0-5     tone period A, B, C: even = fine 8 bits, odd = coarse bits 3-0
//   6       noise period bits 4-0 (stored only)
//   7       mixer: bits 0-2 tone off A B C, bits 3-5 noise off A B C
//   8-10    level A, B, C: bit 4 envelope mode, bits 3-0 level
//   11-12   envelope period: 11 fine, 12 coarse
//   13      envelope shape bits 3-0 (with --drums a write restarts the envelope, a hit
//           on channels in envelope mode); 14-15 I/O ports (ignored)
// Tone frequency: clock / divider / period / 32 (the YM2608 divides its clock by 2 for the
// SSG, the YM2203 does not).
// Envelope frequency: the tone's clock / 16 / envelope period for the repeating saws
// (shapes 8 and 12), / 32 for the repeating triangles (10 and 14).
// What a channel sounds by the mixer: tone on, its tone; noise only, no pitch; tone and
// noise off, the envelope's wave when it repeats (a "buzzer" bass), else nothing. In
// voice-bank mode the tone period keeps sounding, as the preset voices play it.
// With --drums a channel with its noise on is percussion: a hit when it becomes audible
// with noise (level from 0, or noise switched on) or its envelope restarts.
#pragma once

#include <cstdint>

#include "chips/SndBase.hpp"

namespace orvelant {

struct TSsgTraits {
  std::uint8_t FirstChannel;  // chip channel of tone channel A
  double ClockDivider;
  bool MixerMarksVoice;  // a mixer write asks for a program at the next key-on
};

class TSsg {
 public:
  explicit TSsg(const TSsgTraits& traits) : Traits(traits) {}

  std::uint16_t Period[4] = {0, 0, 0, 0};
  std::uint16_t Mixer[4] = {1, 1, 1, 1};  // 1 tone disabled + 2 noise disabled
  std::uint8_t Mix[4] = {0, 0, 0, 0};     // 0 tone, 1 noise, 2 tone and noise
  std::uint8_t NoisePeriod = 0;
  std::uint16_t EnvelopePeriod = 0;
  std::uint8_t EnvelopeShape = 0;

  // --drums: slots of channels A, B, C (-1: none). The levels (bit 4 envelope mode), and
  // whether the mixer was written (until then every channel plays its tone).
  int DrumSlot = -1;
  std::uint8_t Level[3] = {0, 0, 0};
  bool MixerWritten = false;

  // Registers 0-15 of the device's SSG.
  void Write(TSndDevice& device, TMusicState& State, std::uint8_t addr, std::uint8_t data);
  void AttachDrums(const TSndDevice& device, TMusicState& State) {
    DrumSlot = State.AddDrums(TDrumSource::SsgNoise, &device, 3);
  }

 private:
  bool NoiseOnly(unsigned k) const { return DrumSlot >= 0 && MixerWritten && Mixer[k] == 1; }
  bool Sounds(unsigned k) const { return MixerWritten && (Mixer[k] & 2) == 0 && (Level[k] & 0x1F) != 0; }
  double Hz(const TSndDevice& device, unsigned k, bool voiceBank) const;
  void Pitch(TSndDevice& device, TMusicState& State, unsigned k) const;
  void NoiseDrum(TMusicState& State, unsigned k, std::uint8_t strike) const;

  std::uint8_t Channel(const TSndDevice& device, unsigned k) const {
    return device.MapChannel(std::uint8_t(Traits.FirstChannel + k));
  }

  TSsgTraits Traits;
};

}  // namespace orvelant
