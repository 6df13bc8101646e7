/*
 * Turns register writes of the OPL chips into the channel records and rhythm slots of a
 * TMusicState. WriteRegister stores the byte in Regs and then calls Level, Refresh, Pitch, Key or
 * Rhythm, which work from Regs, so storing must come before the call. A four-operator pair is one
 * voice: its first channel's record carries it and the second's stays keyed off. Records are
 * primed once, on the first write to a valid port, so a second port has to be set before that to
 * be primed too.
 */
#include "chips/Opl.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "s98/S98.hpp"

namespace orvelant {

// The YM3526 is named as the YM3812 so that a log's output names do not depend on the option.
const TSndModelClass TSndYM3526Opl::Class{"TSndYM3812", &CreateModel<TSndYM3526Opl>};
const TSndModelClass TSndYM3812Opl::Class{"TSndYM3812", &CreateModel<TSndYM3812Opl>};
const TSndModelClass TSndYMF262::Class{"TSndYMF262", &CreateModel<TSndYMF262>};

namespace {

// Operator register bases; TOplField::Register indexes them.
constexpr std::uint8_t kOperatorBases[4] = {0x20, 0x40, 0x60, 0x80};

// Refresh reads a field as (register >> Shift) & Mask: 0xC5 at base 0x40 gives KeyScaleLevel 3 and
// TotalLevel 5.
struct TOplField {
  std::uint8_t Register;
  TFieldRow Row;
};

// The fields of operator registers 0x20-0x95 (the waveform has a mask of its own per chip).
constexpr TOplField kOperatorFields[] = {
    {0, {&TOperatorState::AmEnable, 7, 1}},     {0, {&TOperatorState::VibratoEnable, 6, 1}},
    {0, {&TOperatorState::EnvelopeType, 5, 1}}, {0, {&TOperatorState::KeyScaleRate, 4, 1}},
    {0, {&TOperatorState::Multiple, 0, 15}},    {1, {&TOperatorState::KeyScaleLevel, 6, 3}},
    {1, {&TOperatorState::TotalLevel, 0, 63}},  {2, {&TOperatorState::AttackRate, 4, 15}},
    {2, {&TOperatorState::DecayRate, 0, 15}},   {3, {&TOperatorState::SustainLevel, 4, 15}},
    {3, {&TOperatorState::ReleaseRate, 0, 15}},
};

// Carrier operators (bit n = operator n) of kTwoOperator, kOplTwoAdditive and the four
// four-operator connections: FM-FM 1>2>3>4; AM-FM 1 + 2>3>4; FM-AM 1>2 + 3>4; AM-AM 1 + 2>3 + 4.
constexpr std::uint8_t kCarriers[6] = {0b0010, 0b0011, 0b1000, 0b1001, 0b1010, 0b1101};

// Rhythm bits 0-4 (HH, CYM, TOM, SD, BD): the slot each strikes and the operator whose
// level is its loudness.
struct TDrum {
  std::uint8_t Slot, Channel, Operator;
};
// Indexed by the bit number in 0xBD, so the order is fixed. Bit 4 strikes slot 0 at the level of
// channel 6's carrier, register 0x53.
constexpr TDrum kDrums[5] = {{3, 7, 0}, {kOplCymbalSlot, 8, 1}, {kOplTomSlot, 8, 0}, {1, 7, 1}, {0, 6, 1}};

// YMF262 output enables: left (bit 4) only hard left, right (bit 5) only hard right.
std::uint8_t OplPan(std::uint8_t c0) {
  switch ((c0 >> 4) & 3) {
    case 1:
      return 0;
    case 2:
      return 127;
    default:
      return 64;
  }
}

}  // namespace

TSndOpl::TSndOpl(TKind kind) : Chip(kind) {
  Clock = kind == TKind::YMF262 ? 14318180 : 3579545;
  SetChannelMap(0);
}

// Offsets from kTwoOperator index kCarriers, so both must keep one order; an algorithm outside the
// six has no carrier here. Offset 3 has the mask 0b1001: operators 0 and 3 are carriers.
bool TSndOpl::IsCarrier(std::uint8_t algorithm, unsigned op) {
  return algorithm >= kTwoOperator && algorithm < kTwoOperator + 6 && ((kCarriers[algorithm - kTwoOperator] >> op) & 1);
}

TSndOpl::TTarget TSndOpl::Target(TMusicState& State, unsigned ch) {
  if (ch < 9) return {&State, std::uint8_t(ch)};
  if (ch < 15) return {&State, std::uint8_t(ch + 1)};  // MIDI 11-16, past the rhythm channel
  if (SecondPort == nullptr) return {&State, kSpareRecord};
  SecondPort->Current.Chip = State.Current.Chip;
  return {SecondPort, std::uint8_t(ch - 15)};
}

// Channel 13's carrier at base 0x40: bank 1, c = 4, so 0x40 + 8 + 1 + 3 = 0x4C. WriteRegister does
// the reverse.
std::uint8_t TSndOpl::OperatorReg(unsigned ch, unsigned op, unsigned base) const {
  const unsigned c = ch % 9;
  return Regs[ch / 9][base + (c / 3) * 8 + c % 3 + 3 * op];
}

// Both channels of a pair get the same answer: channel 13 has c = 4, tests bit 4 of port 1's 0x04
// and returns 10, as channel 10 does. Outside OPL3 mode the pair bits are ignored.
int TSndOpl::PairOf(unsigned ch) const {
  if (!Opl3()) return -1;
  const unsigned c = ch % 9;
  if (c >= 6) return -1;
  const unsigned bit = c % 3 + (ch >= 9 ? 3 : 0);
  if ((Regs[1][0x04] >> bit & 1) == 0) return -1;
  return int(c < 3 ? ch : ch - 3);
}

// Applied when a voice is built, not when the register is written, so a waveform stored while
// disabled comes into use once RefreshAll runs after the enabling write.
std::uint8_t TSndOpl::WaveformMask() const {
  switch (Chip) {
    case TKind::YM3526:
      return 0;
    case TKind::YM3812:
      return (Regs[0][0x01] & 0x20) ? 3 : 0;
    default:
      return Opl3() ? 7 : 3;
  }
}

void TSndOpl::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (Port > 1 || (Port == 1 && Chip != TKind::YMF262)) return;
  if (!Primed) Prime(State);
  const unsigned bank = Port;
  std::uint8_t& reg = Regs[bank][Addr];
  const std::uint8_t old = reg;
  const unsigned group = Addr & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const unsigned off = Addr & 0x1F;
    if (off > 0x15 || (off & 7) >= 6 || (group == 0xE0 && Chip == TKind::YM3526)) return;
    reg = Data;
    if (old == Data) return;
    const unsigned ch = bank * 9 + (off >> 3) * 3 + (off & 7) % 3;
    // With only the total level changed, Level can often leave the voice alone. Changed key scale
    // bits need the full Refresh, and only group 0x20 holds the multiple that pitch depends on.
    if (group == 0x40 && ((old ^ Data) & 0xC0) == 0)
      Level(State, ch, (off & 7) / 3);
    else
      Refresh(State, ch, group == 0x20);
  } else if (Addr >= 0xA0 && Addr <= 0xA8) {
    reg = Data;
    if (old != Data) Pitch(State, bank * 9 + (Addr - 0xA0u));
  } else if (Addr >= 0xB0 && Addr <= 0xB8) {
    reg = Data;
    const unsigned ch = bank * 9 + (Addr - 0xB0u);
    // Pitch goes before Key so that the record has its new note when the key bit is handled.
    if ((old ^ Data) & 0x1F) Pitch(State, ch);
    Key(State, ch, old);
  } else if (Addr >= 0xC0 && Addr <= 0xC8) {
    reg = Data;
    Refresh(State, bank * 9 + (Addr - 0xC0u), false);
  } else if (bank == 0 && Addr == 0xBD) {
    reg = Data;
    Rhythm(State, old);
  } else if ((bank == 0 && Addr == 0x01 && Chip == TKind::YM3812) || (bank == 1 && (Addr == 0x04 || Addr == 0x05))) {
    reg = Data;
    if (old != Data) RefreshAll(State);
  }
}

