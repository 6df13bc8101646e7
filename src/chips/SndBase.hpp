// Chip model base: a model decodes the register writes of one logged chip into
// channel-state records. Shared pitch, level and preset helpers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chips/ChannelState.hpp"

namespace orvelant {

// Frequency to nearest MIDI note and fine pitch in 1/32 semitone (32 = on the note),
// in 80-bit extended precision.
void FreqToNote(std::uint8_t& Note, std::uint8_t& PitchFine, double Hz);

// FreqToNote results kept by the exact frequency: a tune plays few distinct pitches.
class TNoteCache {
 public:
  void Lookup(std::uint8_t& Note, std::uint8_t& PitchFine, double Hz) {
    std::uint64_t bits;
    std::memcpy(&bits, &Hz, sizeof bits);
    Entry& e = Entries[(bits * 0x9E3779B97F4A7C15u) >> 56];
    if (e.Bits != bits) {
      FreqToNote(e.Note, e.PitchFine, Hz);
      e.Bits = bits;
    }
    Note = e.Note;
    PitchFine = e.PitchFine;
  }

 private:
  struct Entry {
    std::uint64_t Bits = 0;  // 0.0 Hz, which is no note
    std::uint8_t Note = 0, PitchFine = 32;
  };
  std::array<Entry, 256> Entries{};
};

// Which MIDI channels a chip's channels take, by the chips beside it.
enum TChannelLayout : std::uint8_t {
  kLayoutIdentity = 0,      // chip channel n on MIDI channel n
  kLayoutPsgBesideOpm = 1,  // channels 10-12
  kLayoutUnused = 2,        // channels 13-15
  kLayoutFirstPsg = 3,      // of two or three PSGs: channels 0-2
  kLayoutSecondPsg = 4,     // 3-5
  kLayoutThirdPsg = 5,      // 6-8
  kLayoutOpll = 6,          // channels 0-9
  kLayoutDcsgBesideFm = 7,  // beside an OPLL or OPN2: channels 10-13
  kLayoutSccBesidePsg = 8,  // the K051649 beside a PSG on channels 0-2: channels 3-7
  kLayoutCount = 9,
};

// MIDI channel of each chip channel per layout; kSpareRecord where there is none.
extern const std::uint8_t ChannelMapTable[kLayoutCount][16];

class TSndDevice;

// What the device list needs to create a model: its class name and a factory.
struct TSndModelClass {
  const char* Name;
  std::unique_ptr<TSndDevice> (*Create)();
};

template <class T>
std::unique_ptr<TSndDevice> CreateModel() {
  return std::make_unique<T>();
}

class TSndDevice {
 public:
  double Clock = 0;
  std::uint8_t ChannelMap = 0;
  const TSndModelClass* ModelClass = nullptr;
  TNoteCache Notes;

  virtual ~TSndDevice() = default;
  // One S98 register write, decoded into the records of State.
  virtual void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) = 0;

  void SetClock(double hz) { Clock = hz; }
  void SetChannelMap(std::uint8_t layout) {
    ChannelMap = layout >= kLayoutCount ? std::uint8_t(kLayoutIdentity) : layout;
  }
  std::uint8_t MapChannel(std::uint8_t chipChannel) const { return ChannelMapTable[ChannelMap][chipChannel & 15]; }
  // --drums: takes the model's percussion slots in State (none for most chips).
  virtual void AttachDrums(TMusicState&) {}
  // Records of the channels past one MIDI port, for a chip whose row has a second port;
  // null drops them. SecondPortUsed: a note has started there.
  virtual void SetSecondPort(TMusicState*) {}
  virtual bool SecondPortUsed() const { return false; }
  // What the log played on this chip that the run's options leave without notes, for the
  // outcome line after the chip's name ("ADPCM: 937 sample starts not converted ...");
  // empty for nothing.
  virtual std::string Unplayed() const { return {}; }
  // The MIDI channel a chip channel plays on in this model's own file or port; 16 when none.
  virtual std::uint8_t MidiChannelOf(std::uint8_t chipChannel) const { return MapChannel(chipChannel); }
  // A chip whose sound changes between writes (length counters, envelopes, sweeps) is
  // told the time since the start, in seconds, at every wait.
  virtual bool Timed() const { return false; }
  virtual void Elapse(TMusicState&, double) {}

