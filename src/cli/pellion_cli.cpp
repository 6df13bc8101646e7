// pellion-cli: converts VGM/VGZ sound logs into version-3 S98 files.
#include <string>
#include <utility>

#include "cli/Batch.hpp"
#include "vgm/OptionTable.hpp"
#include "vgm/Pellion.hpp"

namespace {

constexpr const char* kUsageHead =
    "usage: pellion-cli [options] FILE.vgm|FILE.vgz|FOLDER...\n"
    "Converts each VGM sound log into an S98 file beside it (or in -o DIR).\n"
    "SN76489, YM2413, YM2612 and YM2151 writes are kept; other chips, PCM, loop and tag are dropped.\n"
    "A file with writes only to the chips of --all-chips converts as with --all-chips and says so;\n"
    "one with no chip write is refused.\n"
    "Folders are searched for *.vgm and *.vgz files.\n";
constexpr const char* kUsageTail =
    "  -j N         convert N files at a time (default: the number of cores)\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when every file converted (or was skipped as the twin of one that did),\n"
    "1 when any file was refused or failed, 2 for a usage error (nothing converted).\n";

}  // namespace

int main(int argc, char** argv) {
  // Head, option table and tail form one text; the table is also what TakeOption parses with, so a
  // new table entry shows up in both. The string must outlive batch, which was given only its
  // pointer.
  const std::string usage = kUsageHead + base::OptionUsage(pellion::OptionTable()) + kUsageTail;
  cli::Batch batch("pellion-cli", usage.c_str(), {".vgm", ".vgz"});
  pellion::Options o;
  // Fills o through the reference capture; the jobs start only after this call has returned, so
  // they all see the finished options.
  batch.Parse(argc, argv, [&](const std::string& a, const auto& value) {
    return batch.TakeOption(pellion::OptionTable(), o, a, value);
  });
  // Each job copies o before it sets its own OutputDir, so one job's folder never reaches another.
  // The prepared result is handed back to the batch unchanged, refusals and failures included.
  return batch.Run([&](const cli::Job& job) {
    pellion::Options options = o;
    options.OutputDir = job.OutputDir;
    pellion::TPellion run(std::move(options));
    return run.Prepare(job.Input);
  });
}
