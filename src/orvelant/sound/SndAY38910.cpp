/*
 * Turns PSG register writes into channel state: tone periods become notes, mixer bits a tone or
 * noise choice, and levels go to the shared PSG helper. MapChannel picks the record each of the
 * three channels updates.
 */
#include "orvelant/sound/SndAY38910.hpp"

const TSndModelClass TSndAY38910::Class{"TSndAY38910", &CreateModel<TSndAY38910>};
const TSndModelClass TSndYM2149::Class{"TSndYM2149", &CreateModel<TSndYM2149>};

TSndAY38910::TSndAY38910() {
  Clock = 3579545;
  SetChannelMap(0);
}

void TSndAY38910::WriteRegister(TMusicState& State, std::uint8_t Port, std::uint8_t Addr, std::uint8_t Data) {
  if (Port != 0) return;
  if (Addr <= 5) {
    const unsigned k = Addr >> 1;
    if (Addr & 1)
      Period[k] = std::uint16_t((Period[k] & 0xFF) | (Data & 0x0F) << 8);
    else
      Period[k] = std::uint16_t((Period[k] & 0xFF00) | Data);
    // Pitch is worked out after either half is written, so a two-byte period change passes through
    // an intermediate pitch.
    TonePitch(State, k);
  } else if (Addr == 6) {
    NoisePeriod = Data;
  } else if (Addr == 7) {
    // Data 0x3E gives channel 0 the value 2 (tone on, noise off) and channels 1 and 2 the value 3
    // (both off).
    for (unsigned k = 0; k < 3; ++k) Mixer[k] = std::uint16_t(((Data >> k) & 1) + 2 * ((Data >> (k + 3)) & 1));
    for (unsigned k = 0; k < 3; ++k) MixerRule(State, k);
  } else if (Addr <= 10) {
    Level(State, Addr - 8u, Data);
  }
}

void TSndAY38910::TonePitch(TMusicState& State, unsigned k) {
  ChannelState& r = State.Current.Write(MapChannel(std::uint8_t(k)));
  if (!State.VoiceBank) r.PsgChannel = 1;
  // Tone frequency from the logged clock: clock / period / 32.
  const double hz = Period[k] == 0 ? 0.0 : Clock / Period[k] / 32;
  Notes.Lookup(r.Note, r.PitchFine, hz);
  if (r.Note == 0) r.Retrigger = 1;
}

void TSndAY38910::MixerRule(TMusicState& State, unsigned k) {
  // A negative result leaves the previous Mix value standing.
  if (const int mix = PsgMixer(State, MapChannel(std::uint8_t(k)), Mixer[k]); mix >= 0) Mix[k] = std::uint8_t(mix);
}

void TSndAY38910::Level(TMusicState& State, unsigned k, std::uint8_t data) {
  PsgLevel(State, MapChannel(std::uint8_t(k)), data);
}
