#include "voices/Sf2Voices.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "voices/OplVoice.hpp"
#include "voices/StandIns.hpp"

namespace orvelant {

namespace {

// Envelope clocks: the Mega Drive's YM2612 (7,670,453 Hz) steps its envelopes every
// 3 x 144 clocks, the OPL every sample of 288 clocks of 14,318,180 Hz. At rate 4k+m an
// envelope moves (4+m)/8 x 2^(k-11) steps a clock on the OPN (1023 steps of 0.094 dB)
// and (4+m)/8 x 2^(k-12) on the OPL (512 steps of 0.1875 dB), 8 at most; from silence to
// full level it takes about 7% of a 96 dB fall at the same rate (both emulators).
constexpr double kOpnEnvelopeClock = 7670453.0 / 432;
constexpr double kOplEnvelopeClock = 14318180.0 / 288;
constexpr double kOpnFallAtRate0 = 1023.0 * 2048 / kOpnEnvelopeClock;  // k = 0, m = 0: 118 s
constexpr double kOplFallAtRate0 = 512.0 * 4096 / kOplEnvelopeClock;   // 42.2 s
constexpr double kRiseShare = 0.07;
constexpr double kNever = 1e9;
// SoundFont times: timecents (1200 x log2 seconds) from -12000 (1 ms) to 8000 (100 s);
// its full-scale attenuation (a decay of 100%) is 100 dB, against the chips' 96.
constexpr double kSf2FullScaleDb = 100;
constexpr double kChipFullScaleDb = 96;

// Sampling, in seconds: the modulators' envelopes play as they are for at most kHeadCap
// (the YM2612's emulator costs a third of a second per second of sound); where they
// still move after it, they are sped up by a power of two so that what they would do
// until the time into a note by which half of the program's sounding time has passed
// (TVoiceSet::TimbreSeconds, kept within kTimbreEarliest to kTimbreLatest;
// kTimbreWithoutNotes for a program without notes) takes at most kLapse, and are then
// held: the loop plays the timbre the voice has there. Tone generators settle within
// kPsgHead (libgme's high-pass filter). What follows the head (kLoopMax, or two periods)
// is half loop, half crossfade; the loop at least kLoopMin. The noise's loop, the span
// searched for its ends, its crossfade.
constexpr double kHeadCap = 0.150;
// The seconds of sound a font's voices may take on the YM2612 (two notes at a time) and
// on the OPL3, heads and loops, when heads are played as the chip plays them.
constexpr double kOpnHeadBudget = 5.0;
constexpr double kOplHeadBudget = 5.0;
// The longest head on the YM2612 (but for a slower rise), whose emulator takes about a
// third of a second for a second of sound: a sample is rendered in one piece, so this
// bounds a font's time however many cores render its samples.
constexpr double kOpnHeadLongest = 2.0;
constexpr double kTimbreEarliest = 0.200;
constexpr double kTimbreLatest = 2.0;
constexpr double kTimbreWithoutNotes = 0.300;
constexpr double kLapse = 0.020;
constexpr double kPsgHead = 0.010;
constexpr double kLoopMin = 0.006;
constexpr double kLoopMax = 0.030;
constexpr double kNoiseLoop = 0.250;
constexpr double kNoiseSearch = 0.010;
constexpr double kNoiseFade = 0.010;
// Points kept after the loop's end (a copy of its start), points before the loop's ends
// compared when choosing it.
constexpr std::uint32_t kTail = 8;
constexpr std::uint32_t kLoopMatch = 16;
// The most a loop's rounding to whole points may detune it, in cents.
constexpr double kLoopCents = 0.3;
// A modulator 40 dB down (TL 54 in 0.75 dB steps) no longer colours the sound; one that
// falls faster than 30 dB a second keeps changing it.
constexpr std::uint8_t kQuietModulator = 54;
constexpr double kSteadyFall = 30;
constexpr double kOutOfHearingDb = 0.75 * kQuietModulator;
// Drums: sampled to 70% of their carrier's fall (67 dB down), at most 0.6 s, the last
// 10 ms faded out.
constexpr double kDrumShare = 0.7;
constexpr double kDrumMax = 0.6;
constexpr double kDrumFade = 0.010;
constexpr std::size_t kSampleName = 19;
constexpr std::size_t kPresetName = 19;  // achPresetName: 20 bytes, the last a zero

std::int16_t TimeCents(double seconds) {
  if (seconds <= 0) return -12000;
  return std::int16_t(std::clamp(std::lround(1200 * std::log2(seconds)), -12000L, 8000L));
}

double NoteHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12); }
double HzNote(double hz) { return 69 + 12 * std::log2(hz / 440); }

int Rate(int base, int scaling) { return base == 0 ? 0 : std::min(63, base + scaling); }

// The carriers of an OPL voice in chip order.
bool IsOplCarrier(std::uint8_t algorithm, unsigned op) {
  switch (algorithm) {
    case kOplTwoAdditive:
      return op <= 1;
    case kOplFourOperator:
      return op == 3;  // 1>2>3>4
    case kOplFourOperator + 1:
      return op == 0 || op == 3;  // 1 + 2>3>4
    case kOplFourOperator + 2:
      return op == 1 || op == 3;  // 1>2 + 3>4
    case kOplFourOperator + 3:
      return op == 0 || op == 2 || op == 3;  // 1 + 2>3 + 4
    default:
      return op == 1;  // 1>2
  }
}

bool IsOplVoice(const TVoice& v) { return v.Algorithm >= kTwoOperator; }
unsigned OperatorCount(const TVoice& v) { return IsOplVoice(v) ? OplOperatorCount(v.Algorithm) : 4; }
bool Carries(const TVoice& v, unsigned op) {
  return IsOplVoice(v) ? IsOplCarrier(v.Algorithm, op) : IsCarrier(v.Algorithm, op);
}

// An operator's envelope while its key is held, in dB of attenuation and seconds.
struct TOperatorEnvelope {
  double Rise = 0;       // from silence to full level
  double Fall = 0;       // dB a second towards the sustain level (0: holds)
  double SustainDb = 0;  // where the first fall ends
  double After = 0;      // dB a second after it (0: holds)
  double Release = 0;    // seconds for 96 dB after the key-off
  double Level = 0;      // its total level in dB

