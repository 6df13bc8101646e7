// orvelant-cli: converts S98 files to MIDI with the window's options.
#include <string>
#include <utility>

#include "cli/Batch.hpp"
#include "run/OptionTable.hpp"
#include "run/Orvelant.hpp"
#include "base/Files.hpp"
#include "run/VgmRoute.hpp"

namespace {

constexpr const char* kUsageHead =
    "usage: orvelant-cli [options] FILE.s98|FILE.vgm|FILE.vgz|FOLDER...\n"
    "Converts each S98 sound log into a Standard MIDI File beside it (or in -o DIR).\n"
    "VGM and VGZ logs convert as pellion-cli --all-chips --tags --loop and then as S98.\n"
    "Folders are searched for *.s98, *.vgm and *.vgz files.\n";
constexpr const char* kUsageTail =
    "  -j N                  convert N files at a time (default: the number of cores)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = kUsageHead + base::OptionUsage(orvelant::OptionTable()) + kUsageTail;
  cli::Batch batch("orvelant-cli", usage.c_str(), {".s98", ".vgm", ".vgz"});
  orvelant::Options o;
  batch.Parse(argc, argv, [&](const std::string& a, const auto& value) {
    return batch.TakeOption(orvelant::OptionTable(), o, a, value);
  });

  if (o.LoopMarkers && o.LoopCc111)
    batch.UsageError(
        "--loop-markers and --loop-cc111 mark the loop twice: a player that reads both sees two loop starts "
        "and drops the loop; choose one");
  o.VoiceBank = o.VoiceBank || orvelant::VoiceBankSwitchIn(base::ExecutableDir());
  return batch.Run([&](const cli::Job& job) {
    orvelant::Options options = o;
    options.OutputDir = job.OutputDir;
    orvelant::TOrvelant run(std::move(options));
    return orvelant::IsVgmFileName(job.Input) ? orvelant::PrepareVgmFile(run, job.Input) : run.Prepare(job.Input);
  });
}
