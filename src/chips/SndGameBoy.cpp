/*
 * Turns Game Boy register writes and the passing of time into channel-state records. A write is
 * kept in Reg, updates the voice it belongs to and is published to the record of the mapped MIDI
 * channel, while Elapse moves Now forward and lets sweep, envelope and length act between writes.
 * Writes take their time from Now, so Elapse has to be told the time before the writes that follow
 * a wait. The first write sets up the records, so drums and the voice bank must be settled before
 * it.
 */
#include "chips/SndGameBoy.hpp"

#include <algorithm>
#include <cmath>

#include "chips/Percussion.hpp"

namespace orvelant {

const TSndModelClass TSndGameBoy::Class{"TSndGameBoy", &CreateModel<TSndGameBoy>};

namespace {

constexpr double kLengthHz = 256, kEnvelopeHz = 64, kSweepHz = 128;
// First register of each channel: NR10, NR21 - 1, NR30, NR41 - 1 (five registers each).
constexpr std::uint8_t kBase[4] = {0x00, 0x05, 0x0A, 0x0F};
constexpr std::uint8_t kNr50 = 0x14, kNr51 = 0x15, kNr52 = 0x16, kWaveRam = 0x20;
// Sound of each pulse duty as a program: 12.5 %, 25 %, 50 %, 75 % (which sounds as 25 %).
constexpr std::uint8_t kDutyMix[4] = {kMixPulse12, kMixPulse25, kMixTone, kMixPulse25};

}  // namespace

TSndGameBoy::TSndGameBoy() {
  Clock = 4194304;
  SetChannelMap(0);
  Voice[kWave].PsgMix = kMixWave;
  Voice[kNoise].PsgMix = kMixNoise;
  // Full level and every channel on both sides, so a log that leaves NR50 and NR51 alone is heard;
  // zero in NR51 would make Pan mute all four voices.
  Reg[kNr50] = 0x77;
  Reg[kNr51] = 0xFF;
}

void TSndGameBoy::SetUp(TMusicState& State) {
  FirstWrite = false;
  State.ApuTones = true;
  for (std::uint8_t k = 0; k < 4; ++k) {
    const std::uint8_t ch = MapChannel(k);
    State.Current.Write(ch).PsgChannel = State.VoiceBank ? kPsgPresetVoices : 1;
    if (State.VoiceBank) (k == kNoise ? PresetNoise : PresetTone)(State, ch);
  }
  Voice[kNoise].Muted = NoiseSlot >= 0;  // with --drums the noise plays drums only
  Pan(State);
}

double TSndGameBoy::NoiseRate() const {
  const std::uint8_t nr43 = Reg[0x12];
  const double r = (nr43 & 7) == 0 ? 0.5 : nr43 & 7;
  return Clock / 8 / r / std::ldexp(1.0, (nr43 >> 4) + 1);
}

void TSndGameBoy::Pitch(unsigned k) {
  TApuVoice& v = Voice[k];
  if (k == kNoise) {
    // At the default clock NR43 = 0x00 gives 524288 / 128 = 4096 Hz, just inside the upper bound;
    // very slow rates are held at the lower one.
    v.Hz = std::clamp(NoiseRate() / 128, 32.70, 4186.0);  // keys 24-108
    return;
  }
  // Freq stays within 0-2047, so the divisor is at least 1. At the default clock x = 1750 gives
  // 131072 / 298 = 439.8 Hz on a pulse channel and half that on the wave channel.
  v.Hz = Clock / (k == kWave ? 64.0 : 32.0) / (2048 - Freq[k]);
}

void TSndGameBoy::Envelope(unsigned k) {
  TApuVoice& v = Voice[k];
  if (k == kWave) {
    // Level shifts: muted, 100 %, 50 %, 25 %.
    const unsigned level = (Reg[0x0C] >> 5) & 3;
    v.StartLevel = 15;
    v.Step = 0;
    v.Shift = std::uint8_t(level == 0 ? 0 : level - 1);
    v.Muted = level == 0;
    return;
  }
  const std::uint8_t nrx2 = Reg[kBase[k] + 2];
  v.StartLevel = nrx2 >> 4;
  v.Step = (nrx2 & 7) == 0 ? 0 : (nrx2 & 8) ? 1 : -1;
  // NRx2 = 0xF3 starts at 15 and falls a level every 3 / 64 s; with period 0 the zero Step goes
  // with zero StepSeconds.
  v.StepSeconds = (nrx2 & 7) / kEnvelopeHz;
  if ((nrx2 & 0xF8) == 0) v.On = false;  // DAC off
}

void TSndGameBoy::Pan(TMusicState& State) {
  // Master levels count 1-8, so only NR51 can remove a side. Left and right at 8 give 63.5,
  // rounded to 64; left 4 and right 8 give 85.
  const unsigned left = ((Reg[kNr50] >> 4) & 7) + 1, right = (Reg[kNr50] & 7) + 1;
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned l = (Reg[kNr51] >> (k + 4) & 1) * left, r = (Reg[kNr51] >> k & 1) * right;
    ChannelState& rec = State.Current.Write(MapChannel(std::uint8_t(k)));
    // Left only 0, right only 127, both alike 64.
    rec.Pan = l + r == 0 ? 64 : std::uint8_t(std::lround(127.0 * r / (l + r)));
    const bool muted = l + r == 0 || (k == kWave && ((Reg[0x0C] >> 5) & 3) == 0) || (k == kNoise && NoiseSlot >= 0);
    Voice[k].Muted = muted;
    Publish(State, k, false);
  }
}