  double FirstFallEnds() const { return SustainDb <= 0 ? 0 : Fall > 0 ? SustainDb / Fall : kNever; }
  double DbAt(double t) const {
    if (t < Rise) return kChipFullScaleDb * (1 - t / Rise);
    const double d = t - Rise, first = FirstFallEnds();
    return d < first ? Fall * d : std::min(kChipFullScaleDb, SustainDb + After * (d - first));
  }
};

TOperatorEnvelope OperatorEnvelope(const TVoice& v, unsigned k, const TFmPitch& p) {
  const TVoiceOperator& op = v.Operator[k];
  const bool opl = IsOplVoice(v);
  TOperatorEnvelope e;
  const auto fall = [&](int rate) { return rate < 2 ? 0.0 : kChipFullScaleDb / FmFallSeconds(opl, rate); };
  e.SustainDb = (op.SustainLevel & 15) == 15 ? 93 : 3.0 * op.SustainLevel;  // 15 is all the way down
  e.Level = 0.75 * op.TotalLevel;
  if (opl) {
    // Key scaling of rates: block x 2 + the F-number's top bit, a quarter of it without KSR.
    const int offset = p.Block << 1 | (p.Fnum >> 9 & 1);
    const int scaling = op.KeyScaleRate ? offset : offset >> 2;
    e.Rise = FmRiseSeconds(true, Rate(4 * op.AttackRate, scaling));
    e.Fall = fall(Rate(4 * op.DecayRate, scaling));
    const double release = fall(Rate(4 * op.ReleaseRate, scaling));
    e.After = op.EnvelopeType ? 0 : release;  // a percussive envelope falls on at the release rate
    e.Release = release > 0 ? kChipFullScaleDb / release : kNever;
  } else {
    // The key code: block, then the F-number's top bit and a bit for its next three.
    const unsigned f = p.Fnum, n4 = f >> 10 & 1;
    const unsigned n3 = (n4 & ((f >> 9 | f >> 8 | f >> 7) & 1)) | ((n4 ^ 1) & (f >> 9 & f >> 8 & f >> 7 & 1));
    const int code = int(unsigned(p.Block) << 2 | n4 << 1 | n3);
    const int scaling = code >> (3 - (op.KeyScale & 3));
    e.Rise = FmRiseSeconds(false, Rate(2 * op.AttackRate, scaling));
    e.Fall = fall(Rate(2 * op.DecayRate, scaling));
    e.After = fall(Rate(2 * op.SustainRate, scaling));
    e.Release = FmFallSeconds(false, std::min(63, 4 * (op.ReleaseRate & 15) + 2 + scaling));
  }
  return e;
}

// The carrier heard longest: the least attenuated a second into the note.
unsigned LoudestCarrier(const TVoice& v, const TFmPitch& p) {
  unsigned best = 0;
  double bestDb = std::numeric_limits<double>::infinity();
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    if (!Carries(v, k)) continue;
    const TOperatorEnvelope e = OperatorEnvelope(v, k, p);
    const double db = e.Level + e.DbAt(1.0);
    if (db < bestDb) {
      best = k;
      bestDb = db;
    }
  }
  return best;
}

// The voice as it is sampled: the carriers at full level from the key-on and held.
TVoice HeldCarriers(TVoice v) {
  const bool opl = IsOplVoice(v);
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    if (!Carries(v, k)) continue;
    TVoiceOperator& op = v.Operator[k];
    op.AttackRate = opl ? 15 : 31;
    op.DecayRate = op.SustainRate = op.SustainLevel = 0;
    op.ReleaseRate = 15;
    op.SsgEnvelope = 0;
    op.EnvelopeType = 1;
  }
  return v;
}

// Seconds until the modulators' envelopes hold still (kNever where they never do).
double SettleSeconds(const TVoice& v, const TFmPitch& p) {
  double settle = 0;
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    if (Carries(v, k) || v.Operator[k].TotalLevel >= kQuietModulator) continue;
    if (!IsOplVoice(v) && (v.Operator[k].SsgEnvelope & 8)) return kNever;  // repeats its envelope
    const TOperatorEnvelope e = OperatorEnvelope(v, k, p);
    const double first = e.FirstFallEnds();
    const bool holdsAtTop = first >= kNever;
    if (!holdsAtTop && e.SustainDb < kChipFullScaleDb && e.After > kSteadyFall) return kNever;
    settle = std::max(settle, e.Rise + (holdsAtTop ? 0 : first));
  }
  return settle;
}

// Seconds into a note until an envelope holds still or has fallen floorDb below full
// level (its total level counted), where it is no longer heard.
double SteadyOrQuiet(const TOperatorEnvelope& e, double floorDb) {
  const double room = floorDb - e.Level;
  if (room <= 0) return 0;
  const double first = e.FirstFallEnds();
  if (first >= kNever) return e.Rise;                      // holds at the top
  if (e.SustainDb >= room) return e.Rise + room / e.Fall;  // out of hearing in its first fall
  if (e.After <= 0) return e.Rise + first;                 // holds at its sustain level
  return e.Rise + first + (room - std::max(0.0, e.SustainDb)) / e.After;
}

// Seconds into a note until the voice's timbre stops changing or the zone's envelope can
// take over (kNever where that never comes): its sounding modulators' envelopes until they
// hold or fall out of hearing; its carriers' where they differ, or fall in two slopes
// (which a SoundFont envelope's one line does not follow), likewise; a carrier's rise;
// operators of different detunes beat for as long as they sound.
double EvolvesFor(const TVoice& v, const TFmPitch& p) {
  double until = 0;
  std::vector<TOperatorEnvelope> carriers;
  int detune = -1;
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    const TVoiceOperator& op = v.Operator[k];
    const TOperatorEnvelope e = OperatorEnvelope(v, k, p);
    if (Carries(v, k)) {
      if (op.TotalLevel >= 127) continue;  // muted
      carriers.push_back(e);
    } else {
      if (op.TotalLevel >= kQuietModulator) continue;
      until = std::max(until, SteadyOrQuiet(e, kOutOfHearingDb));
    }
    if (!IsOplVoice(v)) {
      const int dt = (op.Detune & 3) == 0 ? 0 : op.Detune & 7;  // 4 is 0 with its sign bit
      if (detune >= 0 && detune != dt) return kNever;
      detune = dt;
    }
  }
  const auto same = [](const TOperatorEnvelope& a, const TOperatorEnvelope& b) {
    return a.Rise == b.Rise && a.Fall == b.Fall && a.SustainDb == b.SustainDb && a.After == b.After;
  };
  for (const TOperatorEnvelope& e : carriers) {
    if (!same(e, carriers.front())) until = std::max(until, SteadyOrQuiet(e, kOutOfHearingDb));
    if (e.Fall > 0 && e.After > 0 && e.SustainDb > 0 && e.SustainDb < kOutOfHearingDb)
      until = std::max(until, SteadyOrQuiet(e, kOutOfHearingDb));
    until = std::max(until, e.Rise);
  }
  if (until > 0 && carriers.size() > 1)
    for (const TOperatorEnvelope& e : carriers) until = std::max(until, SteadyOrQuiet(e, kOutOfHearingDb));
  return until;
}

