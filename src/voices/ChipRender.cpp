#include "voices/ChipRender.hpp"

#include <adplug/nemuopl.h>
#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace orvelant {

namespace {

// Output gains: a full-level carrier alone (a sine) and the square at full volume peak
// at half the 16-bit range on every chip. libgme's YM2612 peaks at 8448 for one carrier
// (and no higher: the chip clips its channel sum there), its SN76489 square at 8023,
// the OPL3 at 4096.
constexpr double kOpnGain = 16384.0 / 8448;
constexpr double kPsgGain = 16384.0 / 8023;
constexpr double kOplGain = 4.0;
// Points rendered ahead of the note for the emulators' start (about 53 in libgme, 27 in
// the OPL3) and dropped.
constexpr std::size_t kLeadIn = 128;
// The YM2612's register offset of each operator in algorithm order (slots 1, 3, 2, 4).
constexpr std::uint8_t kOpnSlot[4] = {0, 8, 4, 12};
// The OPL register offset of each operator: channel 0's two, then channel 3's.
constexpr std::uint8_t kOplSlot[4] = {0x00, 0x03, 0x08, 0x0B};

std::int16_t Saturate(double v) { return std::int16_t(std::lround(std::clamp(v, -32768.0, 32767.0))); }

// A VGM file of version 1.50 with the data at 0x40.
class TVgmImage {
 public:
  TVgmImage(double psgClock, double opnClock) : Bytes(0x40, 0) {
    const char magic[4] = {'V', 'g', 'm', ' '};
    std::copy(magic, magic + 4, Bytes.begin());
    Put32(0x08, 0x150);
    Put32(0x0C, std::uint32_t(std::lround(psgClock)));
    Put32(0x2C, std::uint32_t(std::lround(opnClock)));
    Put32(0x34, 0x40 - 0x34);
    if (psgClock > 0) {
      Bytes[0x28] = 0x09;  // the Sega SN76489's white noise: taps 0 and 3 of 16 bits
      Bytes[0x2A] = 16;
    }
  }
  void Opn(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    Bytes.insert(Bytes.end(), {std::uint8_t(0x52 + port), reg, data});
  }
  void Psg(std::uint8_t data) { Bytes.insert(Bytes.end(), {std::uint8_t(0x50), data}); }
  // Waits until point `at` of the file.
  void WaitUntil(std::size_t at) {
    while (Time < at) {
      const std::size_t n = std::min<std::size_t>(at - Time, 0xFFFF);
      Bytes.insert(Bytes.end(), {std::uint8_t(0x61), std::uint8_t(n), std::uint8_t(n >> 8)});
      Time += n;
    }
  }
  // Waits until point `frames` and ends the file.
  const std::vector<std::uint8_t>& Finish(std::size_t frames) {
    WaitUntil(frames);
    Put32(0x18, std::uint32_t(frames));
    Bytes.push_back(0x66);
    Put32(0x04, std::uint32_t(Bytes.size() - 4));
    return Bytes;
  }

