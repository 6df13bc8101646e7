// YM2413 (OPLL): 9 two-operator FM channels playing one of 15 built-in instruments or
// the user instrument; in rhythm mode channels 6-8 become five drums.
//
// Register map (one address space; the port is not used):
//   0x00-0x07     user instrument, 8 bytes (layout under ApplyVoice)
//   0x0E          bit 5 rhythm mode; bits 4-0 keys BD SD TOM TCY HH
//   0x10-0x18     F-number low 8 bits
//   0x20-0x28     bit 5 sustain (ignored), bit 4 key, bits 3-1 block, bit 0 F-number bit 8
//   0x30-0x38     instrument bits 7-4, volume (attenuation) bits 3-0
//   0x36-0x38     in rhythm mode: BD volume (0x36 low), HH high / SD low (0x37),
//                 TOM high / TCY low (0x38)
// Instrument bytes (modulator/carrier pairs):
//   0/1  AM bit 7, VIB bit 6, EG type bit 5, KSR bit 4, MUL bits 3-0
//   2    modulator KSL bits 7-6, modulator TL bits 5-0
//   3    carrier KSL bits 7-6, carrier wave bit 4, modulator wave bit 3, FB bits 2-0
//   4/5  AR bits 7-4, DR bits 3-0
//   6/7  SL bits 7-4, RR bits 3-0
#pragma once

#include "chips/SndBase.hpp"

namespace orvelant {

// Instrument table at power-on: entry 0 the user instrument, 1-15 the built-in ones,
// eight bytes each in register order 0-7.
inline constexpr std::uint8_t DefaultVoices[16][8] = {
    {0x49, 0x4C, 0x4C, 0x32, 0x00, 0x00, 0x00, 0x00},  // 0 user
    {0x61, 0x61, 0x1E, 0x17, 0xF0, 0x7F, 0x00, 0x17},  // 1 violin
    {0x13, 0x41, 0x16, 0x0E, 0xFD, 0xF4, 0x23, 0x23},  // 2 guitar
    {0x03, 0x01, 0x9A, 0x04, 0xF3, 0xF3, 0x13, 0xF3},  // 3 piano
    {0x11, 0x61, 0x0E, 0x07, 0xFA, 0x64, 0x70, 0x17},  // 4 flute
    {0x22, 0x21, 0x1E, 0x06, 0xF0, 0x76, 0x00, 0x28},  // 5 clarinet
    {0x21, 0x22, 0x16, 0x05, 0xF0, 0x71, 0x00, 0x18},  // 6 oboe
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x80, 0x17, 0x17},  // 7 trumpet
    {0x23, 0x21, 0x2D, 0x16, 0x90, 0x90, 0x00, 0x07},  // 8 organ
    {0x21, 0x21, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17},  // 9 horn
    {0x21, 0x21, 0x0B, 0x1A, 0x85, 0xA0, 0x70, 0x07},  // 10 synthesizer
    {0x23, 0x01, 0x83, 0x10, 0xFF, 0xB4, 0x10, 0xF4},  // 11 harpsichord
    {0x97, 0xC1, 0x20, 0x07, 0xFF, 0xF4, 0x22, 0x22},  // 12 vibraphone
    {0x61, 0x00, 0x0C, 0x05, 0xC2, 0xF6, 0x40, 0x44},  // 13 synthesizer bass
    {0x01, 0x01, 0x56, 0x03, 0x94, 0xC2, 0x03, 0x12},  // 14 acoustic bass
    {0x21, 0x01, 0x89, 0x03, 0xF1, 0xE4, 0xF0, 0x23},  // 15 electric guitar
};

class TSndYM2413 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint8_t MelodyMode = 1;  // 1 rhythm off (the chip's reset state); 0 rhythm on
  std::uint8_t FNumberLow[9] = {};
  std::uint8_t FNumberHigh[9] = {};
  std::uint8_t Block[9] = {};
  std::uint8_t KeyBit[9] = {};
  std::uint8_t Instrument[9] = {};
  std::uint8_t Voices[16][8] = {};

  TSndYM2413();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;
  // Copies instrument i into the voice of the record of MIDI channel c.
  void ApplyVoice(TMusicState& State, std::uint8_t i, std::uint8_t c) const;

 private:
  void Pitch(TMusicState& State, unsigned k);
  void RhythmKeys(TMusicState& State, std::uint8_t data);
};

}  // namespace orvelant