// The voice with its modulators' envelopes 2^steps times as fast (each step raises a
// rate by four, a doubling; the fastest rate stays).
TVoice Hasten(TVoice v, int steps) {
  const bool opl = IsOplVoice(v);
  const auto raise = [&](std::uint8_t& rate, int top, int by) {
    if (rate != 0) rate = std::uint8_t(std::min(top, rate + by));
  };
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    if (Carries(v, k)) continue;
    TVoiceOperator& op = v.Operator[k];
    if (opl) {
      raise(op.AttackRate, 15, steps);
      raise(op.DecayRate, 15, steps);
      raise(op.ReleaseRate, 15, steps);  // the percussive envelope's fall
    } else {
      raise(op.AttackRate, 31, 2 * steps);
      raise(op.DecayRate, 31, 2 * steps);
      raise(op.SustainRate, 31, 2 * steps);
    }
  }
  return v;
}

// The voice with its modulators' envelopes stopped where they are: rate 0 moves nothing,
// and the OPL's sustained envelope type holds the sustain phase.
TVoice Freeze(TVoice v, bool carriersToo = false) {
  for (unsigned k = 0; k < OperatorCount(v); ++k) {
    if (Carries(v, k) && !carriersToo) continue;
    TVoiceOperator& op = v.Operator[k];
    op.AttackRate = op.DecayRate = op.SustainRate = 0;
    op.EnvelopeType = 1;
  }
  return v;
}

// Whether an operator plays at half the base frequency (multiple 0): the waveform's
// period is then two cycles of the base.
bool HasHalfMultiple(const TVoice& v) {
  for (unsigned k = 0; k < OperatorCount(v); ++k)
    if (v.Operator[k].Multiple == 0) return true;
  return false;
}

// A sample waiting for its points.
struct TPending {
  enum class TChip : std::uint8_t { Opn, Opl, Psg, Cycle } Chip = TChip::Opn;
  TFmNote Fm;
  TPsgNote Psg;
  const std::vector<std::int8_t>* Cycle = nullptr;  // TVoiceSet::Cycles
  std::uint32_t Rate = kRenderRate;
  std::uint32_t Frames = 0;
  std::uint32_t Head = 0;  // the loop starts no earlier
  double Period = 0;       // points per period of the waveform; 0: noise
  bool Loop = true;        // drums: no loop, faded out at the end
  std::size_t Sample = 0;  // its index in the font
  double Hz = 0;           // its base frequency (0: drums, tuned by their zones)
  int NoteOffset = 0;      // key k plays the chip's note k + NoteOffset
  // FM voices: the zone (preset, zone) whose envelope the head decides, the time into a
  // note of the program's typical timbre, the loudest carrier's rise, the head wanted as
  // the chip plays it (0: none).
  std::pair<std::size_t, std::size_t> Zone;
  double TimbreAt = 0;
  double Rise = 0;
  double Wanted = 0;
  double HeldSeconds = 0;  // its sound when held, head and loop
  bool Shared = false;     // past the held budget: its zone plays another octave's sample

  std::uint32_t Points(double seconds) const { return std::uint32_t(std::lround(seconds * Rate)); }
};

// The root key and correction of a sample whose base frequency is hz, played so that
// key k sounds the chip's note k + offset.
void Tune(TSf2Sample& s, double hz, int offset) {
  const double key = HzNote(hz) - offset;
  const long root = std::clamp(std::lround(key), 0L, 127L);
  s.RootKey = std::uint8_t(root);
  s.Correction = std::int8_t(std::clamp(std::lround(100 * (double(root) - key)), -99L, 99L));
}

// The sample's points and its loop: whole periods ending kTail points before the end;
// noise loops where the two ends meet best.
void Finish(TSf2Sample& s, const TPending& job, std::vector<std::int16_t> pcm) {
  s.Pcm = std::move(pcm);
  s.Rate = job.Rate;
  const auto size = std::uint32_t(s.Pcm.size());
  if (!job.Loop) {
    const std::uint32_t fade = std::min(size, job.Points(kDrumFade));
    for (std::uint32_t n = 0; n < fade; ++n)
      s.Pcm[size - 1 - n] = std::int16_t(std::lround(s.Pcm[size - 1 - n] * double(n) / fade));
    return;
  }
  s.LoopEnd = size - kTail;
  // At most half of what follows the head: the rest is the crossfade's.
  const double maximum = std::max(job.Period, (s.LoopEnd - job.Head) / 2.0);
  const std::uint32_t length =
      job.Period > 0
          ? LoopPoints(s.Pcm, s.LoopEnd, job.Period, std::max<double>(job.Points(kLoopMin), job.Period), maximum)
          : LoopPoints(s.Pcm, s.LoopEnd, 0, job.Points(kNoiseLoop), job.Points(kNoiseLoop + kNoiseSearch));
  s.LoopStart = s.LoopEnd - length;
  // Tuned to the pitch the loop plays (whole periods rounded to whole points), which
  // sounds for all but the first moments of a note.
  const double periods = job.Period > 0 ? std::max(1.0, std::round(length / job.Period)) : 0;
  Tune(s, periods > 0 ? job.Hz * periods * job.Period / length : job.Hz, job.NoteOffset);
  // The modulators' last changes and the detune leave the two ends a little apart: the
  // points before the end fade into those before the start (over as much of the loop as
  // lies after the head; kNoiseFade for noise), and the points after it repeat the start.
  const std::uint32_t fade =
      std::min({length, s.LoopStart - job.Head, job.Period > 0 ? length : job.Points(kNoiseFade)});
  for (std::uint32_t i = 0; i < fade; ++i) {
    const double w = double(i + 1) / double(fade + 1);
    std::int16_t& p = s.Pcm[s.LoopEnd - fade + i];
    p = std::int16_t(std::lround(p * (1 - w) + s.Pcm[s.LoopStart - fade + i] * w));
  }
  for (std::uint32_t i = 0; i < kTail; ++i) s.Pcm[s.LoopEnd + i] = s.Pcm[s.LoopStart + i];
}

