// pellion-cli: converts VGM/VGZ sound logs into version-3 S98 files.
#include <string>
#include <utility>

#include "cli/Batch.hpp"
#include "vgm/Pellion.hpp"

namespace {

constexpr const char* kUsage =
    "usage: pellion-cli [options] FILE.vgm|FILE.vgz|FOLDER...\n"
    "Converts each VGM sound log into an S98 file beside it (or in -o DIR).\n"
    "SN76489, YM2413, YM2612 and YM2151 writes are kept; other chips, PCM, loop and tag are dropped.\n"
    "A file with writes only to the chips of --all-chips converts as with --all-chips and says so;\n"
    "one with no chip write is refused.\n"
    "Folders are searched for *.vgm and *.vgz files.\n"
    "  --all-chips  also keep YM2203, YM2608, YM3812, YM3526, YMF262 and AY8910/YM2149 writes,\n"
    "               and second chips of a dual pair, each as a device of its own\n"
    "  --tags       carry the GD3 names over as an S98 tag (title, game, system, artist, ...)\n"
    "  --loop       carry the VGM loop point over as the S98 loop point\n"
    "  --fine-sync  time the S98 in VGM samples (1/44100 s) instead of 10 ms syncs\n"
    "  --drums      carry the YM2612 DAC samples over as register 0x2A writes, for\n"
    "               orvelant-cli --drums (each PCM byte, the first bytes of a stream)\n"
    "  -o DIR       write the outputs into DIR\n"
    "  -j N         convert N files at a time (default: the number of cores)\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n";

}  // namespace

int main(int argc, char** argv) {
  cli::Batch batch("pellion-cli", kUsage, {".vgm", ".vgz"});
  pellion::Options o;
  batch.Parse(argc, argv, [&](const std::string& a, const auto&) {
    if (a == "--all-chips") o.AllChips = true;
    else if (a == "--tags") o.Tags = true;
    else if (a == "--loop") o.Loop = true;
    else if (a == "--fine-sync") o.FineSync = true;
    else if (a == "--drums") o.Drums = true;
    else return false;
    return true;
  });
  return batch.Run([&](const cli::Job& job) {
    pellion::Options options = o;
    options.OutputDir = job.OutputDir;
    pellion::TPellion run(std::move(options));
    return run.Prepare(job.Input);
  });
}
