// orvelant-cli: converts S98 files to MIDI with the window's options.
#include <cstdlib>
#include <string>

#include "cli/Batch.hpp"
#include "orvelant/Orvelant.hpp"
#include "orvelant/voices/Voice.hpp"

namespace {

// The default of 192 and the limits 32 and 1024 are repeated in Options and in the --bar check, so
// change them together. The option handler in main does not take -o, -j, -h or --version; it
// returns false for them.
constexpr const char* kUsage =
    "usage: orvelant-cli [options] FILE.s98|FOLDER...\n"
    "Converts each S98 sound log into a Standard MIDI File beside it (or in -o DIR).\n"
    "Folders are searched for *.s98 files.\n"
    "  --no-pitch-bend       send no pitch bend\n"
    "  --no-pitch-bend-vib   do not smooth pitch swings across a semitone\n"
    "  --no-panpot           send no pan\n"
    "  --velocity            channel level as note velocity instead of expression\n"
    "  --program-change      choose programs from the FM voices\n"
    "  --bar N               Bar / DeltaTime, 32 to 1024 (default 192)\n"
    "  --bar auto            choose Bar / DeltaTime from the song's note onsets\n"
    "  --voice-bank          voice-bank mode, as with debug.txt beside the program\n"
    "  --voices FORMATS      also write the FM voices of each MIDI file as banks:\n"
    "                        wopn (song.wopn), opm (song.opm), dmp (song_voices/NNN.dmp),\n"
    "                        comma-separated; switches --program-change on\n"
    "  --meta                names from the S98 tag as meta events: track name (title),\n"
    "                        copyright (artist, year), text (game, system)\n"
    "  --preview             also write a piano roll of each MIDI file as NAME.png\n"
    "  -o DIR                write the outputs into DIR\n"
    "  -j N                  convert N files at a time (default: the number of cores)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

// The defaults are what a run without options uses: pitch bend, its smoothing and pan start on and
// can only be switched off, while the other switches start off.
struct Options {
  bool Panpot = true, ProgramChange = false, PitchBend = true, PitchBendVib = true, Velocity = false, VoiceBank = false, TagMeta = false;
  bool BarAuto = false, Preview = false;
  std::uint32_t BarDeltaTime = 192;
  unsigned VoiceFormats = 0;
};

}  // namespace

// Parsing fills one Options, then Run calls the second lambda with a job for each conversion; the
// exit code is what Run returns.
int main(int argc, char** argv) {
  cli::Batch batch("orvelant-cli", kUsage, {".s98"});
  Options o;
  // Returning true means the option was recognised, false that it was not. Only --voices and --bar
  // call value() to fetch an argument, so a new option that takes one must call it too.
  batch.Parse(argc, argv, [&](const std::string& a, const auto& value) {
    if (a == "--no-pitch-bend") o.PitchBend = false;
    else if (a == "--no-pitch-bend-vib") o.PitchBendVib = false;
    else if (a == "--no-panpot") o.Panpot = false;
    else if (a == "--velocity") o.Velocity = true;
    else if (a == "--program-change") o.ProgramChange = true;
    else if (a == "--voice-bank") o.VoiceBank = true;
    else if (a == "--meta") o.TagMeta = true;
    else if (a == "--preview") o.Preview = true;
    else if (a == "--voices") {
      if (!ParseVoiceFormats(value(), o.VoiceFormats))
        batch.UsageError(std::string("--voices takes a comma-separated list of: ") + VoiceFormatNames());
    } else if (a == "--bar") {
      const std::string v = value();
      // Assigned on every --bar, so the last one wins: a number after auto turns the automatic
      // choice off again. The early return for auto leaves BarDeltaTime as it was.
      o.BarAuto = v == "auto";
      if (o.BarAuto) return true;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // strtol leaves end at the first character it could not use, so "96x" is refused at the x
      // even though n is 96. Text without digits gives 0, and numbers too large for a long
      // saturate, so both also fail the range test.
      if (v.empty() || *end != '\0' || n < 32 || n > 1024) batch.UsageError("--bar takes a number from 32 to 1024, or auto");
      o.BarDeltaTime = std::uint32_t(n);
    } else return false;
    return true;
  });

  return batch.Run([&](const cli::Job& job) {
    // Each job gets its own converter, so nothing set on it carries over to another file, also
    // when several are converted at a time. The shared options are only read here.
    TOrvelant run;
    run.Panpot = o.Panpot;
    run.ProgramChange = o.ProgramChange;
    run.PitchBend = o.PitchBend;
    run.PitchBendVib = o.PitchBendVib;
    run.Velocity = o.Velocity;
    run.VoiceBank = o.VoiceBank;
    run.BarDeltaTime = o.BarDeltaTime;
    run.TagMeta = o.TagMeta;
    run.VoiceFormats = o.VoiceFormats;
    run.BarAuto = o.BarAuto;
    run.Preview = o.Preview;
    // The output folder comes from the job, not from Options, since the -o option is not handled
    // in this program's own lambda.
    run.OutputDir = job.OutputDir;
    return run.Convert(job.Input);
  });
}