 private:
  void Put32(std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) Bytes[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
  }
  std::vector<std::uint8_t> Bytes;
  std::size_t Time = 0;
};

// The file played by libgme: frames stereo points after the lead-in.
std::vector<std::int16_t> PlayVgm(const std::vector<std::uint8_t>& file, std::size_t frames) {
  Music_Emu* raw = nullptr;
  if (const char* error = gme_open_data(file.data(), long(file.size()), &raw, int(kRenderRate)))
    throw std::runtime_error(std::string("libgme: ") + error);
  const std::unique_ptr<Music_Emu, void (*)(Music_Emu*)> emu(raw, gme_delete);
  gme_ignore_silence(emu.get(), 1);  // neither skip the silence before the note nor stop at one
  if (const char* error = gme_start_track(emu.get(), 0)) throw std::runtime_error(std::string("libgme: ") + error);
  std::vector<std::int16_t> out(2 * (frames + kLeadIn));
  if (const char* error = gme_play(emu.get(), int(out.size()), out.data()))
    throw std::runtime_error(std::string("libgme: ") + error);
  return out;
}

// One side of a stereo render from its first sound on, frames points at the gain.
std::vector<std::int16_t> Side(const std::vector<std::int16_t>& stereo, int side, std::size_t frames, double gain) {
  const std::size_t total = stereo.size() / 2;
  std::size_t first = 0;
  while (first < kLeadIn && stereo[2 * first + std::size_t(side)] == 0) ++first;
  if (first == kLeadIn) first = 0;  // no sound at all: keep the start
  std::vector<std::int16_t> out(frames);
  for (std::size_t n = 0; n < frames && first + n < total; ++n)
    out[n] = Saturate(gain * stereo[2 * (first + n) + std::size_t(side)]);
  return out;
}

// The F-number and block nearest to hz with `bits` of F-number, and what they play:
// hz = F-number x 2^block x unit.
TFmPitch FmPitch(double hz, int bits, double unit) {
  const int top = (1 << bits) - 1;
  TFmPitch p;
  for (int block = 0; block < 8; ++block) {
    const long fnum = std::lround(hz / unit / double(1 << block));
    if (fnum <= top || block == 7) {
      p.Fnum = std::uint16_t(std::clamp<long>(fnum, 1, top));
      p.Block = std::uint8_t(block);
      break;
    }
  }
  p.Hz = p.Fnum * double(1 << p.Block) * unit;
  return p;
}

// The envelope registers of a YM2612 channel's operators.
void WriteOpnEnvelopes(TVgmImage& vgm, const TVoice& v, std::uint8_t ch) {
  for (std::size_t k = 0; k < 4; ++k) {
    const TVoiceOperator& op = v.Operator[k];
    const auto r = std::uint8_t(kOpnSlot[k] + ch);
    vgm.Opn(0, std::uint8_t(0x50 + r), std::uint8_t((op.KeyScale & 3) << 6 | (op.AttackRate & 31)));
    vgm.Opn(0, std::uint8_t(0x60 + r), std::uint8_t((op.AmEnable & 1) << 7 | (op.DecayRate & 31)));
    vgm.Opn(0, std::uint8_t(0x70 + r), std::uint8_t(op.SustainRate & 31));
    vgm.Opn(0, std::uint8_t(0x80 + r), std::uint8_t((op.SustainLevel & 15) << 4 | (op.ReleaseRate & 15)));
  }
}

void WriteOpnChannel(TVgmImage& vgm, const TFmNote& note, std::uint8_t ch, std::uint8_t pan) {
  const TVoice& v = note.Voice;
  for (std::size_t k = 0; k < 4; ++k) {
    const TVoiceOperator& op = v.Operator[k];
    const auto r = std::uint8_t(kOpnSlot[k] + ch);
    vgm.Opn(0, std::uint8_t(0x30 + r), std::uint8_t((op.Detune & 7) << 4 | (op.Multiple & 15)));
    vgm.Opn(0, std::uint8_t(0x40 + r), std::uint8_t(op.TotalLevel & 127));
    vgm.Opn(0, std::uint8_t(0x90 + r), std::uint8_t(op.SsgEnvelope & 15));
  }
  WriteOpnEnvelopes(vgm, v, ch);
  vgm.Opn(0, std::uint8_t(0xB0 + ch), std::uint8_t((v.Feedback & 7) << 3 | (v.Algorithm & 7)));
  vgm.Opn(0, std::uint8_t(0xB4 + ch), std::uint8_t(pan | (v.Ams & 3) << 4 | (v.Pms & 7)));
  // The high byte (with the block) is latched by the low byte's write.
  vgm.Opn(0, std::uint8_t(0xA4 + ch), std::uint8_t((note.Pitch.Block & 7) << 3 | (note.Pitch.Fnum >> 8 & 7)));
  vgm.Opn(0, std::uint8_t(0xA0 + ch), std::uint8_t(note.Pitch.Fnum & 0xFF));
}

}  // namespace

