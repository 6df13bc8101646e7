// orvelant-cli --tracks: the converters of one run as a format-1 MIDI file. A conductor
// track takes the tempo, a 4/4 time signature and the meta events of the first
// converter; every MIDI channel that starts a note (or takes the loop controller) gets a
// track of its own, named after the chip channel that plays on it; a channel with no more
// than its set-up events gets none. With several converters (devices
// of no known combination) each converter's tracks go to a MIDI port of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/NoteList.hpp"
#include "midi/StateConv.hpp"
#include "chips/SndBase.hpp"

namespace orvelant {

// One logged device: its S98 device type and the model that plays it.
struct TTrackDevice {
  std::uint32_t Type = 0;
  const TSndDevice* Model = nullptr;
  // The YMF262's channels 15-17, on MIDI 1-3 of a port of their own (TSndDevice::SetSecondPort).
  bool SecondPort = false;
};

// One converter and the devices that write into it.
struct TTrackSource {
  TStateConv* Conv = nullptr;
  std::vector<TTrackDevice> Devices;
};

// Track name of every MIDI channel of a converter (empty: no chip channel plays there);
// a second chip of a type already named in the file is "YM2149 #2", and so on.
// seen counts each chip type over the converters named so far. With --drums, channel 10
// is "Drums: " and its sources that struck ("Drums: YM2608 Rhythm, YM2608 ADPCM").
std::array<std::string, 16> ChannelNames(const std::vector<TTrackDevice>& devices, std::array<int, 32>& seen,
                                         const std::vector<TDrumSlot>& drums = {});

// Lowest MIDI channel a chip channel of these devices plays on, or -1.
int FirstChipChannel(const std::vector<TTrackDevice>& devices);

// The format-1 image of the closed converters (their event lists are sorted here).
Bytes BuildTrackFile(const std::vector<TTrackSource>& sources);
// The notes of that file, in its tracks' order, from the converters' events (so before
// BuildTrackFile, which releases them).
TNoteList TrackFileNotes(const std::vector<TTrackSource>& sources);

}  // namespace orvelant
