// The musical state the chip models write: one record per MIDI channel, the rhythm
// slots of MIDI channel 10, and the two switches that change how a model decodes.
// Models know nothing of MIDI events; a converter reads these records at every wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chips/Percussion.hpp"

namespace orvelant {

// Record count: MIDI channels 0-15 and the spare record.
inline constexpr std::size_t kMidiChannels = 16;
inline constexpr std::size_t kRecordCount = 17;
// Record for chip channels that have no MIDI channel; it is never emitted.
inline constexpr std::uint8_t kSpareRecord = 16;
// ChannelState::Program before the first key-on chose one.
inline constexpr std::uint8_t kNoProgram = 255;
// ChannelState::PitchFine: on the note, and not set since the reset.
inline constexpr std::uint8_t kPitchOnNote = 32;
inline constexpr std::uint8_t kPitchUnset = 64;
// ChannelState::Algorithm of a two-operator voice (OPLL, tone-generator presets).
inline constexpr std::uint8_t kTwoOperator = 8;
// ChannelState::Algorithm of OPL voices beside kTwoOperator (connection 0): two operators
// added (connection 1), and the four-operator connections 0-3 as kOplFourOperator + n.
inline constexpr std::uint8_t kOplTwoAdditive = 9;
inline constexpr std::uint8_t kOplFourOperator = 10;
// ChannelState::PsgMix: the sound of a tone-generator channel, which picks its program.
// Beside the PSG mixes the pulse duties and waves of the NES APU and the Game Boy.
// A Game Boy wave is kMixWave + its index in TMusicState::DmgWaves.
inline constexpr std::uint8_t kMixTone = 0, kMixNoise = 1, kMixToneNoise = 2, kMixPulse25 = 3, kMixPulse12 = 4,
                              kMixTriangle = 5, kMixWave = 6;
// Program of each mix with --program-change; the Game Boy's waves take 83 on, one each.
inline constexpr std::uint8_t kMixPrograms[kMixWave + 1] = {80, 76, 77, 81, 82, 79, 83};
inline constexpr std::size_t kMaxWaves = 128 - 83;
// ChannelState::PsgChannel of a tone generator that plays preset FM voices (voice-bank mode).
inline constexpr std::uint8_t kPsgPresetVoices = 2;
// ChannelState::PsgChannel of a wavetable channel: its program follows ChannelState::Wave.
inline constexpr std::uint8_t kWaveChannel = 3;
inline constexpr std::size_t kRhythmSlots = 6;
// Two more slots, struck only by the OPL rhythm: crash cymbal and low tom.
inline constexpr std::size_t kOplCymbalSlot = 6;
inline constexpr std::size_t kOplTomSlot = 7;
inline constexpr std::size_t kAllRhythmSlots = 8;

// Carrier operators (algorithm order) of each four-operator OPN/OPM algorithm: the ones
// heard, whose level is the channel volume; the others modulate.
inline constexpr bool kCarrier[8][4] = {
    {false, false, false, true}, {false, false, false, true}, {false, false, false, true}, {false, false, false, true},
    {false, true, false, true},  {false, true, true, true},   {false, true, true, true},   {true, true, true, true},
};
inline constexpr bool IsCarrier(std::uint8_t algorithm, unsigned op) {
  return algorithm < 8 && kCarrier[algorithm][op];
}
inline constexpr bool IsModulator(std::uint8_t algorithm, unsigned op) {
  return algorithm < 8 && !kCarrier[algorithm][op];
}
// An OPN/OPM operator at total level 127 (-95 dB) is muted: drivers park unused carriers there.
inline constexpr std::uint8_t kMutedLevel = 127;

// Chip family of the model that wrote a channel: what its voice can be written as.
enum class TVoiceChip : std::uint8_t {
  None = 0,
  YM2612,
  YM2608,
  YM2203,
  YM2151,
  YM2413,
  Psg,     // tone generators: preset voices in voice-bank mode
  YM3812,  // OPL and OPL2
  YMF262,
  Wave,  // wavetable channels (HuC6280, K051649): a program per wave
};
inline constexpr bool IsOpl(TVoiceChip chip) { return chip == TVoiceChip::YM3812 || chip == TVoiceChip::YMF262; }

// One FM operator in algorithm order; every field is an unsigned byte.
struct TOperatorState {
  std::uint8_t AttackRate = 0;
  std::uint8_t DecayRate = 0;
  std::uint8_t SustainRate = 0;
  std::uint8_t ReleaseRate = 0;
  std::uint8_t SustainLevel = 0;
  std::uint8_t TotalLevel = 0;
  std::uint8_t KeyScale = 0;
  std::uint8_t Multiple = 0;
  std::uint8_t Detune = 0;
  std::uint8_t Detune2 = 0;  // OPM only
  std::uint8_t AmEnable = 0;
  std::uint8_t VibratoEnable = 0;
  std::uint8_t EnvelopeType = 0;
  std::uint8_t KeyScaleRate = 0;
  std::uint8_t KeyScaleLevel = 0;
  std::uint8_t SsgEnvelope = 0;
  std::uint8_t Waveform = 0;

