// The full voice of a channel record, kept beside the .vm3 image when a program is chosen.
#pragma once

#include "orvelant/state/ChannelState.hpp"
#include "orvelant/voices/Vm3.hpp"
#include "orvelant/voices/Voice.hpp"

namespace orvelant {

// The record's voice as a bank entry: carriers at full level with no key scaling and a
// release of at least 7, so voices that differ only in loudness share one entry. OPL
// records stay as they are.
ChannelState BankVoice(const ChannelState& r);

// The .vm3 record of a bank voice (from BankVoice).
TVm3Voice Vm3VoiceOf(const ChannelState& voice);

// The record's voice at register widths. Outside voice-bank mode the models raise the
// notes by the octave of the smallest multiple; the note offset undoes it.
TVoice CaptureFullVoice(const ChannelState& r, bool voiceBank);

}  // namespace orvelant