TFmPitch OpnPitch(double hz) {
  // The phase step is (F-number << block) >> 1 in 1/2^20 of a cycle per 144 clocks: in
  // block 0 an odd F-number loses its last bit.
  TFmPitch p = FmPitch(hz, 11, kRenderOpnClock / 144 / double(1 << 21));
  p.Hz = double((unsigned(p.Fnum) << p.Block) >> 1) * kRenderOpnClock / 144 / double(1 << 20);
  return p;
}

TFmPitch OplPitch(double hz) {
  // As on the OPN, the phase step is (F-number << block) >> 1, in 1/2^19 of a cycle.
  TFmPitch p = FmPitch(hz, 10, kRenderOplRate / double(1 << 20));
  p.Hz = double((unsigned(p.Fnum) << p.Block) >> 1) * kRenderOplRate / double(1 << 19);
  return p;
}

std::array<std::vector<std::int16_t>, 2> RenderOpnPair(const TFmNote& left, const TFmNote* right, std::size_t frames) {
  TVgmImage vgm(0, kRenderOpnClock);
  vgm.Opn(0, 0x22, 0);  // LFO off, as in the WOPN banks
  vgm.Opn(0, 0x27, 0);  // channel 3 in normal mode
  vgm.Opn(0, 0x2B, 0);  // DAC off
  WriteOpnChannel(vgm, left, 0, 0x80);
  if (right != nullptr) WriteOpnChannel(vgm, *right, 1, 0x40);
  vgm.Opn(0, 0x28, 0xF0);
  if (right != nullptr) vgm.Opn(0, 0x28, 0xF1);
  // The envelope changes of both channels in time order.
  std::vector<std::pair<const TEnvelopeChange*, std::uint8_t>> changes;
  for (const TEnvelopeChange& c : left.Changes) changes.emplace_back(&c, 0);
  if (right != nullptr)
    for (const TEnvelopeChange& c : right->Changes) changes.emplace_back(&c, 1);
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.first->At < b.first->At; });
  for (const auto& [change, ch] : changes) {
    vgm.WaitUntil(change->At);
    WriteOpnEnvelopes(vgm, change->Voice, ch);
  }
  const std::vector<std::int16_t> stereo = PlayVgm(vgm.Finish(frames + 2 * kLeadIn), frames);
  std::array<std::vector<std::int16_t>, 2> out;
  out[0] = Side(stereo, 0, frames, kOpnGain);
  if (right != nullptr) out[1] = Side(stereo, 1, frames, kOpnGain);
  return out;
}

TPsgNote PsgNote(TPsgSound sound, double hz) {
  TPsgNote note;
  note.Sound = sound;
  // An octave lower clock for every octave below the chip's lowest tone.
  while (note.Clock / 32 / hz > 1023.5 && note.Clock > 1000) note.Clock /= 2;
  note.Period = std::uint16_t(std::clamp<long>(std::lround(note.Clock / 32 / hz), 1, 1023));
  return note;
}

std::vector<std::int16_t> RenderPsg(const TPsgNote& note, std::size_t frames) {
  TVgmImage vgm(note.Clock, 0);
  const bool tone = note.Sound != TPsgSound::Noise, noise = note.Sound != TPsgSound::Tone;
  // Both parts of tone and noise 2 dB down (one step), as the stand-in mixes them.
  const std::uint8_t attenuation = tone && noise ? 1 : 0;
  const std::uint16_t noisePeriod = std::uint16_t(std::max<long>(1, std::lround(note.Period / 16.0)));
  vgm.Psg(std::uint8_t(0x80 | (note.Period & 0x0F)));
  vgm.Psg(std::uint8_t(note.Period >> 4 & 0x3F));
  vgm.Psg(std::uint8_t(0x90 | (tone ? attenuation : 15)));
  vgm.Psg(0xBF);  // channel 2 silent
  vgm.Psg(std::uint8_t(0xC0 | (noisePeriod & 0x0F)));
  vgm.Psg(std::uint8_t(noisePeriod >> 4 & 0x3F));
  vgm.Psg(0xDF);  // channel 3 silent: it only sets the noise's rate
  vgm.Psg(0xE7);  // white noise at channel 3's rate
  vgm.Psg(std::uint8_t(0xF0 | (noise ? attenuation : 15)));
  return Side(PlayVgm(vgm.Finish(frames + 2 * kLeadIn), frames), 0, frames, kPsgGain);
}