  bool operator==(const TOperatorState&) const = default;
};

// Musical state of one MIDI channel.
struct ChannelState {
  std::uint8_t Program = 0;         // kNoProgram = none chosen yet
  std::uint8_t ProgramPending = 0;  // choose a program at the next key-on
  std::uint8_t Algorithm = 0;       // 0-7 OPN/OPM connections, kTwoOperator
  std::uint8_t Feedback = 0;
  std::uint8_t Ams = 0;
  std::uint8_t Pms = 0;
  std::array<TOperatorState, 4> Operator{};
  std::uint8_t KeyOn = 0;      // recomputed at every wait
  std::uint8_t Retrigger = 0;  // strike again even on the same note
  std::uint8_t Note = 0;       // 0 = no pitch
  std::uint8_t KeyOff = 0;
  std::uint8_t PsgChannel = 0;  // tone generator: 1 program follows PsgMix, kPsgPresetVoices, kWaveChannel
  std::uint16_t Wave = 0;       // kWaveChannel: TMusicState::Waves[Wave - 1]; 0 none
  std::uint8_t PsgMix = 0;      // kMix...: 0 tone, 1 noise, 2 tone and noise
  std::uint8_t PitchFine = 0;   // 1/32 semitone, kPitchOnNote, kPitchUnset
  std::uint8_t Volume = 0;
  std::uint8_t Pan = 0;
  TVoiceChip Chip = TVoiceChip::None;  // family of the model that last wrote the record
  // More notes sounding with Note on this channel, distinct from it and each other, 0 for
  // none: an OPN channel 3 whose carriers each play their own frequency. ChordLevel holds
  // the level of Note's carrier, then of each chord note's.
  std::array<std::uint8_t, 3> Chord{};
  std::array<std::uint8_t, 4> ChordLevel{};
  // YM2413: the channel's instrument (0 the user voice, 1-15 the ROM's) and its carrier's
  // release rate as the chip holds it (Operator[1] has at least 7, the release heard after
  // a key-off).
  std::uint8_t OpllPatch = 0;
  std::uint8_t OpllCarrierRelease = 0;

  bool operator==(const ChannelState&) const = default;
};

// Rhythm instruments, struck on MIDI channel 10: bass drum, snare, top cymbal, hi-hat, tom, rim shot.
struct RhythmSlot {
  std::uint8_t KeyOnPending = 0;
  std::uint8_t Velocity = 0;
  std::uint8_t KeyReleased = 0;
  std::uint8_t Note = 0;

  bool operator==(const RhythmSlot&) const = default;
};

// Percussion of --drums, struck on MIDI channel 10 beside the rhythm slots: noise
// channels, the YM2612 DAC, the YM2608 ADPCM unit and the YM2610's ADPCM-B unit (Adpcm),
// the YM2610's six ADPCM-A channels (AdpcmA), the HuC6280's DDA runs (Dda, keyed as
// ADPCM samples) and noise (WaveNoise). Each source has a slot per channel; its
// model says when a hit begins and how it sounds, the converter picks and times notes.
// The NES APU's noise (ApuNoise; the Game Boy's noise too) and its DPCM unit (Dpcm, keyed
// as ADPCM by its sample's address and length); the HuC6280's DDA runs and noise.
enum class TDrumSource : std::uint8_t { DcsgNoise, SsgNoise, Dac, Adpcm, AdpcmA, Dda, WaveNoise, ApuNoise, Dpcm };
// DAC runs: the first bytes name the sample (kDacHashBytes) and show how it sounds.
inline constexpr std::size_t kDacHeadBytes = 128;
inline constexpr std::size_t kDacHashBytes = 64;

// TDrumSlot::Hit: struck from silence; struck again while sounding (a noise restart,
// which a hit only a few milliseconds old takes as part of itself).
inline constexpr std::uint8_t kHitFromSilence = 1;
inline constexpr std::uint8_t kHitAgain = 2;

// One DAC sample, from its first byte to the sync after its last.
struct TDacRun {
  std::int32_t Start = 0;       // tick of its first byte
  std::int32_t End = -1;        // tick after its last byte; -1: still playing
  std::uint64_t Hash = 0;       // of its first kDacHashBytes bytes
  TSampleSound Sound;           // of its first kDacHeadBytes bytes
  bool Heard = false;           // Hash, Sound and HeadBytes are set
  std::uint16_t HeadBytes = 0;  // bytes heard, at most kDacHeadBytes
  bool Struck = false;          // the converter started its note
  std::uint8_t Key = 0;
};

struct TDrumSlot {
  TDrumSource Source = TDrumSource::DcsgNoise;
  const void* Owner = nullptr;  // the model that strikes it
  std::uint8_t Hit = 0;         // noise, ADPCM: a hit began since the last emission (kHit...)
  std::uint8_t Sounding = 0;    // noise, ADPCM: the hit still sounds
  std::uint8_t Velocity = 0;
  std::uint8_t Key = 0;      // noise: GM key of a short hit
  std::uint8_t LongKey = 0;  // noise: GM key of a hit that sounds long
  std::uint8_t Struck = 0;   // the converter sent a note from it
  std::uint16_t Sample = 0;  // ADPCM, ADPCM-A: start address of the hit; DPCM: address, length
  // DAC: the runs the converter has not ended yet, the last one perhaps still playing;
  // the sync and tick of its last byte and the sync of its first; its first bytes.
  std::vector<TDacRun> Runs;
  std::uint32_t LastSync = 0, RunSync = 0;
  std::int32_t LastTick = 0;
  std::uint16_t HeadCount = 0;
  std::array<std::uint8_t, kDacHeadBytes> Head{};

