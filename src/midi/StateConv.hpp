// Channel state converter: chip models write what their registers mean into
// per-MIDI-channel records; at every wait the differences to the previous wait
// become MIDI events.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "midi/ChannelLog.hpp"
#include "midi/DrumKit.hpp"
#include "midi/Smf.hpp"
#include "voices/Vm3.hpp"
#include "chips/ChannelState.hpp"
#include "voices/Voice.hpp"
#include "base/Files.hpp"

namespace orvelant {

// What a channel sounded like at the last emission: the fields the next one compares.
struct TSentState {
  std::uint8_t KeyOn = 0;
  std::uint8_t Note = 0;
  std::uint8_t PitchFine = 0;
  std::uint8_t Pan = 0;
  std::uint8_t Program = 0;
  std::uint8_t Volume = 0;
  std::array<std::uint8_t, 3> Chord{};

  TSentState& operator=(const ChannelState& r) {
    KeyOn = r.KeyOn;
    Note = r.Note;
    PitchFine = r.PitchFine;
    Pan = r.Pan;
    Program = r.Program;
    Volume = r.Volume;
    Chord = r.Chord;
    return *this;
  }
};

using TOutputFile = base::OutputFile;

// A loop's start at `tick` (--loop-markers, --loop-cc111): a player jumping back finds each
// channel as the song left it, so every channel's bank, program, volume, expression, pan,
// sustain and pitch bend that the loop changes is restated as it stands there in the first
// pass, right after the loop's marker meta or controller 111 (ahead of the tick's events
// where the file has neither).
void RestateAtLoop(TSmf& smf, std::int32_t tick);

// The records the models write, plus what was last sent and the MIDI and voice-bank
// images the differences go into.
class TStateConv : public TMusicState {
 public:
  std::uint8_t VoiceCount = 0;
  TSmf Smf;
  TVm3 Vm3;
  // Distinct voices that found the bank full: looked up in log time, however many the
  // driver goes through.
  std::set<TVm3Voice> Unbanked;
  // The program each wave of a wavetable channel took, in the bank's converter.
  std::vector<std::pair<TWaveShape, std::uint8_t>> WavePrograms;
  std::array<TSentState, kRecordCount> Previous{};
  std::int32_t CurrentTick = 0;
  bool PitchBend = false;
  bool Panpot = false;
  bool PitchBendVib = false;
  bool Velocity = false;
  std::string NameSuffix;
  // The longest MIDI track Output writes (a track's length is a 32-bit number).
  std::uint64_t TrackLimit = kMaxSmfTrackBytes;
  // Keep the full voice of every program beside its .vm3 image (program n = Voices[n]).
  bool KeepVoices = false;
  std::vector<TVoice> Voices;
  // Another converter whose programs and voices this one's channels share (the YMF262's
  // second port in a file with the rest of the song: one bank for the file); null for none.
  TStateConv* VoiceHost = nullptr;
  // Every emitted change of a channel, for a tracker module (--furnace); null for none.
  std::unique_ptr<TChannelLog> Log;
  std::uint8_t PrevRhythmVolume = 0;
  // The tick from which channel 10's expression is up (raised for --drums, or by a rhythm
  // part); INT32_MAX: not yet.
  std::int32_t DrumsAudibleFrom = INT32_MAX;
  // --drums: the keys of the samples met; the ticks after which a noise hit that still
  // sounds counts as long, and within which a restart belongs to the hit.
  TDrumKit Kit;
  std::int32_t DrumLongTicks = 24;
  std::int32_t DrumMergeTicks = 6;
  // A drum hit waits for its key or its end: the run emits this converter at every tick.
  bool DrumsBusy() const { return DrumsWaiting; }

  // Clears the event list and bank and writes the set-up events at tick 0, the tempo in
  // microseconds per quarter note.
  void Reset(std::uint32_t quarterMicroseconds);
  // Turns the differences since the previous wait into events at CurrentTick.
  void EmitChanges();
  // Ends every note and appends the .mid (and, in voice-bank mode with program
  // changes, the .vm3) image named after sourceFileName to outputs.
  void Finish(const std::string& sourceFileName, std::vector<TOutputFile>& outputs);
  // Finish in two steps: Close ends every note one tick after the last and sets the end
  // tick; Output appends the .mid image (when midi) and the .vm3 image, and says whether
  // the .mid went in (first).
  void Close();
  bool Output(const std::string& sourceFileName, std::vector<TOutputFile>& outputs, bool midi);

  // Output name: the base name keeps all its dots; NameSuffix goes before ".mid".
  std::string OutputName(const std::string& sourceFileName) const;

  static void SmoothVibrato(std::uint8_t& note, std::uint8_t& fine, std::uint8_t prevNote, std::uint8_t prevFine);

 private:
  void ChooseProgram(ChannelState& cur);
  // A wavetable channel: a program per wave with program changes, else square lead.
  void ChooseWaveProgram(ChannelState& cur);
  // Velocity of a record's note k (0 Note, 1-3 its chord).
  std::uint8_t NoteVelocity(const ChannelState& cur, unsigned k) const;
  // What the converter knows of each drum slot's current hit.
  struct TDrumPlay {
    std::int32_t Start = -1;  // tick of a hit whose key is not chosen yet; -1: none
    std::int32_t OnTick = 0;  // tick of the sounding key
    std::uint8_t On = 0;      // key sounding; 0: none
    std::uint8_t Velocity = 0, Key = 0, LongKey = 0;
    std::uint16_t Sample = 0;
  };
  std::vector<TDrumPlay> DrumPlay;
  bool DrumsWaiting = false;
  void EmitDrums(std::int32_t t);
  void StrikeDrum(TDrumSlot& slot, TDrumPlay& p, std::uint8_t key);
  void EmitDacRuns(TDrumSlot& slot);
  // Raises channel 10's expression at a --drums hit's tick when nothing has by then.
  void HearDrumsFrom(std::int32_t tick);
  void EndDrum(TDrumSlot& slot, TDrumPlay& p, std::int32_t t);
};

}  // namespace orvelant
