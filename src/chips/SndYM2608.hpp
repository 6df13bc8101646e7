// YM2608 (OPNA): 6 FM channels on the OPN core, 3 SSG channels on the SSG core,
// 6 rhythm instruments.
//
// Register map (port 0 unless marked 0/1; port 1 holds the ADPCM unit at 0x00-0x1D):
//   0x00-0x0F     SSG (Ssg.hpp), tone frequency clock / 2 / period / 32
//   0x10          rhythm key: bits 0-5 BD SD TOP HH TOM RIM, bit 7 dump
//   0x11          rhythm total level, bits 5-0
//   0x18-0x1D     rhythm instrument level, bits 5-0 (bits 7-6 output select)
//   0x28     0/1  key on/off (Opn.hpp)
//   0x30-0xB7 0/1 FM operator and channel registers (Opn.hpp)
// ADPCM unit (port 1), read only with --drums:
//   0x00       1  control: bit 7 start, bit 6 record, bit 0 reset
//   0x02-0x03  1  start address low, high
//   0x0B       1  output level
// Chip channels 0-2 and 3-5 are the FM channels of ports 0 and 1, 6-8 the SSG channels;
// the fourth FM position of each port is chip channel 15. A TL write sets the volume
// from the carriers' level; the pitch takes clock / 72 x F-number (an FM sample every
// 144 clocks).
#pragma once

#include "chips/Opn.hpp"
#include "chips/Ssg.hpp"

namespace orvelant {

class TSndYM2608 : public TOpnFm<TSndYM2608> {
 public:
  static const TSndModelClass Class;

  TSsg Ssg{{6, 2.0, true}};

  TSndYM2608();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

  // --drums: the ADPCM unit's slot (-1: none), start address and level.
  int AdpcmSlot = -1;
  std::uint16_t AdpcmStart = 0;
  std::uint8_t AdpcmLevel = 0;
  void AttachDrums(TMusicState& State) override {
    Ssg.AttachDrums(*this, State);
    AdpcmSlot = State.AddDrums(TDrumSource::Adpcm, this, 1);
  }

  // OPN core traits.
  static constexpr bool kAlgorithmRestrikes = false;
  static constexpr bool kRestrikeOutOfRange = true;
  std::uint8_t KeyRecord(std::uint8_t port, std::uint8_t data) const {
    return MapChannel(kFmChipChannel[(data & 7) | (port & 1) * 4]);
  }
  TOpnSlot ChannelSlot(std::uint8_t port, std::uint8_t addr) const {
    const auto x = std::uint8_t((port & 1) * 4 + (addr & 3));
    return {MapChannel(kFmChipChannel[x]), x};
  }
  static void OperatorWritten(ChannelState& r, unsigned group, unsigned) {
    if (group == 4) r.Volume = TotalLevelToVolume(CarrierLevel(r));
  }
  static bool FixedMultiple(const TMusicState& State) { return State.VoiceBank; }
  double Hz(double clock, unsigned fnum, int e) const { return clock * RateScale / 72 * fnum / std::ldexp(1.0, e); }

 protected:
  // The FM and SSG rates against the YM2608's at the same clock.
  TSndYM2608(double rateScale, double ssgDivider) : Ssg{{6, ssgDivider, true}}, RateScale(rateScale) {
    Clock = 3579545;
    SetChannelMap(0);
  }
  double RateScale = 1;

 private:
  void Adpcm(TMusicState& State, std::uint8_t addr, std::uint8_t data);
  // Chip channel of each FM index (port x 4 + channel bits).
  static constexpr std::uint8_t kFmChipChannel[8] = {0, 1, 2, 15, 3, 4, 5, 15};
};

}  // namespace orvelant
