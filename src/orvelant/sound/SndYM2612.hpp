// YM2612 (OPN2): 6 FM channels on the OPN core (Opn.hpp), on fixed MIDI channels 0-5.
// DAC, LFO, timers and the channel-3 special mode are not modelled.
//
// Register map (both ports; port 1 holds FM channels 4-6, higher ports count as 1):
//   0x28          key on/off (Opn.hpp)
//   0x30-0xB7     FM operator and channel registers (Opn.hpp)
// Unlike the YM2608: the channel map is not applied, the fourth position of a port folds
// onto its third channel, any envelope or frequency field asks for a new voice, a TL
// write to a modulator restrikes, an algorithm write always restrikes, and the pitch
// takes clock x F-number / 72.
#pragma once

#include "orvelant/sound/Opn.hpp"

namespace orvelant {

// MIDI channel of each FM index (channel registers: port x 4 + (Addr & 3); key register:
// port x 8 + (Data & 7)); the missing fourth position folds onto the port's third channel.
inline constexpr std::uint8_t Opn2ChannelTable[16] = {0, 1, 2, 2, 3, 4, 5, 5, 3, 4, 5, 5, 3, 4, 5, 5};

class TSndYM2612 : public TOpnFm<TSndYM2612> {
 public:
  static const TSndModelClass Class;

  TSndYM2612();
  void WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) override {
    WriteFm(State, Port, Addr, Data);
  }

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
  static unsigned PortIndex(std::uint8_t port) { return port > 1 ? 1 : port; }
};

}  // namespace orvelant