  void Strike(std::uint8_t hit) {
    if (Hit != kHitFromSilence) Hit = hit;
  }
  bool RunPlaying() const { return !Runs.empty() && Runs.back().End < 0; }
  // Names the playing run by the bytes it has so far.
  void HearHead() {
    TDacRun& run = Runs.back();
    if (run.Heard) return;
    run.Hash = SampleHash(Head.data(), HeadCount < kDacHashBytes ? HeadCount : kDacHashBytes);
    run.Sound = Listen(Head.data(), HeadCount);
    run.HeadBytes = HeadCount;
    run.Heard = true;
  }
  // The playing run ends one tick after its last byte.
  void EndRun() {
    if (!RunPlaying()) return;
    HearHead();
    Runs.back().End = LastTick + 1;
  }
};

// The current records, entry kSpareRecord being the spare one. Write marks its channel,
// so an emission looks only at the channels written since the one before: a record
// left alone has nothing new to say. Peek reads without marking.
class TChannelStates {
 public:
  ChannelState& Write(std::size_t ch) {
    Written |= 1u << ch;
    Items[ch].Chip = Chip;
    return Items[ch];
  }
  const ChannelState& Peek(std::size_t ch) const { return Items[ch]; }
  // Every record, all marked written.
  std::span<ChannelState, kRecordCount> WriteAll() {
    Written = kAll;
    return Items;
  }
  const ChannelState* begin() const { return Items.data(); }
  const ChannelState* end() const { return Items.data() + Items.size(); }

  static constexpr std::uint32_t kAll = (1u << kRecordCount) - 1;
  std::uint32_t Written = kAll;        // bit n: record n written since the last emission
  TVoiceChip Chip = TVoiceChip::None;  // family of the model now writing, stamped on what it writes
  std::array<ChannelState, kRecordCount> Items{};
};

// A wavetable channel's wave: 32 steps, unsigned, of Bits bits each (a signed chip's
// steps offset by half the range).
struct TWaveShape {
  std::array<std::uint8_t, 32> Steps{};
  std::uint8_t Bits = 5;
  bool operator==(const TWaveShape&) const = default;
};

// Where the run's command loop stands: syncs since the start and the tick of that sync.
struct TSyncTime {
  std::uint32_t Sync = 0;
  std::int32_t Tick = 0;
};

// What the models of one output write into.
struct TMusicState {
  TChannelStates Current;
  std::array<RhythmSlot, kAllRhythmSlots> Rhythm{};
  std::uint8_t RhythmVolume = 0;
  // Voice-bank mode: pitches ignore the operator multipliers and tone generators play
  // preset FM voices.
  bool VoiceBank = false;
  // A program per distinct voice.
  bool ProgramChange = false;
  // --drums: one slot per percussion source (empty without it); set when a model changed
  // one since the last emission; the run's sync count and its tick, for the DAC runs,
  // given by the run at each sync.
  std::vector<TDrumSlot> Drums;
  bool DrumsWritten = false;
  TSyncTime Time;
  // The distinct waves the wavetable channels played, in order of first use.
  std::vector<TWaveShape> Waves;
  // The number (from 1) of a wave in Waves, added when new.
  std::uint16_t WaveNumber(const TWaveShape& wave) {
    for (std::size_t k = 0; k < Waves.size(); ++k)
      if (Waves[k] == wave) return std::uint16_t(k + 1);
    if (Waves.size() >= 0xFFFF) return std::uint16_t(Waves.size());  // full: the last one stands in
    Waves.push_back(wave);
    return std::uint16_t(Waves.size());
  }
  // NES APU and Game Boy channels play here: their programs are cycles of their own
  // waveforms (a font is written even without FM voices); the Game Boy's distinct waves,
  // 16 bytes of two 4-bit samples each, in the order first played.
  bool ApuTones = false;
  std::vector<std::array<std::uint8_t, 16>> DmgWaves;
  TDrumSlot& WriteDrum(int slot) {
    DrumsWritten = true;
    return Drums[std::size_t(slot)];
  }
  // A model's first slot: n new slots of one source.
  int AddDrums(TDrumSource source, const void* owner, int n) {
    const int first = int(Drums.size());
    for (int i = 0; i < n; ++i) {
      TDrumSlot& slot = Drums.emplace_back();
      slot.Source = source;
      slot.Owner = owner;
    }
    return first;
  }
};

}  // namespace orvelant