// The font of a voice set: its presets and zones are laid out first, each zone's sample
// waiting as a job, then the jobs are rendered.
class TFontBuilder {
 public:
  TFontBuilder(const TVoiceSet& set, double heldBudget) : Set(set), HeldBudget(heldBudget) { Font.Name = set.SongName; }

  TSf2Font Build() {
    const std::size_t voices = std::min<std::size_t>(Set.Voices.size(), 128);
    std::map<std::string, int> partVoices;  // voices named after each part so far
    for (std::size_t n = 0; n < 128; ++n) {
      if (n < voices) {
        const TVoice& v = Set.Voices[n];
        const std::string& part = Set.Parts[n];
        const int nth = part.empty() ? 0 : ++partVoices[part];
        const std::string number = nth > 1 ? " #" + std::to_string(nth) : "";
        const std::string name = part.empty() ? VoiceName(Set.SongName, int(n), kSampleName)
                                              : CutUtf8(part, kPresetName - number.size()) + number;
        if (v.Chip == TVoiceChip::Wave)
          AddWave(n, name, v.Wave);
        else if (v.TonePreset)
          AddPsg(n, name, SoundOfPreset(v));
        else
          AddFm(n, name, v);
      } else if (Set.Programs[n] && !Set.Cycles[n].empty()) {
        AddCycle(n);
      } else if (Set.Programs[n]) {
        const TPsgSound sound = SoundOfProgram(n);
        AddPsg(n, PsgSoundName(sound), sound);
      }
    }
    AddDrums();
    PlanHeads();
    DropShared();
    Render();
    return std::move(Font);
  }

 private:
  // The octaves a program is sampled in: from the lowest it plays to the highest.
  std::vector<int> Octaves(std::size_t program) const {
    const unsigned bits = Set.Octaves[program] & 0x7FF;
    if (bits == 0) return {5};
    std::vector<int> out;
    const int low = std::countr_zero(bits), high = 31 - std::countl_zero(bits);
    for (int j = low; j <= high; ++j) out.push_back(j);
    return out;
  }

  TSf2Preset& NewPreset(std::size_t program, const std::string& name) {
    Font.Presets.push_back(TSf2Preset{name, Set.BankMsb, std::uint16_t(program), {}});
    return Font.Presets.back();
  }

  // A sample of the preset in octave j, and the zone that plays it. The sample is named
  // after the voice ("song 3 o4": the song's name cut so that the numbers stay) or the
  // tone generator's sound ("PSG square o5").
  TPending& NewZone(std::size_t preset, int j, bool first, bool last) {
    TSf2Sample s;
    const std::string suffix = " o" + std::to_string(j);
    const TSf2Preset& p = Font.Presets[preset];
    s.Name = p.Program < Set.Voices.size() ? VoiceName(Set.SongName, p.Program, kSampleName - suffix.size()) + suffix
                                           : p.Name + suffix;
    Font.Samples.push_back(std::move(s));
    TSf2Zone zone;
    zone.Sample = std::uint16_t(Font.Samples.size() - 1);
    zone.KeyLow = std::uint8_t(first ? 0 : 12 * j);
    zone.KeyHigh = std::uint8_t(last ? 127 : std::min(127, 12 * j + 11));
    // A chip channel plays one note at a time: a new note on the MIDI channel ends the last.
    zone.ExclusiveClass = 1;
    Font.Presets[preset].Zones.push_back(zone);
    TPending& job = Jobs.emplace_back();
    job.Sample = Font.Samples.size() - 1;
    return job;
  }

  void AddFm(std::size_t program, const std::string& name, const TVoice& captured) {
    const bool opl = IsOpl(captured.Chip);
    const TVoice voice = opl ? captured : OpnVoice(captured);
    NewPreset(program, name);
    const std::size_t preset = Font.Presets.size() - 1;
    const std::vector<int> octaves = Octaves(program);
    // The time into a note by which half of the program's sounding time has passed.
    const double timbreAt = Set.TimbreSeconds[program] > 0
                                ? std::clamp(double(Set.TimbreSeconds[program]), kTimbreEarliest, kTimbreLatest)
                                : kTimbreWithoutNotes;
    for (const int j : octaves) {
      const int key = std::min(127, 12 * j + 6);
      const TFmPitch pitch =
          opl ? OplPitch(NoteHz(key + captured.NoteOffset)) : OpnPitch(NoteHz(key + captured.NoteOffset));
      TPending& job = NewZone(preset, j, j == octaves.front(), j == octaves.back());
      job.Zone = {preset, Font.Presets[preset].Zones.size() - 1};
      job.Hz = pitch.Hz;
      job.NoteOffset = captured.NoteOffset;
      job.Chip = opl ? TPending::TChip::Opl : TPending::TChip::Opn;
      job.Rate = opl ? kRenderOplRate : kRenderRate;
      job.Fm = TFmNote{voice, pitch, {}};
      job.Period = job.Rate / pitch.Hz * (HasHalfMultiple(voice) ? 2 : 1);
      job.TimbreAt = timbreAt;
      // Where the timbre changes for longer than the held head, the note as the chip
      // plays it until it stops changing or the program's notes have mostly ended (twice
      // the time by which half of their sounding time has passed); never before the
      // loudest carrier has risen.
      const double evolves = EvolvesFor(voice, pitch);
      job.Rise = OperatorEnvelope(voice, LoudestCarrier(voice, pitch), pitch).Rise;
      if (evolves > kHeadCap) job.Wanted = std::max(job.Rise, std::min(evolves, 2 * timbreAt));
      if (!opl && job.Wanted > 0) job.Wanted = std::max(job.Rise, std::min(job.Wanted, kOpnHeadLongest));
    }
  }

