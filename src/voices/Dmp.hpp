// DefleMask FM preset (file version 11):
//   version 0x0B, system (0x02 Genesis YM2612, 0x08 YM2151), instrument mode 1 (FM),
//   PMS, feedback, algorithm, AMS, then four operators of 11 bytes in register order
//   (slots 1, 3, 2, 4; on the YM2151 M1, M2, C1, C2):
//   MUL, TL, AR, DR, SL, RR, AM, KS, DT, D2R, SSG-EG (bit 3 on, bits 2-0 shape).
// DT is the detune as DefleMask shows it plus 3 (0-6, 3 = none); on the YM2151 the
// byte holds DT2 in bits 5-4 as well.
#pragma once

#include <cstdint>
#include <vector>

#include "voices/Voice.hpp"

namespace orvelant {

// YM2151 voices keep the YM2151 system; every other voice goes out as a Genesis one
// (OpnVoice).
std::vector<std::uint8_t> DmpPreset(const TVoice& voice);

}  // namespace orvelant