void TSndGameBoy::Publish(TMusicState& State, unsigned k, bool restrike) {
  Voice[k].Publish(*this, State, MapChannel(std::uint8_t(k)), Now, restrike);
}

void TSndGameBoy::Trigger(TMusicState& State, unsigned k, std::uint8_t data) {
  TApuVoice& v = Voice[k];
  const std::uint8_t nrx1 = Reg[kBase[k] + 1];
  // Low bits of 48 leave 16 steps, 16 / 256 = 0.0625 s.
  const double length = (k == kWave ? 256 - nrx1 : 64 - (nrx1 & 63)) / kLengthHz;
  const bool counting = (data & 0x40) != 0;
  if (data & 0x80) {
    // The DAC decides: NRx2 top five bits, or NR30 bit 7.
    v.On = k == kWave ? (Reg[0x0A] & 0x80) != 0 : (Reg[kBase[k] + 2] & 0xF8) != 0;
    v.KeyedAt = Now;
    v.EndsAt = counting ? Now + length : -1;
    if (k == kPulse1) {
      SweepFrom = Now;
      SweepSteps = 0;
    }
    // The wave is looked up at the trigger, so wave RAM written during a note counts from the next
    // trigger.
    if (k == kWave) v.PsgMix = std::uint8_t(kMixWave + WaveIndex(State));
    Pitch(k);
    Publish(State, k, true);
    if (k == kNoise) NoiseDrum(State, true);
    return;
  }
  // Without a trigger, switching the counter on starts a full length only if no end is set; an end
  // already running is kept.
  if (!counting)
    v.EndsAt = -1;
  else if (v.EndsAt < 0)
    v.EndsAt = Now + length;
  Pitch(k);
  Publish(State, k, false);
}

void TSndGameBoy::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  if (FirstWrite) SetUp(State);
  // Wave RAM lies beyond Reg and is handled before the power test, so it can be filled with the
  // power off.
  if (Addr >= kWaveRam && Addr < kWaveRam + 16) {
    WaveRam[Addr - kWaveRam] = Data;
    return;
  }
  if (Addr >= Reg.size()) return;
  if (Addr == kNr52) {
    const bool power = (Data & 0x80) != 0;
    if (Power && !power) {
      // Power off clears NR10-NR51 and stops every channel.
      std::fill(Reg.begin(), Reg.begin() + kNr52, 0);
      for (unsigned k = 0; k < 4; ++k) Voice[k].On = false;
      Pan(State);
    }
    Power = power;
    return;
  }
  if (!Power) return;  // the registers ignore writes while the power is off
  Reg[Addr] = Data;
  if (Addr == kNr50 || Addr == kNr51) {
    Pan(State);
    return;
  }
  // Five registers to a channel: 0x0C gives k = 2, r = 2, the wave level.
  const unsigned k = Addr < 0x0F ? Addr / 5 : 3;
  const unsigned r = Addr - kBase[k];
  switch (r) {
    case 0:
      if (k == kPulse1) {
        SweepFrom = Now;
        SweepSteps = 0;
      } else if (k == kWave && (Data & 0x80) == 0) {
        Voice[kWave].On = false;  // wave DAC off
        Publish(State, k, false);
      }
      break;
    case 1:
      if (k < 2) {
        Voice[k].PsgMix = kDutyMix[Data >> 6];
        Publish(State, k, false);
      }
      break;
    case 2:
      Envelope(k);
      // Envelope sets Muted from the level alone, so the wave channel's two NR51 bits are applied
      // again here.
      if (k == kWave) Voice[kWave].Muted |= (Reg[kNr51] & 0x44) == 0;
      Publish(State, k, false);
      if (k == kNoise) NoiseDrum(State, false);
      break;
    case 3:
      if (k == kNoise) {
        Pitch(k);
        Publish(State, k, false);
        NoiseDrum(State, false);
      } else {
        Freq[k] = std::uint16_t((Freq[k] & 0x700) | Data);
        Pitch(k);
        Publish(State, k, false);
      }
      break;
    case 4:
      // Must precede Trigger, which computes the pitch from Freq; the noise has no entry there.
      if (k != kNoise) Freq[k] = std::uint16_t((Freq[k] & 0xFF) | (Data & 7) << 8);
      Trigger(State, k, Data);
      break;
    default:
      break;
  }
}