  // The heads the chips play as they are, within the budget of each chip's emulator (the
  // seconds of sound rendered, heads, held heads and loops): each as wanted, or all cut to
  // one length, but none shorter than its shortest (PlayedAtLeast); where even those take
  // too long, the shortest of them, as many as the budget holds. The others are held.
  void PlanHeads() {
    for (const TPending::TChip chip : {TPending::TChip::Opn, TPending::TChip::Opl}) {
      const double budget = chip == TPending::TChip::Opn ? kOpnHeadBudget : kOplHeadBudget;
      std::vector<TPending*> jobs, wanting;
      double held = 0;  // seconds, of all of them held
      for (TPending& job : Jobs) {
        if (job.Chip != chip || !job.Loop) continue;
        jobs.push_back(&job);
        std::uint32_t head = 0;
        HeldNote(job, head);
        job.HeldSeconds = double(head) / job.Rate + kLoopMax;
        held += job.HeldSeconds;
        if (job.Wanted > 0) wanting.push_back(&job);
      }
      if (held > HeldBudget) {
        ShareSamples(jobs);
        continue;
      }
      // Seconds with the wanting ones played, cut to `cut` but not below their shortest.
      const auto cost = [&](double cut) {
        double sum = held;
        for (const TPending* job : wanting)
          sum += std::min(job->Wanted, std::max(cut, PlayedAtLeast(*job))) + kLoopMax - job->HeldSeconds;
        return sum;
      };
      std::map<const TPending*, double> heads;
      if (cost(0) <= budget) {
        double cut = 0;
        for (const TPending* job : wanting) cut = std::max(cut, job->Wanted);
        if (cost(cut) > budget) {
          double low = 0, high = cut;  // the longest cut within the budget
          for (int i = 0; i < 30; ++i) (cost((low + high) / 2) <= budget ? low : high) = (low + high) / 2;
          cut = low;
        }
        for (const TPending* job : wanting) heads[job] = std::min(job->Wanted, std::max(cut, PlayedAtLeast(*job)));
      } else {
        std::stable_sort(wanting.begin(), wanting.end(),
                         [](const TPending* a, const TPending* b) { return PlayedAtLeast(*a) < PlayedAtLeast(*b); });
        double sum = held;
        for (const TPending* job : wanting) {
          const double more = PlayedAtLeast(*job) + kLoopMax - job->HeldSeconds;
          if (sum + more > budget) break;
          sum += more;
          heads[job] = PlayedAtLeast(*job);
        }
      }
      for (TPending* job : jobs) {
        const auto it = heads.find(job);
        if (it != heads.end())
          PlayedHead(*job, it->second);
        else
          HeldHead(*job);
      }
    }
  }

  // Held samples past the held budget: each program's middle octave first, then the others
  // by their distance from it, while they fit; a middle octave past it is held from its
  // key-on (CheapHead); any other left out plays the nearest kept octave's sample.
  void ShareSamples(const std::vector<TPending*>& jobs) {
    std::map<std::size_t, std::vector<TPending*>> programs;  // by preset, octaves rising
    for (TPending* job : jobs) programs[job->Zone.first].push_back(job);
    struct TTurn {
      std::size_t Distance;
      TPending* Job;
    };
    std::vector<TTurn> turns;
    for (const auto& [preset, octaves] : programs)
      for (std::size_t k = 0; k < octaves.size(); ++k)
        turns.push_back({k > octaves.size() / 2 ? k - octaves.size() / 2 : octaves.size() / 2 - k, octaves[k]});
    std::stable_sort(turns.begin(), turns.end(),
                     [](const TTurn& a, const TTurn& b) { return a.Distance < b.Distance; });
    double sum = 0;
    for (const TTurn& turn : turns) {
      TPending& job = *turn.Job;
      std::uint32_t head = 0;
      HeldNote(job, head);
      const double held =
          double(head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail) /
          job.Rate;
      if (sum + held <= HeldBudget) {
        HeldHead(job);
        sum += held;
      } else if (turn.Distance == 0) {
        CheapHead(job);
        sum += double(job.Frames) / job.Rate;
      } else {
        job.Shared = true;
      }
    }
    for (const auto& [preset, octaves] : programs)
      for (std::size_t k = 0; k < octaves.size(); ++k) {
        if (!octaves[k]->Shared) continue;
        // The nearest kept octave, the lower one of two as near.
        std::size_t best = SIZE_MAX;
        for (std::size_t m = 0; m < octaves.size(); ++m)
          if (!octaves[m]->Shared && (best == SIZE_MAX || (m > k ? m - k : k - m) < (best > k ? best - k : k - best)))
            best = m;
        const std::pair<std::size_t, std::size_t> zone = octaves[k]->Zone;
        TSf2Zone& z = Font.Presets[zone.first].Zones[zone.second];
        z.Sample = std::uint16_t(octaves[best]->Sample);
        z.Envelope = CarrierEnvelope(octaves[k]->Fm.Voice, octaves[k]->Fm.Pitch);
      }
  }

  // The held sample at its cheapest: every envelope of the modulators stopped at the key-on.
  void CheapHead(TPending& job) {
    const TVoice voice = job.Fm.Voice;
    Font.Presets[job.Zone.first].Zones[job.Zone.second].Envelope = CarrierEnvelope(voice, job.Fm.Pitch);
    job.Fm = TFmNote{HeldCarriers(Freeze(voice)), job.Fm.Pitch, {}};
    job.Head = job.Points(0.005);
    job.Frames = job.Head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail;
  }

  // The samples of shared octaves leave the font and its jobs; the zones' sample numbers
  // follow.
  void DropShared() {
    std::vector<bool> gone(Font.Samples.size(), false);
    bool any = false;
    for (const TPending& job : Jobs) {
      gone[job.Sample] = gone[job.Sample] || job.Shared;
      any |= job.Shared;
    }
    if (!any) return;
    std::vector<std::size_t> to(Font.Samples.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < Font.Samples.size(); ++i) {
      if (gone[i]) continue;
      to[i] = n;
      if (n != i) Font.Samples[n] = std::move(Font.Samples[i]);
      ++n;
    }
    Font.Samples.resize(n);
    for (TSf2Preset& p : Font.Presets)
      for (TSf2Zone& z : p.Zones) z.Sample = std::uint16_t(to[z.Sample]);
    std::erase_if(Jobs, [](const TPending& job) { return job.Shared; });
    for (TPending& job : Jobs) job.Sample = to[job.Sample];
  }