void TSndOpl::Prime(TMusicState& State) {
  // No channel sounds before its key bit is set.
  Primed = true;
  const unsigned channels = Chip == TKind::YMF262 ? 18 : 9;
  for (unsigned ch = 0; ch < channels; ++ch) {
    const TTarget t = Target(State, ch);
    t.State->Current.Write(t.Record).KeyOff = 1;
  }
}

void TSndOpl::RefreshAll(TMusicState& State) {
  const unsigned channels = Chip == TKind::YMF262 ? 18 : 9;
  for (unsigned ch = 0; ch < channels; ++ch) Refresh(State, ch, true);
}

std::uint8_t TSndOpl::Algorithm(unsigned v, bool four) const {
  const std::uint8_t c0 = ChannelReg(v, 0xC0);
  if (four) return std::uint8_t(kOplFourOperator + (c0 & 1) + 2 * (ChannelReg(v + 3, 0xC0) & 1));
  return (c0 & 1) ? kOplTwoAdditive : kTwoOperator;
}

std::uint8_t TSndOpl::CarrierLevel(unsigned v, std::uint8_t algorithm) const {
  unsigned sum = 0, count = 0;
  for (unsigned k = 0; k < (algorithm >= kOplFourOperator ? 4u : 2u); ++k)
    if (IsCarrier(algorithm, k)) {
      sum += OperatorReg(k < 2 ? v : v + 3, k & 1, 0x40) & 63;
      ++count;
    }
  // Adding 1 rounds the mean of two or three levels to the nearest: 10 and 13 give 24 / 2 = 12. A
  // lone level must stay exact. Each mask has a carrier among the operators scanned, so count is
  // never 0.
  return std::uint8_t(count == 1 ? sum : (sum + 1) / count);
}

