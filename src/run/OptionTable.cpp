#include "run/OptionTable.hpp"

#include <cstdlib>
#include <string>

#include "voices/Voice.hpp"

namespace orvelant {

namespace {

std::string ParseBar(Options& o, const std::string& v) {
  o.BarAuto = v == "auto";
  if (o.BarAuto) return "";
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || n < 32 || n > 1024) return "--bar takes a number from 32 to 1024, or auto";
  o.BarDeltaTime = std::uint32_t(n);
  return "";
}

std::string ParseVoices(Options& o, const std::string& v) {
  if (ParseVoiceFormats(v, o.VoiceFormats)) return "";
  return std::string("--voices takes a comma-separated list of: ") + VoiceFormatNames();
}

// Bit 10 asks for --bar auto, bits 17-18 pick a bar: the default, both ends of the range
// and an odd one.
void FuzzBar(Options& o, std::uint32_t bits) {
  static constexpr std::uint32_t kBars[4] = {192, 32, 1024, 97};
  o.BarAuto = (bits >> 10 & 1) != 0;
  o.BarDeltaTime = kBars[bits >> 17 & 3];
}

// Bits 13-16: the banks, all but the SoundFont, whose emulators are too slow to fuzz.
void FuzzVoices(Options& o, std::uint32_t bits) {
  const auto on = [&](int bit) { return (bits >> bit & 1) != 0; };
  const auto format = [&](int bit, unsigned f) { return on(bit) ? f : 0u; };
  o.VoiceFormats = format(13, kVoicesWopn) | format(14, kVoicesOpm) | format(15, kVoicesDmp) | format(16, kVoicesWopl);
}

// The CLI refuses both loop conventions at once; its row comes after --loop-markers.
void FuzzLoopCc111(Options& o, std::uint32_t bits) { o.LoopCc111 = (bits >> 22 & 1) != 0 && !o.LoopMarkers; }

void FuzzOutputDir(Options& o, std::uint32_t bits) {
  if ((bits >> 12 & 1) != 0) o.OutputDir = "out";
}

using O = Options;

// flag, argument, usage, member and the value it sets, parser, fuzz bit and reader, window
const OptionRow kRows[] = {
    {"--no-pitch-bend", nullptr, "  --no-pitch-bend       send no pitch bend\n", &O::PitchBend, false, nullptr, 0,
     nullptr, true},
    {"--no-pitch-bend-vib", nullptr, "  --no-pitch-bend-vib   do not smooth pitch swings across a semitone\n",
     &O::PitchBendVib, false, nullptr, 1, nullptr, true},
    {"--no-panpot", nullptr, "  --no-panpot           send no pan\n", &O::Panpot, false, nullptr, 2, nullptr, true},
    {"--velocity", nullptr, "  --velocity            channel level as note velocity instead of expression\n",
     &O::Velocity, true, nullptr, 3, nullptr, true},
    {"--program-change", nullptr, "  --program-change      choose programs from the FM voices\n", &O::ProgramChange,
     true, nullptr, 4, nullptr, true},
    {"--bar", "N",
     "  --bar N               Bar / DeltaTime, 32 to 1024 (default 192)\n"
     "  --bar auto            choose Bar / DeltaTime from the song's note onsets\n",
     nullptr, false, &ParseBar, 10, &FuzzBar, true},
    {"--quantize", nullptr,
     "  --quantize            every event on the nearest row of the grid found in the\n"
     "                        notes (at the found tempo with --bar auto)\n",
     &O::Quantize, true, nullptr, 24, nullptr, false},
    {"--voice-bank", nullptr, "  --voice-bank          voice-bank mode, as with debug.txt beside the program\n",
     &O::VoiceBank, true, nullptr, 5, nullptr, false},
    {"--voices", "FORMATS",
     "  --voices FORMATS      also write the FM voices of each MIDI file as banks:\n"
     "                        wopn (song.wopn), opm (song.opm), dmp (song_voices/NNN.dmp),\n"
     "                        wopl (song.wopl, OPL voices only), sf2 (song.sf2, a SoundFont\n"
     "                        of every voice sampled from chip emulators), comma-separated;\n"
     "                        switches --program-change on\n",
     nullptr, false, &ParseVoices, 13, &FuzzVoices, false},
    {"--opl", nullptr, "  --opl                 convert YM3526, YM3812 and YMF262 logs (silent without it)\n", &O::Opl,
     true, nullptr, 7, nullptr, false},
    {"--meta", nullptr,
     "  --meta                names from the S98 tag as meta events: track name (title),\n"
     "                        copyright (artist, year), text (game, system)\n",
     &O::TagMeta, true, nullptr, 6, nullptr, false},
    {"--tracks", nullptr,
     "  --tracks              format 1: a conductor track, then one track per MIDI channel,\n"
     "                        named after its chip channel; other combinations of devices\n"
     "                        share one file, one MIDI port per device\n",
     &O::Tracks, true, nullptr, 8, nullptr, false},
    {"--loop-markers", nullptr,
     "  --loop-markers        markers loopStart at the S98 loop point and loopEnd at the end\n", &O::LoopMarkers, true,
     nullptr, 9, nullptr, false},
    {"--loop-cc111", nullptr,
     "  --loop-cc111          controller 111 at the S98 loop point (not with --loop-markers)\n", &O::LoopCc111, true,
     nullptr, 22, &FuzzLoopCc111, false},
    {"--preview", nullptr, "  --preview             also write a piano roll of each MIDI file as NAME.png\n",
     &O::Preview, true, nullptr, 11, nullptr, false},
    {"--drums", nullptr,
     "  --drums               percussion on MIDI channel 10 as General MIDI drums: SN76489\n"
     "                        and SSG/PSG noise, YM2612 DAC samples, YM2608 ADPCM starts\n",
     &O::Drums, true, nullptr, 25, nullptr, false},
    {"--furnace", nullptr,
     "  --furnace             also write a Furnace module of each MIDI file's chips as\n"
     "                        NAME.fur (docs/furnace.md)\n",
     &O::Furnace, true, nullptr, 26, nullptr, false},
    // Taken by the CLI's batch, which gives each job its folder.
    {"-o", "DIR", "  -o DIR                write the outputs into DIR\n", nullptr, false, nullptr, 12, &FuzzOutputDir,
     false},
};

// Every field of Options has a row above: this binding names exactly as many fields as
// Options has, so a new field does not compile until its row is added and counted here.
[[maybe_unused]] void EveryFieldHasARow(Options& o) {
  [[maybe_unused]] auto& [panpot, programChange, pitchBend, pitchBendVib, velocity, voiceBank, barDeltaTime, barAuto,
                          quantize, tagMeta, voiceFormats, tracks, loopMarkers, loopCc111, drums, opl, preview, furnace,
                          outputDir] = o;
}
// Fields per row: --bar sets two (BarDeltaTime, BarAuto); every other row one.
static_assert(std::size(kRows) + 1 == 19, "a row for every field of Options");

}  // namespace

std::span<const OptionRow> OptionTable() { return kRows; }

}  // namespace orvelant
