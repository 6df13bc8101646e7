// WOPL bank (version 3), the bank format of the OPL3 bank editor and the libADLMIDI player.
//
// Header: "WOPL3-BANK\0", version (16-bit little-endian), melodic and percussion bank
// counts (16-bit big-endian), a flags byte (bit 0 deep tremolo, bit 1 deep vibrato), the
// player's volume model; then per bank a 32-byte name and its LSB and MSB; then 128
// instruments of 66 bytes per bank, melodic banks first.
// Instrument: 32-byte name, two note offsets (16-bit big-endian, signed; the second for
// pseudo four-operator voices), velocity offset, second-voice detune, percussion note,
// flags (bit 0 four operators, bit 2 blank), the 0xC0 feedback/connection byte of the
// first and of the second operator pair, four operators of 5 bytes (registers 0x20, 0x40,
// 0x60, 0x80, 0xE0) in the order carrier 1, modulator 1, carrier 2, modulator 2 (four
// operators: chip operators 2, 1, 4, 3), then the key-on and key-off sounding times in
// milliseconds (16-bit big-endian).
#pragma once

#include <cstdint>
#include <vector>

#include "voices/Voice.hpp"

namespace orvelant {

// One melodic bank (numbered as the MIDI selects it) holding voice n as instrument n and
// a stand-in for every other program the MIDI selects, and one percussion bank with a
// drum for every key struck on channel 10 (StandIns.hpp).
std::vector<std::uint8_t> WoplBank(const TVoiceSet& set);

}  // namespace orvelant
