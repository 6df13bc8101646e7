// The bank files of one MIDI file's voices: song.wopn, song.opm, song_voices/NNN.dmp,
// song.wopl, song.sf2.
#pragma once

#include <string>
#include <vector>

#include "base/Files.hpp"
#include "voices/Voice.hpp"

namespace orvelant {

// Appends the files of the chosen formats for the MIDI file midName (named after it,
// beside it). A set without voices adds nothing.
void AppendVoiceFiles(const TVoiceSet& set, unsigned formats, const std::string& midName,
                      std::vector<base::OutputFile>& outputs);

// The set of the voices of the MIDI file midName (programs in voice-bank mode select 124/1).
TVoiceSet VoiceSetOf(const std::vector<TVoice>& voices, bool voiceBank, const std::string& midName);

}  // namespace orvelant
