#include "module/FurSong.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace orvelant {

namespace {

// Furnace's tick rate stays below 1000 Hz.
constexpr double kMaxTickRate = 999;
constexpr std::uint8_t kFxPan = 0x08, kFxJump = 0x0B, kFxRow = 0x0D, kFxCut = 0xEC, kFxDelay = 0xED, kFxPitch = 0xE5,
                       kFxStop = 0xFF, kFxAyMode = 0x20, kFxLegato = 0xEA;

// Furnace keeps OPN and OPM detune as 3 (none), 4-7 (up) and 2-0 (down); the register
// holds 0 (none), 1-3 up and 5-7 down.
constexpr std::uint8_t kFurDetune[8] = {3, 4, 5, 6, 7, 2, 1, 0};
// Operators 1, 3, 2, 4 in the file, in the registers' order.
constexpr unsigned kRegisterOrder[4] = {0, 2, 1, 3};

void SetEffect(TFurCell& c, std::uint8_t fx, std::uint8_t value) {
  for (auto& e : c.Effects)
    if (e.first == fx) {
      e.second = value;
      return;
    }
  if (c.Effects.size() < kFurMaxEffects) c.Effects.emplace_back(fx, value);
}

void DropEffect(TFurCell& c, std::uint8_t fx) {
  std::erase_if(c.Effects, [&](const auto& e) { return e.first == fx; });
}

bool HasPan(TFurPart p) { return p == TFurPart::Opn || p == TFurPart::Opm || p == TFurPart::Opl; }

// 08xy: x the left output, y the right, F on and 0 off; the MIDI pan's thirds.
std::uint8_t PanEffect(std::uint8_t pan) { return pan < 43 ? 0xF0 : pan > 85 ? 0x0F : 0xFF; }

// E5xx: 80 is the note, 00 and FF a semitone below and above in 128ths; the log's fine
// pitch is in 32nds of a semitone from the note (kPitchOnNote).
std::uint8_t PitchEffect(std::uint8_t fine) {
  if (fine >= kPitchUnset) return 0x80;
  return std::uint8_t(std::clamp(0x80 + (int(fine) - int(kPitchOnNote)) * 4, 0, 255));
}

int VolumeOf(TFurPart p, std::uint8_t level) {
  switch (p) {
    case TFurPart::Opn:
    case TFurPart::Opm:
      return 127 - std::min<int>(level, 127);  // carriers' attenuation, in total-level steps
    case TFurPart::Opl:
      return 63 - std::min<int>(level, 63);
    default:
      return level & 15;  // 4-bit level
  }
}

}  // namespace

TFurGrid FurGridOf(const TFurTiming& timing) {
  TFurGrid g;
  const int beat = std::max(1, timing.TicksPerBeat);
  const double rate = timing.TicksPerSecond > 0 ? timing.TicksPerSecond : 60;
  g.Group = std::max(1, int(std::ceil(rate / kMaxTickRate)));
  // A group that divides the beat keeps rows on it.
  for (int k = g.Group; k <= beat; ++k)
    if (beat % k == 0 && rate / k <= kMaxTickRate) {
      g.Group = k;
      break;
    }
  const int ticks = std::max(1, beat / g.Group);  // Furnace ticks per beat
  g.RowsPerBeat = ticks % 4 == 0 ? 4 : ticks % 3 == 0 ? 3 : ticks % 2 == 0 ? 2 : 1;
  g.Speed = ticks / g.RowsPerBeat;
  while (g.Speed > 255) {  // a speed is a byte
    g.Speed = (g.Speed + 1) / 2;
    g.RowsPerBeat *= 2;
  }
  g.TicksPerSecond = rate / g.Group;
  return g;
}

