// A channel record's voice, captured once: the banks and the .vm3 image all read it.
#pragma once

#include "chips/ChannelState.hpp"
#include "voices/Vm3.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

// The record's voice at register widths. Outside voice-bank mode the models raise the
// notes by the octave of the smallest multiple; the note offset undoes it.
TVoice CaptureVoice(const ChannelState& r, bool voiceBank);

// The voice as a bank entry: sounding carriers at full level (muted ones stay muted) with
// no key scaling and a release of at least 7, so voices that differ only in loudness share
// one entry. OPL voices and
// two-operator voices stay as they are.
TVoice BankVoice(const TVoice& v);

// The .vm3 record of a bank voice (from BankVoice).
TVm3Voice Vm3VoiceOf(const TVoice& voice);

}  // namespace orvelant
