// YM2612 (OPN2): 6 FM channels on the OPN core (Opn.hpp), on fixed MIDI channels 0-5.
// LFO and timers are not modelled; the DAC only with --drums. Channel 3's special mode
// as in Opn.hpp.
//
// Register map (both ports; port 1 holds FM channels 4-6, higher ports count as 1):
//   0x28          key on/off (Opn.hpp)
//   0x2A     0    DAC sample byte (unsigned 8-bit), heard while the DAC is on (--drums)
//   0x2B     0    bit 7: DAC on, in place of FM channel 6 (--drums)
//   0x30-0xB7     FM operator and channel registers (Opn.hpp)
// Unlike the YM2608: the channel map is not applied, the fourth position of a port folds
// onto its third channel, any envelope or frequency field asks for a new voice, a TL
// write to a modulator restrikes, an algorithm write always restrikes, and the pitch
// takes clock x F-number / 72.
#pragma once

#include "chips/Opn.hpp"

namespace orvelant {

// MIDI channel of each FM index (channel registers: port x 4 + (Addr & 3); key register:
// port x 8 + (Data & 7)); the missing fourth position folds onto the port's third channel.
inline constexpr std::uint8_t Opn2ChannelTable[16] = {0, 1, 2, 2, 3, 4, 5, 5, 3, 4, 5, 5, 3, 4, 5, 5};

class TSndYM2612 : public TOpnFm<TSndYM2612> {
 public:
  static const TSndModelClass Class;

  TSndYM2612();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override {
    if (DrumSlot >= 0 && PortIndex(Port) == 0 && (Addr == 0x2A || Addr == 0x2B)) Dac(State, Addr, Data);
    WriteFm(State, Port, Addr, Data);
  }

  // --drums: the DAC's slot (-1: none); DAC on; switched on again since the last byte.
  int DrumSlot = -1;
  bool DacOn = false;
  bool RunRestart = false;
  void AttachDrums(TMusicState& State) override { DrumSlot = State.AddDrums(TDrumSource::Dac, this, 1); }

  // OPN core traits.
  static constexpr bool kAlgorithmRestrikes = true;
  static constexpr bool kRestrikeOutOfRange = false;
  static std::uint8_t KeyRecord(std::uint8_t port, std::uint8_t data) {
    return Opn2ChannelTable[PortIndex(port) * 8 + (data & 7)];
  }
  static TOpnSlot ChannelSlot(std::uint8_t port, std::uint8_t addr) {
    const std::uint8_t c = Opn2ChannelTable[PortIndex(port) * 4 + (addr & 3)];
    return {c, c};
  }
  static void OperatorWritten(ChannelState& r, unsigned group, unsigned op);
  static bool FixedMultiple(const TMusicState& State) { return State.ProgramChange && State.VoiceBank; }
  static double Hz(double clock, unsigned fnum, int e) { return clock * fnum / 72 / std::ldexp(1.0, e); }

 private:
  void Dac(TMusicState& State, std::uint8_t addr, std::uint8_t data);
  static unsigned PortIndex(std::uint8_t port) { return port > 1 ? 1 : port; }
};

}  // namespace orvelant
