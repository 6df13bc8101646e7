// YM2151 (OPM): 8 four-operator FM channels. Noise, LFO and timers are not modelled;
// PMS/AMS and the second detune are kept for the voice only.
//
// Register map (one address space; the port is not looked at):
//   0x08          key on/off: bits 6-3 slot keys (C2, M2, C1, M1), bits 2-0 channel
//   0x20-0x27     R bit 7, L bit 6, feedback bits 5-3, algorithm bits 2-0
//   0x28-0x2F     key code: octave bits 6-4, note code bits 3-0
//   0x30-0x37     key fraction bits 7-2 (1/64 semitone)
//   0x38-0x3F     PMS bits 6-4, AMS bits 1-0 (voice only)
//   0x40-0x5F     DT1 bits 6-4, MUL bits 3-0
//   0x60-0x7F     TL bits 6-0
//   0x80-0x9F     KS bits 7-6, AR bits 4-0
//   0xA0-0xBF     AM enable bit 7, D1R bits 4-0
//   0xC0-0xDF     DT2 bits 7-6 (voice only), D2R bits 4-0
//   0xE0-0xFF     D1L bits 7-4, RR bits 3-0
// Operator registers: address bits 2-0 channel, bits 4-3 slot M1, M2, C1, C2.
#pragma once

#include "chips/SndBase.hpp"

namespace orvelant {

// Frequency factor of each key code (row octave, column note code); codes 3, 7, 11
// and 15 repeat the next code. Rows are not exact doublings, hence stored.
inline constexpr double OpmKeyCodeFrequency[128] = {
    324,   344,   364,   386,   386,   409,   433,   459,   459,   486,   515,   546,   546,   578,   613,   649,
    649,   688,   729,   772,   772,   818,   867,   918,   918,   973,   1031,  1092,  1092,  1157,  1226,  1299,
    1299,  1376,  1458,  1545,  1545,  1637,  1734,  1837,  1837,  1946,  2062,  2185,  2185,  2315,  2452,  2598,
    2598,  2752,  2916,  3090,  3090,  3274,  3468,  3674,  3674,  3892,  4124,  4370,  4370,  4630,  4904,  5196,
    5196,  5504,  5832,  6180,  6180,  6548,  6936,  7348,  7348,  7784,  8248,  8740,  8740,  9260,  9808,  10392,
    10392, 11008, 11664, 12360, 12360, 13096, 13872, 14696, 14696, 15568, 16496, 17480, 17480, 18520, 19616, 20784,
    20784, 22016, 23328, 24720, 24720, 26192, 27744, 29392, 29392, 31136, 32992, 34960, 34960, 37040, 39232, 41488,
    41488, 44032, 46656, 49440, 49440, 52384, 55488, 58784, 58784, 62272, 65984, 69920, 69920, 74080, 78464, 82976,
};

class TSndYM2151 : public TSndDevice {
 public:
  static const TSndModelClass Class;

  std::uint8_t KeyCode[8] = {};
  std::uint8_t KeyFraction[8] = {};  // 1/32 semitone, 0-31

  TSndYM2151();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

 private:
  void Pitch(TMusicState& State, unsigned c);
};

}  // namespace orvelant
