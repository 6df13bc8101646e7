// Channel state converter: chip models write what their registers mean into
// per-MIDI-channel records; at every wait the differences to the previous wait
// become MIDI events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvelant/midi/Smf.hpp"
#include "orvelant/midi/Vm3.hpp"
#include "orvelant/voices/Voice.hpp"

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
};

// Musical state of one MIDI channel.
struct ChannelState {
  std::uint8_t Program = 0;         // 255 = none chosen yet
  std::uint8_t ProgramPending = 0;  // choose a program at the next key-on
  std::uint8_t Algorithm = 0;       // 0-7 OPN/OPM connections, 8 = two-operator
  std::uint8_t Feedback = 0;
  std::uint8_t Ams = 0;
  std::uint8_t Pms = 0;
  std::array<TOperatorState, 4> Operator{};
  std::uint8_t KeyOn = 0;      // recomputed at every wait
  std::uint8_t Retrigger = 0;  // strike again even on the same note
  std::uint8_t Note = 0;       // 0 = no pitch
  std::uint8_t KeyOff = 0;
  std::uint8_t PsgChannel = 0;  // tone generator: program follows PsgMix
  std::uint8_t PsgMix = 0;      // 0 tone, 1 noise, 2 tone and noise
  std::uint8_t PitchFine = 0;   // 1/32 semitone, 32 = on the note, 64 = not set
  std::uint8_t Volume = 0;
  std::uint8_t Pan = 0;
  TVoiceChip Chip = TVoiceChip::None;  // family of the model that last wrote the record
};

// What a channel sounded like at the last emission: the fields the next one compares.
struct TSentState {
  std::uint8_t KeyOn = 0;
  std::uint8_t Note = 0;
  std::uint8_t PitchFine = 0;
  std::uint8_t Pan = 0;
  std::uint8_t Program = 0;
  std::uint8_t Volume = 0;

  TSentState& operator=(const ChannelState& r) {
    KeyOn = r.KeyOn;
    Note = r.Note;
    PitchFine = r.PitchFine;
    Pan = r.Pan;
    Program = r.Program;
    Volume = r.Volume;
    return *this;
  }
};

// Rhythm instruments, struck on MIDI channel 10: bass drum, snare, top cymbal, hi-hat, tom, rim shot.
struct RhythmSlot {
  std::uint8_t KeyOnPending = 0;
  std::uint8_t Velocity = 0;
  std::uint8_t KeyReleased = 0;
  std::uint8_t Note = 0;
};

// The current records as the chip models keep them, entry 16 being the spare record.
// Every writable access marks its channel, so an emission looks only at the channels
// written since the one before: a record left alone has nothing new to say.
class TChannelStates {
 public:
  ChannelState& operator[](std::size_t i) {
    Written |= 1u << i;
    Items[i].Chip = Chip;
    return Items[i];
  }
  const ChannelState& operator[](std::size_t i) const { return Items[i]; }
  ChannelState* begin() {
    Written = kAll;
    return Items.data();
  }
  ChannelState* end() { return Items.data() + Items.size(); }
  const ChannelState* begin() const { return Items.data(); }
  const ChannelState* end() const { return Items.data() + Items.size(); }

  static constexpr std::uint32_t kAll = (1u << 17) - 1;
  std::uint32_t Written = kAll;  // bit n: record n written since the last emission
  TVoiceChip Chip = TVoiceChip::None;  // family of the model now writing, stamped on each record it writes
  std::array<ChannelState, 17> Items{};
};

// A finished output: file name and the bytes to write there.
struct TOutputFile {
  std::string Name;
  std::vector<std::uint8_t> Data;
};

class TStateConv {
 public:
  static constexpr int kSpare = 16;  // record for chip channels without a MIDI channel

  std::uint8_t VoiceCount = 0;
  TSmf Smf;
  TVm3 Vm3;
  TVm3Voice WorkVoice{};
  std::array<TSentState, 17> Previous{};
  std::int32_t CurrentTick = 0;
  bool PitchBend = false;
  bool Panpot = false;
  bool ProgramChange = false;
  bool VoiceBank = false;
  bool PitchBendVib = false;
  bool Velocity = false;
  std::string NameSuffix;
  // Keep the full voice of every program beside its .vm3 image (program n = Voices[n]).
  bool KeepVoices = false;
  std::vector<TVoice> Voices;
  TChannelStates Current;
  std::uint8_t RhythmVolume = 0;
  std::uint8_t PrevRhythmVolume = 0;
  std::array<RhythmSlot, 6> Rhythm{};

  // Clears the event list and bank and writes the set-up events at tick 0.
  void Reset(std::uint16_t tempoBpm);
  // Turns the differences since the previous wait into events at CurrentTick.
  void EmitChanges();
  // Ends every note and appends the .mid (and, in voice-bank mode with program
  // changes, the .vm3) image named after sourceFileName to outputs.
  void Finish(const std::string& sourceFileName, std::vector<TOutputFile>& outputs);

  // Output name: the base name keeps all its dots; NameSuffix goes before ".mid".
  std::string OutputName(const std::string& sourceFileName) const;

  void CaptureVoice(int ch);
  static void SmoothVibrato(std::uint8_t& note, std::uint8_t& fine, std::uint8_t prevNote, std::uint8_t prevFine);

 private:
  void ChooseProgram(int ch, ChannelState& cur);
};
