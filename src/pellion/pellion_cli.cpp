// pellion-cli: converts VGM/VGZ sound logs into version-3 S98 files.
#include <string>

#include "cli/Batch.hpp"
#include "pellion/Pellion.hpp"

namespace {

constexpr const char* kUsage =
    "usage: pellion-cli [options] FILE.vgm|FILE.vgz|FOLDER...\n"
    "Converts each VGM sound log into an S98 file beside it (or in -o DIR).\n"
    "SN76489, YM2413, YM2612 and YM2151 writes are kept; other chips, PCM, loop and tag are dropped.\n"
    "Folders are searched for *.vgm and *.vgz files.\n"
    "  -o DIR       write the outputs into DIR\n"
    "  -j N         convert N files at a time (default: the number of cores)\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n";

}  // namespace

int main(int argc, char** argv) {
  cli::Batch batch("pellion-cli", kUsage, {".vgm", ".vgz"});
  batch.Parse(argc, argv, [](const std::string&, const auto&) { return false; });
  return batch.Run([&](const std::string& file) -> cli::Result {
    // Each file gets its own TPellion, so no Written path or other state of one conversion reaches
    // the next, also when several run at a time.
    TPellion run;
    run.OutputDir = batch.OutputDir;
    // An empty message counts as success and prints "ok"; any other text is printed as it stands
    // and marks the file Refused.
    const std::string message = run.Convert(file);
    std::string line = message.empty() ? "ok" : message;
    // Added whatever the message, so a refused file with Written set shows it too.
    if (!run.Written.empty()) line += " " + run.Written;
    return {message.empty() ? cli::Result::Converted : cli::Result::Refused, line};
  });
}
