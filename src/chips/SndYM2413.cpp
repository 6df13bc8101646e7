/*
 * Decodes OPLL register writes into channel records and rhythm slots of the music state. F-number,
 * block and key arrive in separate registers, so they are latched per chip channel and the
 * frequency is recomputed whole after either pitch write. Instrument writes expand eight packed
 * bytes into two operators, whose multiples the next pitch computation reads.
 */
#include "chips/SndYM2413.hpp"

#include <cmath>
#include <cstring>

namespace orvelant {

const TSndModelClass TSndYM2413::Class{"TSndYM2413", &CreateModel<TSndYM2413>};

TSndYM2413::TSndYM2413() {
  Clock = 3579545;
  SetChannelMap(0);
  std::memcpy(Voices, DefaultVoices, sizeof Voices);
}

namespace {

// One field of an instrument: byte, operator (0 modulator, 1 carrier), field, shift, mask.
struct TInstrumentRow {
  std::uint8_t Byte, Operator;
  TFieldRow Row;
};

// Fields sharing a byte are split by shift and mask: violin byte 0, 0x61, gives the modulator
// vibrato 1, envelope type 1 and multiple 1. Feedback has no row because it belongs to the
// channel.
constexpr TInstrumentRow kInstrumentRows[] = {
    {0, 0, {&TOperatorState::AmEnable, 7, 1}},      {0, 0, {&TOperatorState::VibratoEnable, 6, 1}},
    {0, 0, {&TOperatorState::EnvelopeType, 5, 1}},  {0, 0, {&TOperatorState::KeyScaleRate, 4, 1}},
    {0, 0, {&TOperatorState::Multiple, 0, 15}},     {1, 1, {&TOperatorState::AmEnable, 7, 1}},
    {1, 1, {&TOperatorState::VibratoEnable, 6, 1}}, {1, 1, {&TOperatorState::EnvelopeType, 5, 1}},
    {1, 1, {&TOperatorState::KeyScaleRate, 4, 1}},  {1, 1, {&TOperatorState::Multiple, 0, 15}},
    {2, 0, {&TOperatorState::KeyScaleLevel, 6, 3}}, {2, 0, {&TOperatorState::TotalLevel, 0, 63}},
    {3, 1, {&TOperatorState::KeyScaleLevel, 6, 3}}, {3, 1, {&TOperatorState::Waveform, 4, 1}},  // DC
    {3, 0, {&TOperatorState::Waveform, 3, 1}},  // DM: half-wave rectified modulator
    {4, 0, {&TOperatorState::AttackRate, 4, 15}},   {4, 0, {&TOperatorState::DecayRate, 0, 15}},
    {5, 1, {&TOperatorState::AttackRate, 4, 15}},   {5, 1, {&TOperatorState::DecayRate, 0, 15}},
    {6, 0, {&TOperatorState::SustainLevel, 4, 15}}, {6, 0, {&TOperatorState::ReleaseRate, 0, 15}},
    {7, 1, {&TOperatorState::SustainLevel, 4, 15}}, {7, 1, {&TOperatorState::ReleaseRate, 0, 15}},
};

}  // namespace

void TSndYM2413::ApplyVoice(TMusicState& State, std::uint8_t i, std::uint8_t c) const {
  const std::uint8_t* b = Voices[i & 15];
  ChannelState& r = State.Current.Write(c);
  r.ProgramPending = 1;
  r.Algorithm = kTwoOperator;  // the modulator feeds the carrier
  r.Feedback = b[3] & 7;
  for (const TInstrumentRow& f : kInstrumentRows)
    r.Operator[f.Operator].*f.Row.Field = std::uint8_t((b[f.Byte] >> f.Row.Shift) & f.Row.Mask);
  // No row fills the carrier's TotalLevel, so unless it is cleared here the record's previous
  // level would stay.
  TOperatorState& car = r.Operator[1];
  car.TotalLevel = 0;  // the carrier level is the channel volume of register 0x30
  r.OpllPatch = i & 15;
  // Keeps the instrument's own release before the operator's is raised to at least 7: piano byte
  // 7, 0xF3, stores 3 here and leaves 7 in the operator.
  r.OpllCarrierRelease = car.ReleaseRate;
  if (car.ReleaseRate < 7) car.ReleaseRate = 7;
}

void TSndYM2413::WriteRegister(TMusicState& State, std::uint8_t, std::uint8_t Addr, std::uint8_t Data) {
  if (Addr <= 0x07) {
    Voices[0][Addr] = Data;
    for (unsigned k = 0; k < 9; ++k)
      if (Instrument[k] == 0) ApplyVoice(State, 0, MapChannel(std::uint8_t(k)));
  } else if (Addr == 0x0E) {
    RhythmKeys(State, Data);
  } else if (Addr >= 0x10 && Addr <= 0x18) {
    const unsigned k = Addr - 0x10u;
    FNumberLow[k] = Data;
    Pitch(State, k);
  } else if (Addr >= 0x20 && Addr <= 0x28) {
    const unsigned k = Addr - 0x20u;
    KeyBit[k] = (Data >> 4) & 1;
    FNumberHigh[k] = Data & 1;
    Block[k] = (Data >> 1) & 7;
    Pitch(State, k);
    ChannelState& r = State.Current.Write(MapChannel(std::uint8_t(k)));
    // Retrigger is set at release and not at key on, so rewriting 0x20 with the key held, say for
    // a new block, asks for no new strike.
    if (KeyBit[k] == 0) {
      r.KeyOff = 1;
      r.Retrigger = 1;
    } else {
      r.KeyOff = 0;
    }
  } else if (Addr >= 0x36 && Addr <= 0x38 && MelodyMode == 0) {
    // Rhythm volumes (attenuation nibbles); slots: 0 BD, 1 SD, 2 TCY, 3 HH, 4 TOM.
    if (Addr == 0x36) {
      State.Rhythm[0].Velocity = AttenuationToVolume(Data & 0x0F);
    } else if (Addr == 0x37) {
      State.Rhythm[3].Velocity = AttenuationToVolume(Data >> 4);
      State.Rhythm[1].Velocity = AttenuationToVolume(Data & 0x0F);
    } else {
      State.Rhythm[4].Velocity = AttenuationToVolume(Data >> 4);
      State.Rhythm[2].Velocity = AttenuationToVolume(Data & 0x0F);
    }
  } else if (Addr >= 0x30 && Addr <= 0x38) {
    // With rhythm on, the branch above has taken 0x36-0x38, so those writes leave the instrument
    // and volume of channels 6-8 alone.
    const unsigned k = Addr - 0x30u;
    const std::uint8_t c = MapChannel(std::uint8_t(k));
    Instrument[k] = Data >> 4;
    ApplyVoice(State, Instrument[k], c);
    State.Current.Write(c).Volume = AttenuationToVolume(Data & 0x0F);
  }
}

void TSndYM2413::RhythmKeys(TMusicState& State, std::uint8_t data) {
  if ((data & 0x20) == 0) {
    MelodyMode = 1;
    return;
  }
  MelodyMode = 0;
  State.RhythmVolume = 108;
  // Key bits 4-0 (BD, SD, TOM, TCY, HH) and the rhythm slot each one strikes.
  static constexpr std::uint8_t kSlotOfBit[5] = {3, 2, 4, 1, 0};
  for (unsigned bit = 0; bit < 5; ++bit) {
    RhythmSlot& s = State.Rhythm[kSlotOfBit[bit]];
    // No edge is looked for: a set bit asks for a strike on each write, and a clear bit also
    // cancels one still pending. Data 0x30 strikes slot 0 (BD) and releases the other four.
    if (data & (1u << bit)) {
      s.KeyOnPending = 1;
    } else {
      s.KeyOnPending = 0;
      s.KeyReleased = 1;
    }
  }
}

void TSndYM2413::Pitch(TMusicState& State, unsigned k) {
  ChannelState& r = State.Current.Write(MapChannel(std::uint8_t(k)));
  // With a voice bank the index is fixed at 1, so the operators' multiples do not move the pitch.
  const std::uint8_t m = State.VoiceBank ? 1 : MinMultiple2(r.Operator[0].Multiple, r.Operator[1].Multiple);
  const unsigned f = FNumberHigh[k] * 256u + FNumberLow[k];
  // F-number 290 at block 4 and shift 0 gives 3579545 / 72 x 290 / 2^15, about 440 Hz; each step
  // of the shift doubles it.
  const double hz = Clock / 72 * f / std::ldexp(1.0, 19 - int(Block[k]) - MultipleShift[m]);
  Notes.Lookup(r.Note, r.PitchFine, hz);
}

}  // namespace orvelant
