// orvelant-cli: converts S98 files to MIDI with the window's options.
#include <cstdio>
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
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when every file converted (or was skipped as the twin of one that did),\n"
    "1 when any file was refused or failed, 2 for a usage error (nothing converted).\n";

}  // namespace

int main(int argc, char** argv) {
  // The option list between head and tail comes from the same table that TakeOption reads below,
  // so help text and accepted options stay in step. The string is a named local declared before
  // batch, which keeps the pointer from c_str() valid for as long as batch exists.
  const std::string usage = kUsageHead + base::OptionUsage(orvelant::OptionTable()) + kUsageTail;
  cli::Batch batch("orvelant-cli", usage.c_str(), {".s98", ".vgm", ".vgz"});
  orvelant::Options o;
  batch.Parse(argc, argv, [&](const std::string& a, const auto& value) {
    return batch.TakeOption(orvelant::OptionTable(), o, a, value);
  });

  // Checked only after Parse has gone through the whole command line, as the two options may come
  // in either order.
  if (o.LoopMarkers && o.LoopCc111)
    batch.UsageError(
        "--loop-markers and --loop-cc111 mark the loop twice: a player that reads both sees two loop starts "
        "and drops the loop; choose one");
  // The voice bank is on when either the option or the switch beside the program asks for it; with
  // the option given, the folder is not looked at.
  o.VoiceBank = o.VoiceBank || orvelant::VoiceBankSwitchIn(base::ExecutableDir());
  return batch.Run([&](const cli::Job& job) {
    // Each job works on its own copy: setting OutputDir and moving the options into the run leave
    // the shared o untouched for the other jobs.
    orvelant::Options options = o;
    options.OutputDir = job.OutputDir;
    orvelant::TOrvelant run(std::move(options));
    const bool vgm = orvelant::IsVgmFileName(job.Input);
    base::Prepared p = vgm ? orvelant::PrepareVgmFile(run, job.Input) : run.Prepare(job.Input);
    // A VGM result goes back as it is; the explanation and the truncation check below are for S98
    // input.
    if (vgm) return p;
    if (p.Result.Result == base::Outcome::Refused) {
      // The window's text, then what it means in English.
      if (const std::string english = s98::Explain(p.Result.Text, run.S98); !english.empty())
        p.Result.Text += " (" + english + ")";
    } else if (p.Result.Result == base::Outcome::Converted && run.S98.Commands == 0 && run.S98.AtFileEnd) {
      // Nothing was read before the end of the file, so the converted result is replaced whole by
      // a refusal. A FileSize of 128 gives "0x80"; the buffer holds 13 hex digits beside the "0x"
      // and the closing null.
      char at[16];
      std::snprintf(at, sizeof at, "0x%zX", run.S98.FileSize);
      p = base::Prepared{
          {base::Outcome::Refused,
           std::string("truncated at offset ") + at + ": the file ends before its first command; not converted",
           {},
           {}}};
    }
    return p;
  });
}