std::vector<std::int16_t> RenderOpl(const TFmNote& note, std::size_t frames) {
  CNemuopl opl{int(kRenderOplRate)};
  opl.init();
  const TVoice& v = note.Voice;
  const bool four = v.Algorithm >= kOplFourOperator;
  opl.setchip(1);
  opl.write(0x05, 0x01);             // OPL3 mode: four operators and all eight waveforms
  opl.write(0x04, four ? 0x01 : 0);  // channels 0 and 3 as one four-operator voice
  opl.setchip(0);
  opl.write(0x01, 0x20);
  opl.write(0x08, 0);  // keyboard split on the F-number's top bit
  opl.write(0xBD, 0);  // tremolo and vibrato at their shallow depths, no rhythm
  const std::size_t operators = four ? 4 : 2;
  // The envelope registers, and the envelope type beside the multiple.
  const auto envelopes = [&](const TVoice& voice) {
    for (std::size_t k = 0; k < operators; ++k) {
      const TVoiceOperator& op = voice.Operator[k];
      const int r = kOplSlot[k];
      opl.write(0x20 + r, (op.AmEnable & 1) << 7 | (op.VibratoEnable & 1) << 6 | (op.EnvelopeType & 1) << 5 |
                              (op.KeyScaleRate & 1) << 4 | (op.Multiple & 15));
      opl.write(0x60 + r, (op.AttackRate & 15) << 4 | (op.DecayRate & 15));
      opl.write(0x80 + r, (op.SustainLevel & 15) << 4 | (op.ReleaseRate & 15));
    }
  };
  envelopes(v);
  for (std::size_t k = 0; k < operators; ++k) {
    const TVoiceOperator& op = v.Operator[k];
    opl.write(0x40 + kOplSlot[k], (op.KeyScaleLevel & 3) << 6 | (op.TotalLevel & 63));
    opl.write(0xE0 + kOplSlot[k], op.Waveform & 7);
  }
  // Connection bits: two operators FM (0) or added (1); four: pair 1's + 2 x pair 2's.
  const unsigned n = four ? unsigned(v.Algorithm - kOplFourOperator) : v.Algorithm == kOplTwoAdditive ? 1u : 0u;
  opl.write(0xC0, 0x30 | (v.Feedback & 7) << 1 | int(n & 1));
  if (four) opl.write(0xC3, 0x30 | int(n >> 1 & 1));
  opl.write(0xA0, note.Pitch.Fnum & 0xFF);
  opl.write(0xB0, 0x20 | (note.Pitch.Block & 7) << 2 | (note.Pitch.Fnum >> 8 & 3));
  // Stereo points (the left one taken); register writes take effect a few points later.
  const std::size_t total = frames + kLeadIn;
  std::vector<std::int16_t> stereo(2 * total);
  std::size_t done = 0;
  for (const TEnvelopeChange& change : note.Changes) {
    const std::size_t at = std::min<std::size_t>(change.At, total);
    if (at > done) opl.update(stereo.data() + 2 * done, int(at - done));
    done = std::max(done, at);
    envelopes(change.Voice);
  }
  if (total > done) opl.update(stereo.data() + 2 * done, int(total - done));
  return Side(stereo, 0, frames, kOplGain);
}

}  // namespace orvelant
