// YM2610 (OPNB, Neo Geo) and YM2610B: the OPN FM core, the SSG core, and two ADPCM units
// that play samples from ROM (VGM data blocks 0x82 and 0x83, which the model never needs:
// a sample is known by its start address).
//
// Register map (port 0 unless marked 1; 0/1 either port):
//   0x00-0x0F     SSG (Ssg.hpp), tone frequency clock / 2 / period / 32, as the YM2608
//   0x10          ADPCM-B control: bit 7 start, bit 4 repeat, bit 0 reset
//   0x11          ADPCM-B L bit 7, R bit 6
//   0x12-0x13     ADPCM-B start address low, high (256-byte units)
//   0x14-0x15     ADPCM-B end address low, high
//   0x19-0x1A     ADPCM-B delta-N (playback rate) low, high
//   0x1B          ADPCM-B output level
//   0x1C          end-of-sample flag mask (ignored)
//   0x28          key on/off (Opn.hpp): channel bits 1, 2, 5, 6 (the YM2610B also 0, 4)
//   0x30-0xB7 0/1 FM operator and channel registers (Opn.hpp); the YM2610 answers only
//                 channel offsets 1 and 2 of each port, the YM2610B all three
//   0x00      1   ADPCM-A key: bits 0-5 channels 1-6 on; with bit 7 set, those channels off
//   0x01      1   ADPCM-A total level, bits 5-0 (63 loudest)
//   0x08-0x0D 1   ADPCM-A channel L bit 7, R bit 6, level bits 4-0 (31 loudest)
//   0x10-0x15 1   ADPCM-A start address low, channels 1-6 (256-byte units)
//   0x18-0x1D 1   ADPCM-A start address high
//   0x20-0x2D 1   ADPCM-A end address low, high (ignored)
// Chip channels as on the YM2608: 0-2 and 3-5 the FM positions of ports 0 and 1 (the
// YM2610 plays on 1, 2, 4, 5), 6-8 the SSG; writes to a position the chip lacks sound
// nothing. With --drums, ADPCM-A channels and the ADPCM-B unit strike
// drums on MIDI channel 10 keyed by their start addresses; without it they give no notes.
// The pitch takes clock / 72 x F-number (an FM sample every 144 clocks), as the YM2608.
#pragma once

#include <array>

#include "chips/Opn.hpp"
#include "chips/Ssg.hpp"

namespace orvelant {

class TSndYM2610 : public TOpnFm<TSndYM2610> {
 public:
  static const TSndModelClass Class;

  TSsg Ssg{{6, 2.0, true}};

  TSndYM2610() : TSndYM2610(false) {}
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override;

  // --drums: the first ADPCM-A slot and the ADPCM-B slot (-1: none), and what each unit
  // will strike with.
  int AdpcmASlot = -1;
  int AdpcmBSlot = -1;
  std::array<std::uint16_t, 6> AdpcmAStart{};
  std::array<std::uint8_t, 6> AdpcmALevel{};
  std::uint8_t AdpcmATotal = 0;
  std::uint16_t AdpcmBStart = 0;
  std::uint8_t AdpcmBLevel = 0;
  // Sample starts of both ADPCM units, counted while they strike no drums.
  std::uint64_t UnplayedStarts = 0;
  std::string Unplayed() const override;
  void AttachDrums(TMusicState& State) override {
    Ssg.AttachDrums(*this, State);
    AdpcmASlot = State.AddDrums(TDrumSource::AdpcmA, this, 6);
    AdpcmBSlot = State.AddDrums(TDrumSource::Adpcm, this, 1);
  }

  // OPN core traits.
  static constexpr bool kAlgorithmRestrikes = false;
  static constexpr bool kRestrikeOutOfRange = true;
  std::uint8_t KeyRecord(std::uint8_t, std::uint8_t data) const { return FmRecord(data & 7); }
  TOpnSlot ChannelSlot(std::uint8_t port, std::uint8_t addr) const {
    const auto x = std::uint8_t((port & 1) * 4 + (addr & 3));
    return {FmRecord(x), x};
  }
  static void OperatorWritten(ChannelState& r, unsigned group, unsigned) {
    if (group == 4) r.Volume = TotalLevelToVolume(CarrierLevel(r));
  }
  static bool FixedMultiple(const TMusicState& State) { return State.VoiceBank; }
  double Hz(double clock, unsigned fnum, int e) const { return clock / 72 * fnum / std::ldexp(1.0, e); }

 protected:
  explicit TSndYM2610(bool sixChannels) : SixChannels(sixChannels) {
    Clock = 8000000;
    SetChannelMap(0);
  }

 private:
  // Record of an FM index (port x 4 + channel bits): the first position of each port is a
  // channel only on the YM2610B, the fourth on neither; a position without a channel
  // writes the spare record, which no MIDI channel plays.
  std::uint8_t FmRecord(unsigned x) const {
    constexpr std::uint8_t kChannel[8] = {0, 1, 2, 15, 3, 4, 5, 15};
    if ((x & 3) == 3 || ((x & 3) == 0 && !SixChannels)) return kSpareRecord;
    return MapChannel(kChannel[x & 7]);
  }
  void AdpcmA(TMusicState& State, std::uint8_t addr, std::uint8_t data);
  void AdpcmB(TMusicState& State, std::uint8_t addr, std::uint8_t data);
  bool SixChannels;
};

// YM2610B: the YM2610 with all six FM channels.
class TSndYM2610B : public TSndYM2610 {
 public:
  static const TSndModelClass Class;

  TSndYM2610B() : TSndYM2610(true) {}
};

}  // namespace orvelant
