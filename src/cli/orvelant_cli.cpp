// orvelant-cli: converts S98 files to MIDI with the window's options.
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/Batch.hpp"
#include "run/Orvelant.hpp"
#include "base/Files.hpp"
#include "run/VgmRoute.hpp"
#include "voices/Voice.hpp"

namespace {

constexpr const char* kUsage =
    "usage: orvelant-cli [options] FILE.s98|FILE.vgm|FILE.vgz|FOLDER...\n"
    "Converts each S98 sound log into a Standard MIDI File beside it (or in -o DIR).\n"
    "VGM and VGZ logs convert as pellion-cli --all-chips --tags --loop and then as S98.\n"
    "Folders are searched for *.s98, *.vgm and *.vgz files.\n"
    "  --no-pitch-bend       send no pitch bend\n"
    "  --no-pitch-bend-vib   do not smooth pitch swings across a semitone\n"
    "  --no-panpot           send no pan\n"
    "  --velocity            channel level as note velocity instead of expression\n"
    "  --program-change      choose programs from the FM voices\n"
    "  --bar N               Bar / DeltaTime, 32 to 1024 (default 192)\n"
    "  --bar auto            choose Bar / DeltaTime from the song's note onsets\n"
    "  --quantize            every event on the nearest row of the grid found in the\n"
    "                        notes (at the found tempo with --bar auto)\n"
    "  --voice-bank          voice-bank mode, as with debug.txt beside the program\n"
    "  --voices FORMATS      also write the FM voices of each MIDI file as banks:\n"
    "                        wopn (song.wopn), opm (song.opm), dmp (song_voices/NNN.dmp),\n"
    "                        wopl (song.wopl, OPL voices only), sf2 (song.sf2, a SoundFont\n"
    "                        of every voice sampled from chip emulators), comma-separated;\n"
    "                        switches --program-change on\n"
    "  --opl                 convert YM3526, YM3812 and YMF262 logs (silent without it)\n"
    "  --meta                names from the S98 tag as meta events: track name (title),\n"
    "                        copyright (artist, year), text (game, system)\n"
    "  --tracks              format 1: a conductor track, then one track per MIDI channel,\n"
    "                        named after its chip channel; other combinations of devices\n"
    "                        share one file, one MIDI port per device\n"
    "  --loop-markers        markers loopStart at the S98 loop point and loopEnd at the end\n"
    "  --loop-cc111          controller 111 at the S98 loop point (not with --loop-markers)\n"
    "  --preview             also write a piano roll of each MIDI file as NAME.png\n"
    "  --drums               percussion on MIDI channel 10 as General MIDI drums: SN76489\n"
    "                        and SSG/PSG noise, YM2612 DAC samples, YM2608 ADPCM starts\n"
    "  -o DIR                write the outputs into DIR\n"
    "  -j N                  convert N files at a time (default: the number of cores)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

}  // namespace

int main(int argc, char** argv) {
  cli::Batch batch("orvelant-cli", kUsage, {".s98", ".vgm", ".vgz"});
  orvelant::Options o;
  batch.Parse(argc, argv, [&](const std::string& a, const auto& value) {
    if (a == "--no-pitch-bend") o.PitchBend = false;
    else if (a == "--no-pitch-bend-vib") o.PitchBendVib = false;
    else if (a == "--no-panpot") o.Panpot = false;
    else if (a == "--velocity") o.Velocity = true;
    else if (a == "--program-change") o.ProgramChange = true;
    else if (a == "--voice-bank") o.VoiceBank = true;
    else if (a == "--meta") o.TagMeta = true;
    else if (a == "--tracks") o.Tracks = true;
    else if (a == "--quantize") o.Quantize = true;
    else if (a == "--loop-markers") o.LoopMarkers = true;
    else if (a == "--loop-cc111") o.LoopCc111 = true;
    else if (a == "--opl") o.Opl = true;
    else if (a == "--preview") o.Preview = true;
    else if (a == "--drums") o.Drums = true;
    else if (a == "--voices") {
      if (!orvelant::ParseVoiceFormats(value(), o.VoiceFormats))
        batch.UsageError(std::string("--voices takes a comma-separated list of: ") + orvelant::VoiceFormatNames());
    } else if (a == "--bar") {
      const std::string v = value();
      o.BarAuto = v == "auto";
      if (o.BarAuto) return true;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 32 || n > 1024) batch.UsageError("--bar takes a number from 32 to 1024, or auto");
      o.BarDeltaTime = std::uint32_t(n);
    } else return false;
    return true;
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
