#include "chips/SndHuC6280.hpp"

#include <algorithm>
#include <cmath>

#include "chips/Percussion.hpp"

namespace orvelant {

const TSndModelClass TSndHuC6280::Class{"TSndHuC6280", &CreateModel<TSndHuC6280>};

namespace {
// 12,803 as "12,803".
std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k != 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// Attenuation in dB to a MIDI level, as the FM levels (0.75 dB a step).
std::uint8_t LevelOfDb(double db) {
  const long steps = std::lround(db / 0.75);
  return TSndDevice::TotalLevelToVolume(std::uint8_t(std::clamp(steps, 0L, 255L)));
}
}  // namespace

TSndHuC6280::TSndHuC6280() {
  Clock = 3579545;
  SetChannelMap(0);
}

std::string TSndHuC6280::Unplayed() const {
  if (UnplayedRuns == 0) return {};
  return "DDA: " + Grouped(UnplayedRuns) + (UnplayedRuns == 1 ? " sample run" : " sample runs") +
         " not converted (--drums plays them as drums)";
}

void TSndHuC6280::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  const unsigned k = Select;
  // Selecting 6 or 7 selects no channel: its channel writes go nowhere.
  if (Addr >= 0x02 && Addr <= 0x07 && k > 5) return;
  switch (Addr) {
    case 0x00:
      Select = Data & 7;
      break;
    case 0x01:
      MainVolume = Data;
      for (unsigned c = 0; c < 6; ++c) Level(State, c);
      break;
    case 0x02:
      Period[k] = std::uint16_t((Period[k] & 0xF00) | Data);
      Pitch(State, k);
      break;
    case 0x03:
      Period[k] = std::uint16_t((Period[k] & 0x0FF) | (Data & 0x0F) << 8);
      Pitch(State, k);
      break;
    case 0x04: {
      const bool wasDda = On(k) && Dda(k);
      Control[k] = Data;
      // DDA set while off: the wave's write index goes back to its first step.
      if ((Data & 0xC0) == 0x40) WaveIndex[k] = 0;
      Key(State, k, wasDda, NoiseOn(k));
      break;
    }
    case 0x05:
      Balance[k] = Data;
      Level(State, k);
      break;
    case 0x06:
      // Off and not DDA: the next step of the wave; else the direct output.
      if (!On(k) && !Dda(k)) {
        Waves.Wave(k).Steps[WaveIndex[k]] = Data & 0x1F;
        WaveIndex[k] = (WaveIndex[k] + 1) & 31;
      }
      break;
    case 0x07:
      if (k >= 4) {
        const bool wasNoise = NoiseOn(k);
        Noise[k] = Data;
        Key(State, k, On(k) && Dda(k), wasNoise);
        Pitch(State, k);
      }
      break;
    case 0x08:
      break;
    case 0x09: {
      const bool was = LfoOn();
      LfoControl = Data;
      if (LfoOn() != was) Key(State, 1, On(1) && Dda(1), NoiseOn(1));
      break;
    }
    default:
      break;
  }
}

void TSndHuC6280::Pitch(TMusicState& State, unsigned k) {
  double hz = 0;
  if (NoiseOn(k))
    hz = NoiseSlot >= 0 ? 0.0 : Clock / 64 / std::max(1u, NoisePeriod(k));
  else if (Period[k] != 0)
    hz = Clock / 32 / Period[k];
  Waves.SetPitch(*this, State, k, hz);
}

void TSndHuC6280::Level(TMusicState& State, unsigned k) {
  // Each side: the channel volume (1.5 dB a step), its balance and the main volume (3 dB).
  const double base = (31.0 - Volume(k)) * 1.5;
  const double left = base + (15.0 - Left(Balance[k])) * 3 + (15.0 - Left(MainVolume)) * 3;
  const double right = base + (15.0 - Right(Balance[k])) * 3 + (15.0 - Right(MainVolume)) * 3;
  const bool silent = Volume(k) == 0 || (Left(Balance[k]) == 0 && Right(Balance[k]) == 0) ||
                      (Left(MainVolume) == 0 && Right(MainVolume) == 0) || (Dda(k) && !NoiseOn(k)) ||
                      (k == 1 && LfoOn());
  Waves.SetLevel(*this, State, k, silent ? 0 : LevelOfDb(std::min(left, right)));
  // Pan by the sides' amplitudes: 0 left, 64 centre, 127 right.
  const double l = std::pow(10.0, -left / 20), r = std::pow(10.0, -right / 20);
  Waves.SetPan(*this, State, k, std::uint8_t(std::lround(64 + 63 * (r - l) / (r + l))));
  if (NoiseSlot >= 0 && k >= 4 && NoiseOn(k) && On(k))
    State.WriteDrum(NoiseSlot + int(k) - 4).Velocity =
        std::max<std::uint8_t>(1, silent ? 1 : LevelOfDb(std::min(left, right)));
}

void TSndHuC6280::Key(TMusicState& State, unsigned k, bool wasDda, bool wasNoise) {
  const bool dda = On(k) && Dda(k);
  // A DDA run: a drum with --drums, counted without.
  if (dda != wasDda) {
    if (DdaSlot >= 0) {
      TDrumSlot& slot = State.WriteDrum(DdaSlot + int(k));
      slot.Sounding = dda ? 1 : 0;
      if (dda) {
        slot.Hit = kHitFromSilence;
        slot.Sample = std::uint16_t(0xDD00 + k);  // each channel's samples as one drum
        slot.Velocity = std::max<std::uint8_t>(1, LevelOfDb((31.0 - Volume(k)) * 1.5));
      }
    } else if (dda) {
      ++UnplayedRuns;
    }
  }
  const bool noise = NoiseOn(k);
  if (NoiseSlot >= 0 && k >= 4) {
    const bool sounds = noise && On(k) && !Dda(k);
    TDrumSlot& slot = State.WriteDrum(NoiseSlot + int(k) - 4);
    if (sounds && (slot.Sounding == 0 || !wasNoise)) {
      const TNoiseKeys keys = SsgNoiseKeys(NoisePeriod(k));
      slot.Strike(kHitFromSilence);
      slot.Key = keys.Short;
      slot.LongKey = keys.Long;
    }
    slot.Sounding = sounds ? 1 : 0;
  }
  Waves.SetTone(*this, State, k, !noise);
  // The LFO's modulator (channel 2) is not heard.
  Waves.SetKey(*this, State, k, On(k) && !Dda(k) && !(k == 1 && LfoOn()) && !(noise && NoiseSlot >= 0));
  Level(State, k);
}

}  // namespace orvelant