TFurInstrument FurInstrumentOf(TFurPart part, const TVoice* voice, const std::string& name) {
  TFurInstrument ins;
  ins.Name = name;
  switch (part) {
    case TFurPart::Sn76489:
      ins.Type = kFurInsSn76489;
      return ins;
    case TFurPart::Ay:
    case TFurPart::None:
      ins.Type = kFurInsAy;
      return ins;
    default:
      break;
  }
  if (voice == nullptr) return ins;
  const TVoice& v = *voice;
  ins.Fm = true;
  ins.Fb = v.Feedback & 7;
  if (part == TFurPart::Opn || part == TFurPart::Opm) {
    ins.Type = part == TFurPart::Opn ? kFurInsOpn : kFurInsOpm;
    ins.OpCount = 4;
    ins.Alg = v.Algorithm & 7;
    ins.Ams = v.Ams & 3;
    ins.Fms = v.Pms & 7;
    for (unsigned k = 0; k < 4; ++k) {
      const TVoiceOperator& s = v.Operator[kRegisterOrder[k]];
      TFurOperator& d = ins.Op[k];
      d.Ar = s.AttackRate;
      d.Dr = s.DecayRate;
      d.D2r = s.SustainRate;
      d.Rr = s.ReleaseRate;
      d.Sl = s.SustainLevel;
      d.Tl = s.TotalLevel;
      d.Rs = s.KeyScale;
      d.Mult = s.Multiple;
      d.Dt = kFurDetune[s.Detune & 7];
      d.Dt2 = s.Detune2;
      d.Am = s.AmEnable;
      d.Ssg = s.SsgEnvelope;
    }
    return ins;
  }
  ins.OpCount = 2;
  for (unsigned k = 0; k < 2; ++k) {
    const TVoiceOperator& s = v.Operator[k];
    TFurOperator& d = ins.Op[k];
    d.Ar = s.AttackRate;
    d.Dr = s.DecayRate;
    d.Rr = s.ReleaseRate;
    d.Sl = s.SustainLevel;
    d.Tl = s.TotalLevel;
    d.Ksl = s.KeyScaleLevel;
    d.Ksr = s.KeyScaleRate;
    d.Mult = s.Multiple;
    d.Am = s.AmEnable;
    d.Vib = s.VibratoEnable;
  }
  if (part == TFurPart::Opll) {
    ins.Type = kFurInsOpll;
    ins.OpllPatch = 0;  // the user patch
    // OPLL: EG type is bit 3 of the SSG field; the rectified waves are DM (AMS) and DC (FMS).
    for (unsigned k = 0; k < 2; ++k) ins.Op[k].Ssg = std::uint8_t(v.Operator[k].EnvelopeType << 3);
    ins.Ams = v.Operator[0].Waveform & 1;
    ins.Fms = v.Operator[1].Waveform & 1;
    return ins;
  }
  ins.Type = kFurInsOpl;
  // Two-operator connections only: FM (0) or the two operators added (1).
  ins.Alg = v.Algorithm == kOplTwoAdditive ? 1 : 0;
  for (unsigned k = 0; k < 2; ++k) {
    ins.Op[k].Sus = v.Operator[k].EnvelopeType;
    ins.Op[k].Ws = v.Operator[k].Waveform & 7;
  }
  return ins;
}

