/*
 * Turns pitch, level, pan, key and mode calls into fields of a channel's record in State.Current.
 * Every setter gets that record through Record, which prepares it on first use. Wave edits only
 * mark the channel dirty; TakeWave later looks up the shape's number and requests a program if it
 * changed.
 */
#include "chips/WaveTable.hpp"

namespace orvelant {

ChannelState& TWaveTable::Record(TSndDevice& device, TMusicState& State, unsigned k) {
  ChannelState& r = State.Current.Write(device.MapChannel(std::uint8_t(k)));
  // First use starts in wave mode with the key off; SetKey overwrites KeyOff afterwards, so a
  // first call may key on.
  if (!SetUp[k]) {
    SetUp[k] = true;
    r.PsgChannel = kWaveChannel;
    r.KeyOff = 1;
  }
  return r;
}

void TWaveTable::TakeWave(TMusicState& State, ChannelState& r, unsigned k) {
  // Cleared even outside wave mode: SetTone takes the wave on return without consulting this flag.
  WaveDirty[k] = false;
  if (r.PsgChannel != kWaveChannel) return;
  const std::uint16_t wave = State.WaveNumber(Shapes[k]);
  if (wave == r.Wave) return;
  r.Wave = wave;
  r.ProgramPending = 1;
  // A new wave is a new sound: its note starts again.
  if (Key[k]) r.Retrigger = 1;
}

void TWaveTable::SetPitch(TSndDevice& device, TMusicState& State, unsigned k, double hz) {
  ChannelState& r = Record(device, State, k);
  device.Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
  if (WaveDirty[k] && Key[k]) TakeWave(State, r, k);
}

void TWaveTable::SetLevel(TSndDevice& device, TMusicState& State, unsigned k, std::uint8_t volume) {
  ChannelState& r = Record(device, State, k);
  r.Volume = volume;
  if (volume == 0) r.Retrigger = 1;
  if (WaveDirty[k] && Key[k]) TakeWave(State, r, k);
}

void TWaveTable::SetPan(TSndDevice& device, TMusicState& State, unsigned k, std::uint8_t pan) {
  Record(device, State, k).Pan = pan;
}

void TWaveTable::SetKey(TSndDevice& device, TMusicState& State, unsigned k, bool on) {
  ChannelState& r = Record(device, State, k);
  const bool was = Key[k];
  // Stored before TakeWave, which reads Key to decide whether a new wave retriggers.
  Key[k] = on;
  r.KeyOff = on ? 0 : 1;
  if (on && (!was || WaveDirty[k])) TakeWave(State, r, k);
}

void TWaveTable::SetTone(TSndDevice& device, TMusicState& State, unsigned k, bool tone) {
  ChannelState& r = Record(device, State, k);
  const std::uint8_t mode = tone ? kWaveChannel : 1;
  if (r.PsgChannel == mode) return;
  r.PsgChannel = mode;
  r.PsgMix = tone ? 0 : 1;  // the noise program when not a wave
  r.Wave = 0;
  r.ProgramPending = 1;
  if (tone) TakeWave(State, r, k);
}

}  // namespace orvelant