  // The shortest head played: to the loudest carrier's full level, and to the time of the
  // program's typical timbre, which the held head has too.
  static double PlayedAtLeast(const TPending& job) {
    return std::min(job.Wanted, std::max({job.Rise, kHeadCap, job.TimbreAt}));
  }

  // The note as the chip plays it for `head` seconds, then every envelope stopped where it
  // is: the zone's volume envelope goes on from there.
  void PlayedHead(TPending& job, double head) {
    const TVoice voice = job.Fm.Voice;
    Font.Presets[job.Zone.first].Zones[job.Zone.second].Envelope = CarrierEnvelope(voice, job.Fm.Pitch, head);
    job.Fm.Changes = {{job.Points(head), Freeze(voice, true)}};
    job.Head = job.Points(head + 0.002);
    job.Frames = job.Head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail;
  }

  // The carriers held at full level (their envelope is the zone's), the modulators' envelopes
  // played, sped up after kHeadCap, to the program's typical timbre, then held.
  void HeldHead(TPending& job) {
    const TVoice voice = job.Fm.Voice;
    Font.Presets[job.Zone.first].Zones[job.Zone.second].Envelope = CarrierEnvelope(voice, job.Fm.Pitch);
    job.Fm = HeldNote(job, job.Head);
    job.Frames = job.Head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail;
  }

  // The held note of a job, and the point where its loop may start.
  static TFmNote HeldNote(const TPending& job, std::uint32_t& head) {
    const TVoice& voice = job.Fm.Voice;
    const TFmPitch& pitch = job.Fm.Pitch;
    TFmNote note{HeldCarriers(voice), pitch, {}};
    const double settle = SettleSeconds(voice, pitch);
    if (settle <= kHeadCap) {
      head = job.Points(std::max(settle, 0.003) + 0.002);
    } else {
      // What the modulators do from kHeadCap until then (or until they settle) in at most kLapse.
      const double lapse = std::max(0.0, std::min(settle, job.TimbreAt) - kHeadCap);
      const int steps = lapse > kLapse ? int(std::ceil(std::log2(lapse / kLapse))) : 0;
      const std::uint32_t from = job.Points(kHeadCap), to = from + job.Points(lapse / double(1 << steps));
      note.Changes = {{from, HeldCarriers(Hasten(voice, steps))}, {to, HeldCarriers(Freeze(voice))}};
      head = to + job.Points(0.002);
    }
    return note;
  }

  // A program that plays one cycle of a waveform over and over (a pulse of its duty, a
  // triangle, a Game Boy wave): the cycle, looped, in each octave it plays.
  void AddCycle(std::size_t program) {
    NewPreset(program, "Wave " + std::to_string(program));
    const std::size_t preset = Font.Presets.size() - 1;
    const std::vector<int> octaves = Octaves(program);
    TSf2Envelope envelope;  // holds while keyed and stops at once, as the PSG's
    envelope.Release = TimeCents(FmFallSeconds(true, 60) * kSf2FullScaleDb / kChipFullScaleDb);
    for (const int j : octaves) {
      TPending& job = NewZone(preset, j, j == octaves.front(), j == octaves.back());
      Font.Presets[preset].Zones.back().Envelope = envelope;
      job.Hz = NoteHz(std::min(127, 12 * j + 6));
      job.Chip = TPending::TChip::Cycle;
      job.Cycle = &Set.Cycles[program];
      job.Head = job.Points(kPsgHead);
      job.Period = kRenderRate / job.Hz;
      job.Frames = job.Head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail;
    }
  }

  // The cycle's levels stepped through at the job's frequency.
  static std::vector<std::int16_t> RenderCycle(const TPending& job) {
    const std::vector<std::int8_t>& cycle = *job.Cycle;
    std::vector<std::int16_t> out(job.Frames);
    for (std::uint32_t i = 0; i < job.Frames; ++i) {
      const double phase = std::fmod(i / job.Period, 1.0);
      out[i] = std::int16_t(cycle[std::min(cycle.size() - 1, std::size_t(phase * double(cycle.size())))] * 64);
    }
    return out;
  }

  void AddPsg(std::size_t program, const std::string& name, TPsgSound sound) {
    NewPreset(program, name);
    const std::size_t preset = Font.Presets.size() - 1;
    const std::vector<int> octaves = Octaves(program);
    TSf2Envelope envelope;  // holds while keyed and stops at once, as the stand-ins' release 15
    envelope.Release = TimeCents(FmFallSeconds(true, 60) * kSf2FullScaleDb / kChipFullScaleDb);
    for (const int j : octaves) {
      const TPsgNote note = PsgNote(sound, NoteHz(std::min(127, 12 * j + 6)));
      TPending& job = NewZone(preset, j, j == octaves.front(), j == octaves.back());
      Font.Presets[preset].Zones.back().Envelope = envelope;
      job.Hz = note.ToneHz();
      job.Chip = TPending::TChip::Psg;
      job.Psg = note;
      job.Head = job.Points(kPsgHead);
      if (sound == TPsgSound::Tone) {
        job.Period = kRenderRate * 32.0 * note.Period / note.Clock;
        job.Frames =
            job.Head + std::uint32_t(std::ceil(std::max<double>(job.Points(kLoopMax), 2 * job.Period))) + kTail;
      } else {
        job.Frames = job.Head + job.Points(kNoiseLoop + kNoiseSearch + kNoiseFade) + kTail;
      }
    }
  }