std::size_t TSndGameBoy::WaveIndex(TMusicState& State) const {
  // Each distinct wave its own program, while there are programs left; later ones share
  // the last.
  const auto it = std::find(State.DmgWaves.begin(), State.DmgWaves.end(), WaveRam);
  if (it != State.DmgWaves.end()) return std::size_t(it - State.DmgWaves.begin());
  if (State.DmgWaves.size() == kMaxWaves) return kMaxWaves - 1;
  State.DmgWaves.push_back(WaveRam);
  return State.DmgWaves.size() - 1;
}

void TSndGameBoy::NoiseDrum(TMusicState& State, bool hit) {
  if (NoiseSlot < 0) return;
  const TApuVoice& v = Voice[kNoise];
  const unsigned level = v.On ? v.Level(Now) : 0;
  const std::uint8_t sounding = level != 0 ? 1 : 0;
  // This runs at every wait, so the slot is written only when the flag changes.
  if (State.Drums[std::size_t(NoiseSlot)].Sounding != sounding) State.WriteDrum(NoiseSlot).Sounding = sounding;
  if (!hit || sounding == 0) return;
  TDrumSlot& slot = State.WriteDrum(NoiseSlot);
  const TNoiseKeys keys = DmgNoiseKeys(NoiseRate(), (Reg[0x12] & 8) != 0);
  slot.Strike(kHitFromSilence);
  slot.Key = keys.Short;
  slot.LongKey = keys.Long;
  slot.Velocity = ApuLevelVolume(level);
}

void TSndGameBoy::Sweep() {
  const std::uint8_t nr10 = Reg[0x00];
  const unsigned period = (nr10 >> 4) & 7, shift = nr10 & 7;
  if (period == 0 || shift == 0 || !Voice[kPulse1].On) return;
  // Steps due since SweepFrom; SweepSteps holds those already done, so a long wait catches up in
  // one call. Period 2 after 0.05 s makes 3.2, so 3 steps. The small addend keeps rounding from
  // losing a step that falls exactly on Now.
  const auto steps = long(std::floor((Now - SweepFrom) * kSweepHz / period + 1e-9));
  bool moved = false;
  while (SweepSteps < steps && SweepSteps < 0x800) {
    ++SweepSteps;
    const unsigned x = Freq[kPulse1], delta = x >> shift;
    const unsigned next = (nr10 & 8) ? x - std::min(x, delta) : x + delta;
    // With shift 1, x = 1024 moves to 1536, and the next step, 2304, ends the note.
    if (next > 2047) {
      Voice[kPulse1].On = false;  // overflow stops the channel
      break;
    }
    Freq[kPulse1] = std::uint16_t(next);
    moved = true;
  }
  if (moved) Pitch(kPulse1);
}

void TSndGameBoy::Elapse(TMusicState& State, double seconds) {
  if (FirstWrite) return;
  Now = seconds;
  Sweep();
  for (unsigned k = 0; k < 4; ++k) {
    TApuVoice& v = Voice[k];
    if (v.Ends(Now)) v.On = false;
    // A voice that has stopped is still published while its record has a volume, so the end
    // reaches the record.
    if (v.On || State.Current.Peek(MapChannel(std::uint8_t(k))).Volume != 0) Publish(State, k, false);
  }
  NoiseDrum(State, false);
}

}  // namespace orvelant
