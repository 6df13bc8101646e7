// --preview: a piano roll of a MIDI file's notes as a PNG image, drawn with cairo.
// Time runs left to right in 4/4 bars of 192 ticks, pitch bottom to top with the note
// names on the left; MIDI channel 10 (the rhythm sounds) has its own lane below. Each
// chip has its own colour and each of its channels a shade of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/NoteList.hpp"
#include "base/Files.hpp"

namespace orvelant {

class TStateConv;

// The chip that played each MIDI channel ("" for none).
using TChannelChips = std::array<std::string, 16>;

// The chip family that last wrote each channel of a converter.
TChannelChips ChannelChips(const TStateConv& conv);

// The PNG image of the notes; title goes in the top left corner.
std::vector<std::uint8_t> RenderPianoRoll(const TNoteList& notes, const TChannelChips& chips, const std::string& title);

// NAME.png, the piano roll of the notes of the MIDI file NAME.mid.
base::OutputFile PreviewOf(const std::string& midName, const TNoteList& notes, const TChannelChips& chips);

inline constexpr int kPreviewWidth = 1600;

}  // namespace orvelant