  static std::uint8_t TotalLevelToVolume(std::uint8_t att) { return TotalLevelVolume[att]; }
  static std::uint8_t RhythmLevelToVolume(std::uint8_t level) { return RhythmLevelVolume[level]; }
  static std::uint8_t AttenuationToVolume(std::uint8_t att) { return AttenuationVolume[att]; }
  static std::uint8_t MinMultiple4(std::uint8_t m0, std::uint8_t m1, std::uint8_t m2, std::uint8_t m3) {
    return std::min({std::uint8_t(15), m0, m1, m2, m3});
  }
  static std::uint8_t MinMultiple2(std::uint8_t m0, std::uint8_t m1) { return std::min({std::uint8_t(15), m0, m1}); }
  // Mean level of the sounding carriers of a connection (OPN/OPM algorithms 0-7; a
  // two-operator voice takes the last operator), rounded up from a half for more than one
  // carrier. A carrier at level 127 (-95 dB) is muted and adds nothing to the sound.
  static std::uint8_t CarrierLevel(std::uint8_t algorithm, std::uint8_t tl0, std::uint8_t tl1, std::uint8_t tl2,
                                   std::uint8_t tl3) {
    if (algorithm >= 8) return tl3;
    const std::uint8_t tl[4] = {tl0, tl1, tl2, tl3};
    unsigned sum = 0, count = 0;
    for (unsigned k = 0; k < 4; ++k)
      if (kCarrier[algorithm][k] && tl[k] != kMutedLevel) sum += tl[k], ++count;
    if (count == 0) return kMutedLevel;
    return std::uint8_t(count == 1 ? sum : (sum + 1) / count);
  }
  // Mean carrier level of a record's voice.
  static std::uint8_t CarrierLevel(const ChannelState& r) {
    return CarrierLevel(r.Algorithm, r.Operator[0].TotalLevel, r.Operator[1].TotalLevel, r.Operator[2].TotalLevel,
                        r.Operator[3].TotalLevel);
  }
  static std::uint8_t MinMultiple4(const ChannelState& r) {
    return MinMultiple4(r.Operator[0].Multiple, r.Operator[1].Multiple, r.Operator[2].Multiple, r.Operator[3].Multiple);
  }

  // Tone-generator channels (SSG, PSG): the mixer state (1 = tone off, + 2 = noise off) gives
  // the mix and its preset voice and restrikes a changed mix; with both off only a restrike.
  // Returns the new mix (0 tone, 1 noise, 2 both), or -1 when both are off.
  static int PsgMixer(TMusicState& State, std::uint8_t midiChannel, unsigned mode);
  // Tone-generator level register: bit 4 envelope mode, bits 3-0 level.
  static void PsgLevel(TMusicState& State, std::uint8_t midiChannel, std::uint8_t data);

  // Preset FM voices for tone-generator channels.
  static void PresetTone(TMusicState& State, std::uint8_t midiChannel);
  static void PresetNoise(TMusicState& State, std::uint8_t midiChannel);
  static void PresetToneNoise(TMusicState& State, std::uint8_t midiChannel);

 private:
  static const std::array<std::uint8_t, 256> TotalLevelVolume, RhythmLevelVolume, AttenuationVolume;
};

// Octave shift of the smallest operator multiplier: whole part of log2, -1 for 0.
inline constexpr std::int32_t MultipleShift[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// Operator of each FM register slot (OPN family: slot 1, 3, 2, 4; OPM: M1, M2, C1, C2):
// a record holds its operators in algorithm order.
inline constexpr std::uint8_t OperatorOfSlot[4] = {0, 2, 1, 3};

// One field of a register byte: (data >> Shift) & Mask goes into Field.
struct TFieldRow {
  std::uint8_t TOperatorState::*Field;
  std::uint8_t Shift, Mask;
};

// The fields of one operator register, at most two to a byte in the OPN and OPM maps.
struct TOperatorRegister {
  TFieldRow Rows[2];
  std::uint8_t Count;
  void Decode(TOperatorState& op, std::uint8_t data) const {
    for (std::uint8_t i = 0; i < Count; ++i) op.*Rows[i].Field = std::uint8_t((data >> Rows[i].Shift) & Rows[i].Mask);
  }
};

// Accepts every write and produces nothing: every chip the converter does not model.
class TSndNothing : public TSndDevice {
 public:
  static const TSndModelClass Class;
  void WriteRegister(TMusicState&, std::uint8_t, std::uint8_t, std::uint8_t) override {}
};

// The device list's error for an index at or beyond Count.
class TListIndexError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The models of one run; a model's index is its S98 device number.
class TSndDeviceList {
 public:
  TSndDevice& Add(const TSndModelClass& modelClass);
  int Count() const { return int(Items.size()); }
  // Negative index: none; index at or beyond Count: TListIndexError.
  TSndDevice* Get(int index) const {
    if (index < 0) return nullptr;
    if (index >= Count()) IndexError(index);
    return Items[std::size_t(index)].get();
  }
  void Clear() { Items.clear(); }

 private:
  [[noreturn]] static void IndexError(int index);
  std::vector<std::unique_ptr<TSndDevice>> Items;
};

}  // namespace orvelant
