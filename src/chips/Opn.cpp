/*
 * Holds the data side of the OPN core: WriteFm picks a kOpnOperatorRegisters row by address to
 * decode an operator byte and gets a channel's pan from OpnPan.
 */
#include "chips/Opn.hpp"

namespace orvelant {

// The last number of a row is how many of its two fields are in use.
const TOperatorRegister kOpnOperatorRegisters[7] = {
    {{{&TOperatorState::Detune, 4, 7}, {&TOperatorState::Multiple, 0, 15}}, 2},            // 0x30
    {{{&TOperatorState::TotalLevel, 0, 127}, {}}, 1},                                      // 0x40
    {{{&TOperatorState::KeyScale, 6, 3}, {&TOperatorState::AttackRate, 0, 31}}, 2},        // 0x50
    {{{&TOperatorState::AmEnable, 7, 1}, {&TOperatorState::DecayRate, 0, 31}}, 2},         // 0x60
    {{{&TOperatorState::SustainRate, 0, 31}, {}}, 1},                                      // 0x70
    {{{&TOperatorState::SustainLevel, 4, 15}, {&TOperatorState::ReleaseRate, 0, 15}}, 2},  // 0x80
    {{{&TOperatorState::SsgEnvelope, 0, 15}, {}}, 1},                                      // 0x90
};

std::uint8_t OpnPan(std::uint8_t data) {
  switch (data >> 6) {
    case 1:
      return 127;
    case 2:
      return 0;
    default:
      return 64;
  }
}

}  // namespace orvelant
