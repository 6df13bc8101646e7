// The full voice of a channel record, kept beside the .vm3 image when a program is chosen.
#pragma once

#include "orvelant/state/ChannelState.hpp"
#include "orvelant/voices/Voice.hpp"

namespace orvelant {

// The record's voice at register widths. Outside voice-bank mode the models raise the
// notes by the octave of the smallest multiple; the note offset undoes it.
TVoice CaptureFullVoice(const ChannelState& r, bool voiceBank);

}  // namespace orvelant