  // A wavetable channel's wave: its 32 steps held two points each, eight periods of it
  // with the loop over the middle six, at 64 x 440 points a second, so that the sample
  // plays A4 at key 69 as recorded. The steps sound around their mean, as the chip's
  // output does after its DC filter, and keep their size: a quiet wave stays quiet.
  void AddWave(std::size_t program, const std::string& name, const TWaveShape& wave) {
    constexpr std::uint32_t kPeriod = 64, kPeriods = 8;
    NewPreset(program, name);
    double mean = 0;
    for (const std::uint8_t step : wave.Steps) mean += step;
    mean /= double(wave.Steps.size());
    const double full = double((1u << wave.Bits) - 1) / 2;  // half the steps' range
    TSf2Sample s;
    s.Name = VoiceName(Set.SongName, int(program), kSampleName);  // samples keep the song's name, as the FM ones
    s.Rate = kPeriod * 440;
    s.RootKey = 69;
    for (std::uint32_t k = 0; k < kPeriod * kPeriods; ++k)
      s.Pcm.push_back(std::int16_t(std::lround((wave.Steps[(k / 2) % 32] - mean) / full * 16000)));
    s.LoopStart = kPeriod;
    s.LoopEnd = kPeriod * (kPeriods - 1);
    Font.Samples.push_back(std::move(s));
    TSf2Zone zone;
    zone.Sample = std::uint16_t(Font.Samples.size() - 1);
    // Held while keyed, stopping at once, as the tone generators' presets.
    zone.Envelope.Release = TimeCents(FmFallSeconds(true, 60) * kSf2FullScaleDb / kChipFullScaleDb);
    zone.ExclusiveClass = 1;
    Font.Presets.back().Zones.push_back(zone);
  }

  // The kit: the WOPL bank's drums, one sample per patch, sampled at the fixed note of the
  // first key that strikes it; a key of the same patch with another fixed note plays the
  // sample that many semitones higher or lower (its zone's root key).
  void AddDrums() {
    const TBankEntries drums = PercussionEntries(Set, true);
    TSf2Preset kit{CutUtf8(Set.SongName, kSampleName - 6) + " drums", 128, 0, {}};
    struct TMade {
      const TVoice* Voice;
      std::size_t Sample;
      int Note;
      double Seconds;
    };
    std::vector<TMade> made;
    for (std::size_t key = 0; key < drums.size(); ++key) {
      if (!drums[key]) continue;
      const TBankEntry& e = *drums[key];
      auto same = std::size_t(std::find_if(made.begin(), made.end(),
                                           [&](const TMade& m) {
                                             const int root = int(key) - (e.PercussionNote - m.Note);
                                             return *m.Voice == e.Voice && root >= 0 && root <= 127;
                                           }) -
                              made.begin());
      if (same == made.size()) {
        const TFmPitch pitch = OplPitch(NoteHz(e.PercussionNote));
        // Sampled to 67 dB down along its carrier's fall.
        const TOperatorEnvelope carrier = OperatorEnvelope(e.Voice, 1, pitch);
        const double seconds = std::min(kDrumMax, kDrumShare * kChipFullScaleDb / std::max(carrier.Fall, 1.0));
        TSf2Sample s;
        s.Name = CutUtf8(e.Name, kSampleName);
        s.RootKey = std::uint8_t(key);
        Font.Samples.push_back(std::move(s));
        made.push_back({&e.Voice, Font.Samples.size() - 1, e.PercussionNote, seconds});
        TPending& job = Jobs.emplace_back();
        job.Chip = TPending::TChip::Opl;
        job.Rate = kRenderOplRate;
        job.Fm = TFmNote{e.Voice, pitch, {}};
        job.Frames = job.Points(seconds);
        job.Loop = false;
        job.Sample = made.back().Sample;
      }
      const TMade& m = made[same];
      TSf2Zone zone;
      zone.Sample = std::uint16_t(m.Sample);
      zone.KeyLow = zone.KeyHigh = std::uint8_t(key);
      zone.RootKey = std::int16_t(int(key) - (e.PercussionNote - m.Note));
      // The hit falls on after the key-off as before it: the sample's own fall.
      zone.Envelope.Release = TimeCents(4 * m.Seconds);
      kit.Zones.push_back(zone);
    }
    if (!kit.Zones.empty()) Font.Presets.push_back(std::move(kit));
  }

  // YM2612 notes are rendered two at a time (left and right), the pairs of nearly equal
  // length; the others one by one.
  // Each sample is rendered by an emulator of its own, so the renders share nothing but
  // the font's list of samples, each writing its own: they run side by side, as many as
  // the machine has cores.
  void Render() {
    std::vector<std::function<void()>> renders;
    std::vector<std::size_t> opn;
    for (std::size_t i = 0; i < Jobs.size(); ++i) {
      TPending& job = Jobs[i];
      if (job.Chip == TPending::TChip::Opn)
        opn.push_back(i);
      else if (job.Chip == TPending::TChip::Opl)
        renders.push_back([this, &job] { Finish(Font.Samples[job.Sample], job, RenderOpl(job.Fm, job.Frames)); });
      else if (job.Chip == TPending::TChip::Cycle)
        renders.push_back([this, &job] { Finish(Font.Samples[job.Sample], job, RenderCycle(job)); });
      else
        renders.push_back([this, &job] { Finish(Font.Samples[job.Sample], job, RenderPsg(job.Psg, job.Frames)); });
    }
    std::stable_sort(opn.begin(), opn.end(),
                     [&](std::size_t a, std::size_t b) { return Jobs[a].Frames < Jobs[b].Frames; });
    for (std::size_t i = 0; i < opn.size(); i += 2) {
      TPending& left = Jobs[opn[i]];
      TPending* right = i + 1 < opn.size() ? &Jobs[opn[i + 1]] : nullptr;
      renders.push_back([this, &left, right] {
        const std::uint32_t frames = right != nullptr ? std::max(left.Frames, right->Frames) : left.Frames;
        auto pcm = RenderOpnPair(left.Fm, right != nullptr ? &right->Fm : nullptr, frames);
        pcm[0].resize(left.Frames);
        Finish(Font.Samples[left.Sample], left, std::move(pcm[0]));
        if (right != nullptr) {
          pcm[1].resize(right->Frames);
          Finish(Font.Samples[right->Sample], *right, std::move(pcm[1]));
        }
      });
    }
    // The longest (the YM2612 pairs, last) first, so that no core waits long for another.
    std::reverse(renders.begin(), renders.end());
    std::atomic<std::size_t> next = 0;
    std::vector<std::exception_ptr> failed(renders.size());
    const auto work = [&] {
      for (std::size_t i; (i = next++) < renders.size();) try {
          renders[i]();
        } catch (...) {
          failed[i] = std::current_exception();
        }
    };
    if (renders.empty()) return;
    std::vector<std::thread> helpers(
        std::min<std::size_t>(renders.size(), std::max(1u, std::thread::hardware_concurrency())) - 1);
    for (std::thread& t : helpers) t = std::thread(work);
    work();
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
  }

