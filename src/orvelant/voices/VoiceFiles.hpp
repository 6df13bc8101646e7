// The bank files of one MIDI file's voices: song.wopn, song.opm, song_voices/NNN.dmp.
#pragma once

#include <string>
#include <vector>

#include "orvelant/midi/StateConv.hpp"
#include "orvelant/voices/Voice.hpp"

namespace orvelant {

// Appends the files of the chosen formats for the MIDI file midName (named after it,
// beside it). A set without voices adds nothing.
void AppendVoiceFiles(const TVoiceSet& set, unsigned formats, const std::string& midName,
                      std::vector<TOutputFile>& outputs);

// The set of a converter's voices for the MIDI file midName.
TVoiceSet VoiceSetOf(const TStateConv& conv, const std::string& midName);

}  // namespace orvelant
