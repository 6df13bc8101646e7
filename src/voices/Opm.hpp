// OPM voice text of the VOPM family (MiOPMdrv sound bank):
//   @:N NAME
//   LFO: LFRQ AMD PMD WF NFRQ
//   CH: PAN FL CON AMS PMS SLOT NE
//   M1: / C1: / M2: / C2:  AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN
// PAN 64 sounds on both sides, SLOT 120 keys all four slots, AMS-EN is 0 or 128 (the
// register bit). The operator lines come in algorithm order.
#pragma once

#include <string>

#include "voices/Voice.hpp"

namespace orvelant {

// Voice n as "@:n"; OPN voices lose their SSG-EG, two-operator voices take the
// four-operator form of FourOperatorVoice.
std::string OpmText(const TVoiceSet& set);

}  // namespace orvelant
