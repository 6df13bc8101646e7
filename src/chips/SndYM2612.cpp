#include "chips/SndYM2612.hpp"

#include <algorithm>

namespace orvelant {

const TSndModelClass TSndYM2612::Class{"TSndYM2612", &CreateModel<TSndYM2612>};

TSndYM2612::TSndYM2612() {
  Clock = 3579545;
  SetChannelMap(0);
}

void TSndYM2612::OperatorWritten(ChannelState& r, unsigned group, unsigned op) {
  // Any envelope or frequency field makes a new voice; the level only when it shapes
  // the sound (a modulator), and the SSG envelope never.
  if (group == 4) {
    // A record another model left two-operator takes operator 0 as its carrier.
    const std::uint8_t level = r.Algorithm < kTwoOperator ? CarrierLevel(r) : r.Operator[0].TotalLevel;
    r.Volume = TotalLevelToVolume(level);
    if (IsModulator(r.Algorithm, op)) {
      r.ProgramPending = 1;
      r.Retrigger = 1;
    }
  } else if (group != 9) {
    r.ProgramPending = 1;
  }
}

void TSndYM2612::Dac(TMusicState& State, std::uint8_t addr, std::uint8_t data) {
  if (addr == 0x2B) {
    const bool on = (data & 0x80) != 0;
    // Switched on again: what follows is a new sample, gap or not.
    if (on && !DacOn) RunRestart = true;
    DacOn = on;
    return;
  }
  if (!DacOn) return;
  // A run starts after a whole sync without bytes, or when the DAC was switched on again
  // (once a sync at most); it ends where the next one starts, or where the converter
  // finds a sync without bytes.
  TDrumSlot& slot = State.WriteDrum(DrumSlot);
  const TSyncTime& now = State.Time;
  const bool gap = !slot.RunPlaying() || now.Sync > slot.LastSync + 1;
  const bool restart = RunRestart && now.Sync != slot.RunSync;
  RunRestart = false;
  if (gap || restart) {
    slot.EndRun();
    const std::int32_t after = slot.Runs.empty() ? 0 : slot.Runs.back().End;
    slot.Runs.emplace_back().Start = std::max(now.Tick, after);
    slot.RunSync = now.Sync;
    slot.HeadCount = 0;
  }
  // The head starts at the first sound: leading silence names no sample.
  if (slot.HeadCount < kDacHeadBytes && (slot.HeadCount > 0 || !DacSilent(data))) {
    slot.Head[slot.HeadCount++] = data;
    if (slot.HeadCount == kDacHeadBytes) slot.HearHead();
  }
  slot.LastSync = now.Sync;
  slot.LastTick = now.Tick;
}

}  // namespace orvelant