  const TVoiceSet& Set;
  const double HeldBudget;
  TSf2Font Font;
  std::vector<TPending> Jobs;
};

}  // namespace

double FmFallSeconds(bool opl, int rate) {
  if (rate < 2) return kNever;
  const int k = std::min(rate >> 2, 15);
  const int m = k == 15 ? 0 : rate & 3;
  return (opl ? kOplFallAtRate0 : kOpnFallAtRate0) / double(1 << k) * 8 / (4 + m);
}

double FmRiseSeconds(bool opl, int rate) {
  if (rate >= (opl ? 60 : 62)) return 0;
  return kRiseShare * FmFallSeconds(opl, rate);
}

TSf2Envelope CarrierEnvelope(const TVoice& voice, const TFmPitch& pitch, double head) {
  const TOperatorEnvelope e = OperatorEnvelope(voice, LoudestCarrier(voice, pitch), pitch);
  TSf2Envelope s;
  s.Attack = TimeCents(head > 0 ? 0 : e.Rise);
  s.Release = TimeCents(e.Release * kSf2FullScaleDb / kChipFullScaleDb);
  // The chip's envelope from `from` on (after the attack, or after the sampled head),
  // relative to its level there.
  const double from = std::max(head, e.Rise), level = e.DbAt(from), into = from - e.Rise;
  const double first = e.FirstFallEnds();
  if (head > 0) s.Hold = TimeCents(head);
  if (first >= kNever || (e.SustainDb <= 0 && e.After <= 0)) return s;  // holds at full level
  // After the attack a SoundFont envelope holds, then falls in a straight line (in dB) to
  // its sustain level; the chip falls at one rate to its sustain level and may fall on at
  // another. Of the shapes below, the one nearest to the chip's over a held note's first
  // two seconds (mean distance in dB, both counted down to 60 dB).
  struct TShape {
    double Hold, Slope, SustainDb;  // seconds, dB a second, dB
  };
  std::vector<TShape> shapes;
  const double sustain = std::min(e.SustainDb, kChipFullScaleDb) - level, floor = kChipFullScaleDb - level;
  const double firstLeft = first - into;
  if (firstLeft > 0 && e.Fall > 0 && sustain > 0) shapes.push_back({0, e.Fall, sustain});  // the first fall, then held
  if (e.After > 0 && sustain < floor) {
    // One fall to silence over the time both take; or held at full level until the second
    // fall, started so that it reaches the sustain level when the chip does.
    const double left = std::max(0.0, firstLeft);
    shapes.push_back({0, floor / (left + (floor - std::max(0.0, sustain)) / e.After), floor});
    shapes.push_back({std::max(0.0, left - std::max(0.0, sustain) / e.After), e.After, floor});
  }
  if (shapes.empty()) return s;
  const auto distance = [&](const TShape& shape) {
    constexpr double kFloorDb = 60, kStep = 0.01, kSpan = 2;
    double sum = 0;
    for (double t = 0; t < kSpan; t += kStep) {
      const double sf2 = t < shape.Hold ? 0 : std::min(shape.SustainDb, shape.Slope * (t - shape.Hold));
      sum += std::fabs(std::min(kFloorDb, e.DbAt(from + t) - level) - std::min(kFloorDb, sf2));
    }
    return sum;
  };
  const TShape best = *std::min_element(shapes.begin(), shapes.end(),
                                        [&](const TShape& a, const TShape& b) { return distance(a) < distance(b); });
  if (best.Hold + head > 0) s.Hold = TimeCents(best.Hold + head);
  s.Decay = TimeCents(kSf2FullScaleDb / best.Slope);  // a decay time is that of a 100 dB fall
  s.Sustain = best.SustainDb >= floor ? 1000 : std::uint16_t(std::lround(10 * best.SustainDb));
  return s;
}

std::uint32_t LoopPoints(const std::vector<std::int16_t>& pcm, std::uint32_t end, double period, double minimum,
                         double maximum) {
  // How far the points before the loop's end are from those before its start (the point
  // at the end is heard as the one at the start).
  const auto mismatch = [&](std::uint32_t length) {
    double sum = 0;
    for (std::uint32_t i = 0; i <= kLoopMatch && i + length <= end && i < end; ++i) {
      const double d = double(pcm[end - i]) - pcm[end - length - i];
      sum += d * d;
    }
    return sum;
  };
  std::uint32_t best = 0;
  double bestCost = std::numeric_limits<double>::infinity();
  const auto consider = [&](long length) {
    if (length < 1 || double(length) > std::max(maximum, minimum) || std::uint32_t(length) + kLoopMatch >= end) return;
    const double cost = mismatch(std::uint32_t(length));
    if (cost < bestCost) {
      best = std::uint32_t(length);
      bestCost = cost;
    }
  };
  if (period > 0) {
    // Whole periods: of the counts of them whose rounding to whole points changes the
    // pitch the loop plays least (by no more than kLoopCents, or the least there is), the
    // one whose ends meet best.
    const long first = std::max(1L, long(std::ceil(minimum / period)));
    const long last = std::max(first, long(std::floor(maximum / period)));
    const auto cents = [&](long n) {
      const double points = double(n) * period;
      return std::fabs(1200 * std::log2(std::round(points) / points));
    };
    double least = std::numeric_limits<double>::infinity();
    for (long n = first; n <= last; ++n) least = std::min(least, cents(n));
    for (long n = first; n <= last; ++n)
      if (cents(n) <= std::max(least, kLoopCents)) consider(std::lround(double(n) * period));
  } else {
    for (long length = long(minimum); length <= long(maximum); ++length) consider(length);
  }
  return best != 0 ? best : std::uint32_t(std::max(1.0, std::round(period > 0 ? period : minimum)));
}

TSf2Font Sf2FontOf(const TVoiceSet& set, double heldBudget) { return TFontBuilder(set, heldBudget).Build(); }

std::vector<std::uint8_t> Sf2Bank(const TVoiceSet& set) { return Sf2File(Sf2FontOf(set)); }

}  // namespace orvelant
