#include "vgm/OptionTable.hpp"

namespace pellion {

namespace {

using O = Options;

// flag, argument, usage, member and the value it sets, parser, fuzz bit and reader, window
const OptionRow kRows[] = {
    {"--all-chips", nullptr,
     "  --all-chips  also keep YM2203, YM2608, YM3812, YM3526, YMF262 and AY8910/YM2149 writes,\n"
     "               and second chips of a dual pair, each as a device of its own\n",
     &O::AllChips, true, nullptr, 19, nullptr, false},
    {"--tags", nullptr, "  --tags       carry the GD3 names over as an S98 tag (title, game, system, artist, ...)\n",
     &O::Tags, true, nullptr, 20, nullptr, false},
    {"--loop", nullptr, "  --loop       carry the VGM loop point over as the S98 loop point\n", &O::Loop, true, nullptr,
     21, nullptr, false},
    {"--fine-sync", nullptr, "  --fine-sync  time the S98 in VGM samples (1/44100 s) instead of 10 ms syncs\n",
     &O::FineSync, true, nullptr, 23, nullptr, false},
    {"--drums", nullptr,
     "  --drums      carry the YM2612 DAC samples over as register 0x2A writes, for\n"
     "               orvelant-cli --drums (each PCM byte, the first bytes of a stream)\n",
     &O::Drums, true, nullptr, 26, nullptr, false},
    // Taken by the CLI's batch, which gives each job its folder; the fuzz target writes nothing.
    {"-o", "DIR", "  -o DIR       write the outputs into DIR\n", nullptr, false, nullptr, -1, nullptr, false},
};

// Every field of Options has a row above: this binding names exactly as many fields as
// Options has, so a new field does not compile until its row is added.
[[maybe_unused]] void EveryFieldHasARow(Options& o) {
  [[maybe_unused]] auto& [outputDir, allChips, tags, loop, fineSync, drums] = o;
}
static_assert(std::size(kRows) == 6, "a row for every field of Options");

}  // namespace

std::span<const OptionRow> OptionTable() { return kRows; }

}  // namespace pellion
