#include "voices/Voice.hpp"

#include <algorithm>
#include <cmath>

namespace orvelant {

namespace {

// OPLL multiples 11, 13 and 14 play as x10, x12 and x15; the rest as written.
constexpr std::uint8_t kOpllMultiple[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};

// Octave of each multiple (0 = x1/2): whole part of log2.
constexpr std::int8_t kMultipleOctave[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// A four-operator slot that makes no sound: full attenuation.
constexpr TVoiceOperator kSilent = [] {
  TVoiceOperator op;
  op.AttackRate = 31;
  op.ReleaseRate = 15;
  op.TotalLevel = 127;
  op.Multiple = 1;
  return op;
}();

// OPLL rates count 4 per step against the OPN's 2 (release rates count 4 on both);
// rate 15 is the OPLL's instant attack, the OPN's 31.
std::uint8_t OpnRate(std::uint8_t opllRate) { return opllRate >= 15 ? 31 : std::uint8_t(opllRate * 2); }

TVoiceOperator FromTwoOperator(const TVoiceOperator& o) {
  TVoiceOperator op;
  op.AttackRate = OpnRate(o.AttackRate & 15);
  op.DecayRate = OpnRate(o.DecayRate & 15);
  op.ReleaseRate = o.ReleaseRate & 15;
  op.SustainLevel = o.SustainLevel & 15;
  // A percussive envelope (EG type 0) keeps falling after the decay at the release rate:
  // an OPLL release step counts 4, an OPN sustain-rate step 2.
  op.SustainRate = o.EnvelopeType ? 0 : std::uint8_t(2 * (o.ReleaseRate & 15));
  op.TotalLevel = o.TotalLevel & 63;  // 0.75 dB steps on both chips
  op.KeyScale = o.KeyScaleRate & 1;   // the OPLL's key scaling of rates spans the OPN's KS 1
  op.Multiple = kOpllMultiple[o.Multiple & 15];
  op.AmEnable = o.AmEnable & 1;
  return op;
}

// Frequency factor of the OPM's DT2 steps.
constexpr double kDetune2Factor[4] = {1.0, 1.41, 1.57, 1.73};

// The OPN multiple nearest in pitch to an OPM multiple raised by DT2.
std::uint8_t MultipleWithDetune2(std::uint8_t multiple, std::uint8_t detune2) {
  const double target = (multiple == 0 ? 0.5 : multiple) * kDetune2Factor[detune2 & 3];
  std::uint8_t best = 0;
  double bestDistance = 1e9;
  for (std::uint8_t m = 0; m < 16; ++m) {
    const double distance = std::fabs(std::log2((m == 0 ? 0.5 : m) / target));
    if (distance < bestDistance) {
      best = m;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

bool IsOpn(TVoiceChip chip) {
  return chip == TVoiceChip::YM2612 || chip == TVoiceChip::YM2608 || chip == TVoiceChip::YM2203;
}

TVoice FourOperatorVoice(const TVoice& v) {
  if (v.Algorithm <= 7) return v;
  TVoice out = v;
  out.Algorithm = 4;
  out.Operator[0] = FromTwoOperator(v.Operator[0]);
  out.Operator[1] = FromTwoOperator(v.Operator[1]);
  out.Operator[2] = kSilent;
  out.Operator[3] = kSilent;
  // OPLL tremolo is 4.8 dB deep (OPN AMS 2: 5.9 dB), its vibrato 14 cents (OPN PMS 4).
  const bool am = v.Operator[0].AmEnable || v.Operator[1].AmEnable;
  const bool vib = v.Operator[0].VibratoEnable || v.Operator[1].VibratoEnable;
  out.Ams = am ? 2 : 0;
  out.Pms = vib ? 4 : 0;
  return out;
}

TVoice OpnVoice(const TVoice& v) {
  TVoice out = FourOperatorVoice(v);
  for (auto& op : out.Operator) {
    if (op.Detune2 != 0) op.Multiple = MultipleWithDetune2(op.Multiple, op.Detune2);
    op.Detune2 = 0;
  }
  return out;
}

std::int16_t NoteOffsetOfMultiple(std::uint8_t smallestMultiple) {
  return std::int16_t(-12 * kMultipleOctave[smallestMultiple & 15]);
}

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  // Back off over continuation bytes (10xxxxxx) to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string VoiceName(const std::string& song, int number, std::size_t maxBytes) {
  const std::string suffix = " " + std::to_string(number);
  if (suffix.size() >= maxBytes) return CutUtf8(suffix.substr(1), maxBytes);
  return CutUtf8(song, maxBytes - suffix.size()) + suffix;
}

bool ParseVoiceFormats(std::string_view list, unsigned& formats) {
  formats = 0;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "wopn")
      formats |= kVoicesWopn;
    else if (name == "opm")
      formats |= kVoicesOpm;
    else if (name == "dmp")
      formats |= kVoicesDmp;
    else if (name == "wopl")
      formats |= kVoicesWopl;
    else if (name == "sf2")
      formats |= kVoicesSf2;
    else
      return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

const char* VoiceFormatNames() { return "wopn, opm, dmp, wopl, sf2"; }

}  // namespace orvelant