void TSndOpl::Level(TMusicState& State, unsigned ch, unsigned op) {
  const int pair = PairOf(ch);
  const unsigned v = pair >= 0 ? unsigned(pair) : ch;
  const std::uint8_t algorithm = Algorithm(v, pair >= 0);
  if (IsRhythmChannel(v) || !IsCarrier(algorithm, (ch != v ? 2 : 0) + op)) {
    Refresh(State, ch, false);  // a modulator's level shapes the voice
    return;
  }
  const TTarget t = Target(State, v);
  t.State->Current.Write(t.Record).Volume = TotalLevelToVolume(CarrierLevel(v, algorithm));
}

void TSndOpl::Refresh(TMusicState& State, unsigned ch, bool pitch) {
  const int pair = PairOf(ch);
  const unsigned v = pair >= 0 ? unsigned(pair) : ch;
  if (pair >= 0) {
    // The second channel of a pair only lends its operators.
    const TTarget second = Target(State, v + 3);
    second.State->Current.Write(second.Record).KeyOff = 1;
  }
  const TTarget t = Target(State, v);
  ChannelState& r = t.State->Current.Write(t.Record);
  // Drums go out through State.Rhythm, so these channels stay silent and keep their old voice
  // until rhythm mode ends.
  if (IsRhythmChannel(v)) {
    r.KeyOff = 1;
    return;
  }

  const bool four = pair >= 0;
  const std::uint8_t c0 = ChannelReg(v, 0xC0);
  const std::uint8_t algorithm = Algorithm(v, four);
  const std::uint8_t waveMask = WaveformMask();
  std::array<TOperatorState, 4> ops{};
  for (unsigned k = 0; k < (four ? 4u : 2u); ++k) {
    const unsigned chan = k < 2 ? v : v + 3, op = k & 1;
    TOperatorState& o = ops[k];
    for (const TOplField& f : kOperatorFields)
      o.*f.Row.Field = std::uint8_t((OperatorReg(chan, op, kOperatorBases[f.Register]) >> f.Row.Shift) & f.Row.Mask);
    o.Waveform = OperatorReg(chan, op, 0xE0) & waveMask;
    if (IsCarrier(algorithm, k)) o.TotalLevel = 0;  // a carrier's level is the channel volume
  }
  const std::uint8_t feedback = (c0 >> 1) & 7;
  if (ops != r.Operator || algorithm != r.Algorithm || feedback != r.Feedback) {
    r.Operator = ops;
    r.Algorithm = algorithm;
    r.Feedback = feedback;
    r.ProgramPending = 1;
  }
  r.Volume = TotalLevelToVolume(CarrierLevel(v, algorithm));
  r.Pan = Opl3() ? OplPan(c0) : 64;
  // Taken from the stored key bit, so a channel freed from a pair or from rhythm mode sounds again
  // if it is still keyed.
  r.KeyOff = (ChannelReg(v, 0xB0) & 0x20) ? 0 : 1;
  if (pitch) Pitch(State, v);
}

