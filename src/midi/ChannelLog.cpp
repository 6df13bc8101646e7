#include "midi/ChannelLog.hpp"

#include <algorithm>
#include <cstdlib>

#include "chips/SndBase.hpp"
#include "voices/Capture.hpp"

namespace orvelant {

namespace {

// The 4-bit level (15 = loudest) whose volume the models wrote: they turn an attenuation
// of 0-15 into a volume through one table; the nearest entry for any other.
std::uint8_t FourBitLevel(std::uint8_t volume) {
  int best = 0, bestGap = 256;
  for (int att = 0; att < 16; ++att) {
    const int gap = std::abs(int(TSndDevice::AttenuationToVolume(std::uint8_t(att))) - int(volume));
    if (gap < bestGap) best = att, bestGap = gap;
  }
  return std::uint8_t(15 - best);
}

// The operators whose level is what is heard.
bool Carrier(const TVoice& v, unsigned k) {
  if (IsOpl(v.Chip)) return v.Algorithm == kOplTwoAdditive ? k < 2 : k == 1;
  return IsCarrier(v.Algorithm, k);
}

}  // namespace

void TChannelLog::Add(std::int32_t tick, std::uint8_t channel, const ChannelState& cur, std::uint8_t wasOn,
                      std::uint8_t wasNote) {
  TChannelStep s;
  s.Tick = tick;
  s.Channel = channel;
  s.KeyOn = cur.KeyOn;
  s.Strike = cur.KeyOn == 0 ? 0 : wasOn == 0 || cur.Note != wasNote ? 1 : cur.Retrigger == 1 ? 2 : 0;
  s.PitchFine = cur.PitchFine;
  s.Pan = cur.Pan;
  s.PsgMix = cur.PsgMix;
  const bool fm = cur.Chip != TVoiceChip::None && cur.Chip != TVoiceChip::Psg;
  if (!fm || cur.Chip == TVoiceChip::YM2413) {
    s.Level = FourBitLevel(cur.Volume);
    s.Note = cur.Note;
  }
  if (fm) {
    TLogVoice entry{CaptureVoice(cur, VoiceBank), cur.Chip == TVoiceChip::YM2413 ? cur.OpllPatch : std::uint8_t(0)};
    TVoice& v = entry.Voice;
    // The YM2413's carrier releases at its register's rate.
    if (cur.Chip == TVoiceChip::YM2413) v.Operator[1].ReleaseRate = cur.OpllCarrierRelease & 15;
    s.Note = std::uint8_t(std::clamp(int(cur.Note) + v.NoteOffset, 0, 127));
    v.NoteOffset = 0;
    if (cur.Chip != TVoiceChip::YM2413) {
      // A carrier's total level adds to the channel's volume in the same steps: the voice
      // keeps the carriers' differences, the level says how far the loudest is down.
      const unsigned ops = v.Algorithm == kTwoOperator || v.Algorithm == kOplTwoAdditive ? 2 : 4;
      std::uint8_t least = 127;
      for (unsigned k = 0; k < ops; ++k)
        if (Carrier(v, k)) least = std::min(least, v.Operator[k].TotalLevel);
      if (least == 127) least = 0;
      for (unsigned k = 0; k < ops; ++k)
        if (Carrier(v, k)) v.Operator[k].TotalLevel = std::uint8_t(v.Operator[k].TotalLevel - least);
      s.Level = least;
    }
    // A note keeps the voice it started with.
    if (s.Strike != 0) {
      const auto found = std::find(Voices.begin(), Voices.end(), entry);
      s.Voice = std::uint16_t(found - Voices.begin());
      if (found == Voices.end()) {
        if (Voices.size() >= kNoLogVoice)
          s.Voice = kNoLogVoice;
        else
          Voices.push_back(entry);
      }
    }
  }
  Steps.push_back(s);
}

}  // namespace orvelant
