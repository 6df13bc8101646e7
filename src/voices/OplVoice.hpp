// OPL voices (records of the OPL models): their .vm3 image and their full captured form.
#pragma once

#include "voices/Vm3.hpp"
#include "chips/ChannelState.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

// The .vm3 connection of an OPL record algorithm: two operators FM 0, added 1; four
// operators FM-FM 4 (1>2>3>4), FM-AM 5 (1>2 + 3>4), AM-FM 6 (1 + 2>3>4), AM-AM 7 (1 + 2>3 + 4).
std::uint8_t OplVm3Connection(std::uint8_t algorithm);

// Fills the .vm3 voice v (already initialised) from an OPL voice.
void OplVm3Voice(TVm3Voice& v, const TVoice& voice);

// The record's voice at register widths (two or four operators in chip order); the note
// offset undoes the octave of the smallest multiple outside voice-bank mode.
TVoice CaptureOplVoice(const ChannelState& r, bool voiceBank);

// Operators of an OPL voice: 4 for the four-operator connections, else 2.
inline constexpr unsigned OplOperatorCount(std::uint8_t algorithm) { return algorithm >= kOplFourOperator ? 4 : 2; }

}  // namespace orvelant