void TSndOpl::Pitch(TMusicState& State, unsigned ch) {
  const int pair = PairOf(ch);
  if ((pair >= 0 && unsigned(pair) != ch) || IsRhythmChannel(ch)) return;
  const TTarget t = Target(State, ch);
  ChannelState& r = t.State->Current.Write(t.Record);
  const std::uint8_t b0 = ChannelReg(ch, 0xB0);
  const unsigned f = ChannelReg(ch, 0xA0) | (b0 & 3u) << 8;
  if (f == 0) {
    Notes.Lookup(r.Note, r.PitchFine, 0);
    return;
  }
  // The lowest multiple among the voice's operators shifts the note; with a voice bank the
  // multiples are left out.
  std::uint8_t m = 1;
  if (!State.VoiceBank) {
    m = 15;
    for (unsigned k = 0; k < (pair >= 0 ? 4u : 2u); ++k)
      m = std::min<std::uint8_t>(m, OperatorReg(k < 2 ? ch : ch + 3, k & 1, 0x20) & 15);
  }
  const unsigned block = (b0 >> 2) & 7u;
  if (PitchOf.empty() || PitchClock != Clock) PitchOf.assign(1u << 16, 0);
  PitchClock = Clock;
  // The index packs 10 bits of F-number, 3 of block and 3 of shift; the + 1 keeps a shift of -1
  // from going negative.
  std::uint16_t& known = PitchOf[f | block << 10 | unsigned(MultipleShift[m] + 1) << 13];
  if (known == 0) {
    // The YMF262's default clock and divider are both four times the others', so an F-number gives
    // the same pitch on all three: 580 in block 4 at shift 0 gives e = 16 and about 440 Hz.
    const double divider = Chip == TKind::YMF262 ? 288 : 72;
    const int e = 20 - int(block) - MultipleShift[m];  // 10 to 21
    std::uint8_t note = 0, fine = 0;
    FreqToNote(note, fine, Clock * f / divider / double(1u << e));
    known = std::uint16_t((note << 8 | fine) + 1);
  }
  r.Note = std::uint8_t((known - 1) >> 8);
  r.PitchFine = std::uint8_t((known - 1) & 0xFF);
}

void TSndOpl::Key(TMusicState& State, unsigned ch, std::uint8_t old) {
  const std::uint8_t now = ChannelReg(ch, 0xB0) & 0x20;
  if (now == (old & 0x20)) return;
  const int pair = PairOf(ch);
  if ((pair >= 0 && unsigned(pair) != ch) || IsRhythmChannel(ch)) return;
  const TTarget t = Target(State, ch);
  ChannelState& r = t.State->Current.Write(t.Record);
  if (now) {
    r.KeyOff = 0;
    // Set by a key-on only, so register setup on channels 15-17 does not count as use.
    if (t.State == SecondPort) Port2Used = true;
  } else {
    r.KeyOff = 1;
    // Outlasts a key-on that follows at once and clears KeyOff, so the release is not lost.
    r.Retrigger = 1;
  }
}

void TSndOpl::Rhythm(TMusicState& State, std::uint8_t old) {
  const std::uint8_t now = Regs[0][0xBD];
  const bool on = (now & 0x20) != 0, wasOn = (old & 0x20) != 0;
  if (on != wasOn)
    for (unsigned ch = 6; ch <= 8; ++ch) Refresh(State, ch, true);  // melodic again, or silent
  if (!on) return;
  State.RhythmVolume = 127;
  // When rhythm mode was off, drum bits already set count as rising: 0x08 then 0x28 strikes the
  // snare. A repeated 0x28 strikes nothing.
  const unsigned rising = now & ~(wasOn ? old : 0) & 0x1F;
  for (unsigned bit = 0; bit < 5; ++bit) {
    if ((rising >> bit & 1) == 0) continue;
    const TDrum& d = kDrums[bit];
    RhythmSlot& s = State.Rhythm[d.Slot];
    s.KeyOnPending = 1;
    s.Velocity = TotalLevelToVolume(OperatorReg(d.Channel, d.Operator, 0x40) & 63);
  }
}

}  // namespace orvelant
