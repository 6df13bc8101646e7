#include "voices/VoiceFiles.hpp"

#include <algorithm>
#include <cstdio>

#include "voices/Dmp.hpp"
#include "voices/Opm.hpp"
#include "voices/Sf2Voices.hpp"
#include "voices/Wopl.hpp"
#include "voices/Wopn.hpp"
#include "base/Files.hpp"

namespace orvelant {

namespace {

// The MIDI file name without its ".mid".
std::string Stem(const std::string& midName) {
  const std::string name = base::ExtractFileName(midName);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

TVoiceSet VoiceSetOf(const std::vector<TVoice>& voices, bool voiceBank, const std::string& midName) {
  TVoiceSet set;
  set.SongName = Stem(midName);
  // A name goes on one line of the .opm text.
  for (char& c : set.SongName)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  // Voice-bank mode selects bank 124/1 before every program change.
  if (voiceBank) {
    set.BankMsb = 124;
    set.BankLsb = 1;
  }
  set.Voices = voices;
  return set;
}

void AppendVoiceFiles(const TVoiceSet& set, unsigned formats, const std::string& midName,
                      std::vector<base::OutputFile>& outputs) {
  const std::string base = base::ChangeFileExt(midName, "");
  if (set.Voices.empty()) {
    // Waveforms of the NES APU and Game Boy have a sound only in the SoundFont.
    const bool cycles = std::ranges::any_of(set.Cycles, [](const auto& c) { return !c.empty(); });
    if (cycles && (formats & kVoicesSf2)) outputs.push_back({base + ".sf2", Sf2Bank(set)});
    return;
  }
  if (IsOpl(set.Voices.front().Chip)) {
    // OPL voices go only to the OPL bank format and the SoundFont.
    if (formats & kVoicesWopl) outputs.push_back({base + ".wopl", WoplBank(set)});
    if (formats & kVoicesSf2) outputs.push_back({base + ".sf2", Sf2Bank(set)});
    return;
  }
  if (formats & kVoicesWopn) outputs.push_back({base + ".wopn", WopnBank(set)});
  if (formats & kVoicesOpm) {
    const std::string text = OpmText(set);
    outputs.push_back({base + ".opm", std::vector<std::uint8_t>(text.begin(), text.end())});
  }
  if (formats & kVoicesDmp) {
    for (std::size_t n = 0; n < set.Voices.size(); ++n) {
      char file[32];
      std::snprintf(file, sizeof file, "/%03zu.dmp", n);
      outputs.push_back({base + "_voices" + file, DmpPreset(set.Voices[n]), true, true});  // a folder of its own
    }
  }
  if (formats & kVoicesSf2) outputs.push_back({base + ".sf2", Sf2Bank(set)});
}

}  // namespace orvelant
