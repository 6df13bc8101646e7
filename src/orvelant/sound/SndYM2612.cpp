#include "orvelant/sound/SndYM2612.hpp"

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

}  // namespace orvelant
