// WOPN2 bank (version 2), the bank format of the OPN2 bank editor and the libOPNMIDI player.
//
// Header: "WOPN2-B2NK\0", version (16-bit little-endian), melodic and percussion bank
// counts (16-bit big-endian), a flags byte (bits 2-0 LFO frequency, bit 3 LFO on, bit 4
// OPNA), then per bank a 32-byte name and its LSB and MSB; then 128 instruments of 69
// bytes per bank, melodic banks first.
// Instrument: 32-byte name, note offset (16-bit big-endian, signed), percussion note,
// feedback/algorithm (register 0xB0), AMS/PMS (register 0xB4 bits 5-4, 2-0), four
// operators in register order (slots 1, 3, 2, 4), 7 bytes each as registers 0x30,
// 0x40, 0x50, 0x60, 0x70, 0x80, 0x90 hold them, then the key-on and key-off sounding
// times in milliseconds (16-bit big-endian); both 0 mark a blank instrument.
#pragma once

#include <cstdint>
#include <vector>

#include "voices/Voice.hpp"

namespace orvelant {

// One melodic bank (numbered as the MIDI selects it) holding voice n as instrument n and
// a stand-in for every other program the MIDI selects, and one percussion bank with a
// drum for every key struck on channel 10 (StandIns.hpp).
std::vector<std::uint8_t> WopnBank(const TVoiceSet& set);

}  // namespace orvelant