TFurSong BuildFurSong(const TFurPlan& plan, const TFurTiming& timing, std::vector<std::string>& remarks) {
  TFurSong song;
  song.Name = plan.Name;
  song.Author = plan.Author;
  song.SystemName = plan.SystemName;
  song.Game = plan.Game;
  song.Systems = plan.Systems;
  const TFurGrid g = FurGridOf(timing);
  song.TicksPerSecond = float(g.TicksPerSecond);
  song.Speed = std::uint8_t(g.Speed);
  song.HighlightA = std::uint8_t(std::min(255, g.RowsPerBeat));
  song.HighlightB = std::uint8_t(std::min(255, g.RowsPerBeat * 4));
  const std::int64_t rowTicks = std::int64_t(g.Group) * g.Speed;
  std::int64_t rows = std::max<std::int64_t>(1, timing.EndTick / rowTicks + 1);
  const int bar = std::min(256, g.RowsPerBeat * 4);
  song.PatternLength = std::min(256, bar * std::max(1, 64 / bar));
  if (rows > std::int64_t(song.PatternLength) * kFurMaxOrders) song.PatternLength = 256;
  const std::int64_t most = std::int64_t(song.PatternLength) * kFurMaxOrders;
  if (rows > most) {
    remarks.push_back("the song is longer than a Furnace module's " + std::to_string(most) + " rows: cut after row " +
                      std::to_string(most));
    rows = most;
  }
  song.Rows.assign(plan.Channels.size(), std::vector<TFurCell>(std::size_t(rows)));
  for (const TFurChannel& c : plan.Channels) song.ChannelNames.push_back(c.Name);

  // Instruments: one per (part, voice) met, in order of first use; one per tone generator part.
  std::map<std::tuple<TFurPart, const TChannelLog*, std::uint16_t>, int> instrumentOf;
  bool full = false;
  const auto instrument = [&](TFurPart part, const TChannelLog* log, std::uint16_t voice) -> int {
    const bool fm = part != TFurPart::Sn76489 && part != TFurPart::Ay;
    const auto key = std::make_tuple(part, fm ? log : nullptr, fm ? voice : kNoLogVoice);
    if (const auto it = instrumentOf.find(key); it != instrumentOf.end()) return it->second;
    if (song.Instruments.size() >= 256) {
      full = true;
      return -1;
    }
    const TLogVoice* v = fm && voice < log->Voices.size() ? &log->Voices[voice] : nullptr;
    const int n = int(song.Instruments.size());
    song.Instruments.push_back(FurInstrumentOf(part, v != nullptr ? &v->Voice : nullptr,
                                               (song.Name.empty() ? "voice" : song.Name) + " " + std::to_string(n)));
    if (v != nullptr && part == TFurPart::Opll) song.Instruments.back().OpllPatch = v->OpllPatch;
    instrumentOf.emplace(key, n);
    return n;
  };

  for (std::size_t ch = 0; ch < plan.Channels.size(); ++ch) {
    const TFurChannel& c = plan.Channels[ch];
    if (c.Log == nullptr || c.Part == TFurPart::None) continue;
    std::vector<TFurCell>& out = song.Rows[ch];
    bool on = false;
    int noteDelay = 0;  // the delay of a note struck in the current row
    std::int64_t noteRow = -1;
    int volume = -1, pitch = 0x80, pan = 0xFF, mode = 1, current = -1;
    bool legato = false;
    const bool fm = c.Part != TFurPart::Sn76489 && c.Part != TFurPart::Ay;
    for (const TChannelStep& s : c.Log->Steps) {
      if (s.Channel != c.MidiChannel) continue;
      const std::int64_t ft = s.Tick / g.Group;
      const std::int64_t row = ft / g.Speed;
      if (row >= rows) break;
      const int delay = int(ft % g.Speed);
      TFurCell& cell = out[std::size_t(row)];
      if (s.Strike == 2 && fm && on) {
        // A new voice on the sounding note: the chip's key stays on, so no new attack.
        // Furnace takes an instrument mid-note only with a note in legato (EA01).
        const int ins = instrument(c.Part, c.Log, s.Voice);
        if (ins >= 0 && ins != current) {
          if (cell.Note < 0 || cell.Note == kFurNoteOff) cell.Note = std::clamp(int(s.Note) + kFurNoteOfKey, 0, 179);
          cell.Ins = ins;
          current = ins;
          if (!legato) SetEffect(cell, kFxLegato, 1);
          legato = true;
        }
      } else if (s.Strike != 0) {
        cell.Note = std::clamp(int(s.Note) + kFurNoteOfKey, 0, 179);
        const int ins = instrument(c.Part, c.Log, s.Voice);
        if (ins >= 0) cell.Ins = ins;
        current = ins;
        if (legato) SetEffect(cell, kFxLegato, 0);
        legato = false;
        DropEffect(cell, kFxCut);
        if (delay > 0)
          SetEffect(cell, kFxDelay, std::uint8_t(delay));
        else
          DropEffect(cell, kFxDelay);
        noteDelay = delay;
        noteRow = row;
        on = true;
      } else if (s.KeyOn == 0) {
        if (!on) continue;
        on = false;
        if (noteRow == row && cell.Note >= 0 && cell.Note != kFurNoteOff) {
          // Struck and ended within one row: cut after its ticks.
          if (delay > noteDelay) SetEffect(cell, kFxCut, std::uint8_t(delay));
          continue;
        }
        cell.Note = kFurNoteOff;
        cell.Ins = -1;
        if (delay > 0) SetEffect(cell, kFxDelay, std::uint8_t(delay));
        continue;
      }
      if (!on) continue;
      // A sounding note's level, pitch and pan; a change within a row sounds from its start.
      if (const int v = VolumeOf(c.Part, s.Level); v != volume || s.Strike == 1) {
        cell.Volume = v;
        volume = v;
      }
      if (const int p = PitchEffect(s.PitchFine); p != pitch) {
        SetEffect(cell, kFxPitch, std::uint8_t(p));
        pitch = p;
      }
      // 20xx: the AY channel's tone (bit 0) and noise (bit 1).
      if (const int m = s.PsgMix == 1 ? 2 : s.PsgMix == 2 ? 3 : 1; c.Part == TFurPart::Ay && m != mode) {
        SetEffect(cell, kFxAyMode, std::uint8_t(m));
        mode = m;
      }
      if (HasPan(c.Part))
        if (const int p = PanEffect(s.Pan); p != pan) {
          SetEffect(cell, kFxPan, std::uint8_t(p));
          pan = p;
        }
    }
  }
  if (full) remarks.push_back("more than 256 instruments: later voices play the instrument before them");

  // The end: back to the loop's row (0Dxx picks the row, 0Bxx the order), or stop.
  if (!song.Rows.empty()) {
    TFurCell& last = song.Rows[0][std::size_t(rows - 1)];
    if (timing.LoopTick >= 0 && timing.LoopTick / rowTicks < rows) {
      const std::int64_t loopRow = timing.LoopTick / rowTicks;
      SetEffect(last, kFxRow, std::uint8_t(loopRow % song.PatternLength));
      SetEffect(last, kFxJump, std::uint8_t(loopRow / song.PatternLength));
    } else {
      SetEffect(last, kFxStop, 0);
    }
  }
  return song;
}

}  // namespace orvelant
