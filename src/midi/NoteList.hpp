// The notes of a conversion: each note-on paired with the note-off that ends it, for the
// tempo finder and the piano roll; taken from a converter's events, or read back from a
// Standard MIDI File image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelant {

// A long song has tens of millions of notes: twelve bytes each. The ticks of this
// program's files stay below 2^31.
struct TNoteSpan {
  std::uint32_t Start = 0;  // tick of the note-on
  std::uint32_t End = 0;    // tick of its note-off (the end of the track when none comes)
  std::uint8_t Channel = 0;
  std::uint8_t Key = 0;
  std::uint8_t Velocity = 0;
  std::uint8_t Track = 0;
};

static_assert(sizeof(TNoteSpan) == 12);

struct TNoteList {
  std::vector<TNoteSpan> Notes;  // in note-on order
  std::int64_t EndTick = 0;      // tick of the last end of track
  int Division = 48;             // ticks per quarter note
};

// Reads every track of the image. Throws base::ConvertError "NAME: offset 0x..: reason"
// for an image that is not a whole MIDI file, or whose ticks reach 2^32.
TNoteList ReadNoteList(const std::vector<std::uint8_t>& image, const std::string& name);

class TSmf;
// The notes of a converter's events, as its MIDI file holds them (the events are sorted
// by tick first, as writing them does): ticks before 0 at 0, a note-off (or a note-on at
// velocity 0) ends the oldest sounding note of its key, a note still sounding ends at
// the end of the track.
TNoteList NotesOf(TSmf& smf);

}  // namespace orvelant
