// SoundFont 2.01 writer: 16-bit mono samples, one instrument per preset, each zone a key
// range playing one sample with a volume envelope.
//
// RIFF 'sfbk' (little-endian sizes, chunks padded to even length):
//   LIST 'INFO': 'ifil' version 2.01, 'isng' sound engine, 'INAM' bank name
//   LIST 'sdta': 'smpl' the samples one after another, each followed by 46 zero points
//   LIST 'pdta': 'phdr' 'pbag' 'pmod' 'pgen' (presets), 'inst' 'ibag' 'imod' 'igen'
//                (instruments), 'shdr' (samples); each list ends with a terminal record.
// Generators of an instrument zone: key range first, then the envelope, sample modes, the
// exclusive class and overriding root key where the zone has them, and the sample ID last;
// a preset zone holds only its instrument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelant {

struct TSf2Sample {
  std::string Name;
  std::vector<std::int16_t> Pcm;
  std::uint32_t Rate = 44100;
  std::uint8_t RootKey = 60;    // the MIDI key at which the sample plays as recorded
  std::int8_t Correction = 0;   // cents to add to reach the root key's pitch
  std::uint32_t LoopStart = 0;  // points into Pcm; LoopEnd <= LoopStart: no loop
  std::uint32_t LoopEnd = 0;
};

// Volume envelope: times in timecents (1200 x log2 seconds; -12000 is about 1 ms),
// sustain as attenuation in centibels (0 holds full level, 1440 is silence).
struct TSf2Envelope {
  std::int16_t Attack = -12000;
  std::int16_t Hold = -12000;  // the time at full level after the attack; written when longer
  std::int16_t Decay = -12000;
  std::uint16_t Sustain = 0;
  std::int16_t Release = -12000;
};

struct TSf2Zone {
  std::uint16_t Sample = 0;  // index into the font's samples
  std::uint8_t KeyLow = 0;
  std::uint8_t KeyHigh = 127;
  TSf2Envelope Envelope;
  std::int16_t RootKey = -1;  // the key that plays the sample as recorded; -1: the sample's own
  // Not 0: a note of the zone ends the sounding notes of the same class on its channel.
  std::uint16_t ExclusiveClass = 0;
};

struct TSf2Preset {
  std::string Name;
  std::uint16_t Bank = 0;  // 128: percussion
  std::uint16_t Program = 0;
  std::vector<TSf2Zone> Zones;
};

struct TSf2Font {
  std::string Name;
  std::vector<TSf2Sample> Samples;
  std::vector<TSf2Preset> Presets;
};

// The font as an .sf2 image. Names are cut to 19 bytes.
std::vector<std::uint8_t> Sf2File(const TSf2Font& font);

}  // namespace orvelant
