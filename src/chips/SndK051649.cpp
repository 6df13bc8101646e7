#include "chips/SndK051649.hpp"

#include <algorithm>
#include <cmath>

namespace orvelant {

const TSndModelClass TSndK051649::Class{"TSndK051649", &CreateModel<TSndK051649>};

namespace {
// A linear 4-bit volume as a MIDI level, as the FM levels (0.75 dB a step); 0 is silence.
std::uint8_t LevelOfVolume(unsigned v) {
  if (v == 0) return 0;
  const long steps = std::lround(20 * std::log10(15.0 / v) / 0.75);
  return TSndDevice::TotalLevelToVolume(std::uint8_t(std::clamp(steps, 0L, 255L)));
}
}  // namespace

TSndK051649::TSndK051649() {
  Clock = 1789772;
  SetChannelMap(0);
}

void TSndK051649::WaveStep(unsigned k, unsigned step, std::uint8_t data) {
  // Signed steps, kept offset by 128.
  Waves.Wave(k).Steps[step] = std::uint8_t(data ^ 0x80);
  Waves.Wave(k).Bits = 8;
}

void TSndK051649::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (Port == 1) {
    if (Addr >= 0x20) return;
    if (!OwnFifthWave) {
      OwnFifthWave = true;
      Waves.Wave(4) = TWaveShape{{}, 8};
    }
    WaveStep(4, Addr, Data);
    return;
  }
  if (Addr < 0x80) {
    const unsigned k = Addr >> 5;
    WaveStep(k, Addr & 31, Data);
    // The K051649's channel 5 plays channel 4's wave.
    if (k == 3 && !OwnFifthWave) WaveStep(4, Addr & 31, Data);
  } else if (Addr < 0x8A) {
    const unsigned k = (Addr - 0x80) >> 1;
    if (Addr & 1)
      Period[k] = std::uint16_t((Period[k] & 0x0FF) | (Data & 0x0F) << 8);
    else
      Period[k] = std::uint16_t((Period[k] & 0xF00) | Data);
    // 32 steps a period at the 3.58 MHz bus clock, which the VGM header gives halved.
    Waves.SetPitch(*this, State, k, Clock / 16 / (Period[k] + 1));
  } else if (Addr < 0x8F) {
    const unsigned k = Addr - 0x8A;
    Volume[k] = Data & 15;
    Waves.SetLevel(*this, State, k, LevelOfVolume(Volume[k]));
  } else if (Addr == 0x8F) {
    KeyMask = Data & 0x1F;
    for (unsigned k = 0; k < 5; ++k) Waves.SetKey(*this, State, k, On(k));
  }
}

}  // namespace orvelant
