// Every option of one S98-to-MIDI conversion, as the window's controls and the CLI set them.
#pragma once

#include <cstdint>
#include <string>

namespace orvelant {

struct Options {
  bool Panpot = true;
  bool ProgramChange = false;
  bool PitchBend = true;
  bool PitchBendVib = true;
  bool Velocity = false;
  bool VoiceBank = false;            // the programs also switch it on by "debug.txt" (VoiceBankSwitchIn)
  std::uint32_t BarDeltaTime = 192;  // one 4/4 bar in 1/96 s, 32 to 1024
  // Choose BarDeltaTime from the song's note onsets before the run (BarAuto.hpp).
  bool BarAuto = false;
  // Every event on the nearest row of the grid the tempo finder sees in the notes, at the
  // found beat's tempo with BarAuto, else at BarDeltaTime (midi/Quantize.hpp).
  bool Quantize = false;
  // The names of a version-3 song tag as meta events at the start of every MIDI file:
  // FF 03 title, FF 02 artist and year, FF 01 game, FF 01 system.
  bool TagMeta = false;
  // Bank formats (kVoicesWopn, ...) for the captured FM voices of every MIDI file; any of
  // them switches program changes on.
  unsigned VoiceFormats = 0;
  // One format-1 file: a conductor track and a track per MIDI channel that carries events,
  // named after its chip channel; devices of no known combination share the file, each on
  // a MIDI port of its own (Tracks.hpp).
  bool Tracks = false;
  // Markers "loopStart" at the S98 loop point and "loopEnd" at the end of the song.
  bool LoopMarkers = false;
  // Controller 111 (value 0) at the S98 loop point, the loop start of several game engines
  // and players. Not with LoopMarkers: a player that reads both sees two loop starts.
  bool LoopCc111 = false;
  // Percussion from noise channels, YM2612 DAC runs and YM2608 ADPCM starts as General
  // MIDI drums on channel 10 (midi/DrumKit.hpp, sound/Percussion.hpp).
  bool Drums = false;
  // Model the OPL family (YM3526, YM3812, YMF262); otherwise their logs give no notes.
  bool Opl = false;
  // A piano roll of every MIDI file's notes beside it, as NAME.png (preview/PianoRoll.hpp).
  bool Preview = false;
  // A Furnace module of every MIDI file's chips beside it, as NAME.fur (docs/furnace.md).
  bool Furnace = false;
  // Folder for the outputs; empty: beside the input.
  std::string OutputDir;

  // Program changes are chosen: asked for, or needed by a voice bank.
  bool ProgramChanges() const { return ProgramChange || VoiceFormats != 0; }
};

}  // namespace orvelant
