/*
 * Prints a voice set as a text bank: a fixed header, then a name, LFO, channel and four operator
 * lines per voice. Voices pass through FourOperatorVoice first, so the operator loop can count on
 * four; an empty set yields the header alone.
 */
#include "voices/Opm.hpp"

#include <cstdio>

namespace orvelant {

namespace {

constexpr const char* kHeader =
    "//MiOPMdrv sound bank Paramer Ver2002.04.22\n"
    "//LFO: LFRQ AMD PMD WF NFRQ\n"
    "//@:[Num] [Name]\n"
    "//CH: PAN\tFL CON AMS PMS SLOT NE\n"
    "//[OPname]: AR D1R D2R\tRR D1L\tTL\tKS MUL DT1 DT2 AMS-EN\n";
constexpr const char* kOperatorNames[4] = {"M1", "C1", "M2", "C2"};  // algorithm order
constexpr int kCentre = 64;
// Bits 3 to 6, one per slot: 8 + 16 + 32 + 64.
constexpr int kAllSlots = 120;

std::string Format(const char* format, auto... values) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  return std::string(buf, std::size_t(n));
}

}  // namespace

std::string OpmText(const TVoiceSet& set) {
  std::string out = kHeader;
  for (std::size_t n = 0; n < set.Voices.size(); ++n) {
    const TVoice v = FourOperatorVoice(set.Voices[n]);
    out += "\n@:" + std::to_string(n) + " " + VoiceName(set.SongName, int(n), 31) + "\n";
    // The LFO itself is written as zeros, while the voice's sensitivities to it still go out in
    // the channel line.
    out += "LFO:  0   0   0   0   0\n";
    out += Format("CH:%3d %3d %3d %3d %3d %3d %3d\n", kCentre, v.Feedback & 7, v.Algorithm & 7, v.Ams & 3, v.Pms & 7,
                  kAllSlots, 0);
    // Names and operators share the index k, so nothing is reordered here.
    for (int k = 0; k < 4; ++k) {
      const TVoiceOperator& op = v.Operator[std::size_t(k)];
      out +=
          Format("%s:%3d %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d\n", kOperatorNames[k], op.AttackRate & 31,
                 op.DecayRate & 31, op.SustainRate & 31, op.ReleaseRate & 15, op.SustainLevel & 15, op.TotalLevel & 127,
                 op.KeyScale & 3, op.Multiple & 15, op.Detune & 7, op.Detune2 & 3, (op.AmEnable & 1) << 7);
    }
  }
  return out;
}

}  // namespace orvelant
