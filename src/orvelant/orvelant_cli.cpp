// orvelant-cli: converts S98 files to MIDI with the window's options.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "orvelant/Orvelant.hpp"

namespace {

constexpr const char* kUsage =
    "usage: orvelant-cli [options] FILE.s98...\n"
    "Converts each S98 sound log into a Standard MIDI File beside it (or in -o DIR).\n"
    "  --no-pitch-bend       send no pitch bend\n"
    "  --no-pitch-bend-vib   do not smooth pitch swings across a semitone\n"
    "  --no-panpot           send no pan\n"
    "  --velocity            channel level as note velocity instead of expression\n"
    "  --program-change      choose programs from the FM voices\n"
    "  --bar N               Bar / DeltaTime, 32 to 1024 (default 192)\n"
    "  --voice-bank          voice-bank mode, as with debug.txt beside the program\n"
    "  -o DIR                write the outputs into DIR\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "orvelant-cli: %s\nTry 'orvelant-cli --help'.\n", what.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  TOrvelant options;
  std::vector<std::string> files;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError("option " + a + " needs a value");
      return argv[++i];
    };
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") files.push_back(a);
    else if (a == "--") endOfOptions = true;
    else if (a == "-h" || a == "--help") { std::fputs(kUsage, stdout); return 0; }
    else if (a == "--version") { std::printf("orvelant-cli %s\n", ORV_VERSION); return 0; }
    else if (a == "--no-pitch-bend") options.PitchBend = false;
    else if (a == "--no-pitch-bend-vib") options.PitchBendVib = false;
    else if (a == "--no-panpot") options.Panpot = false;
    else if (a == "--velocity") options.Velocity = true;
    else if (a == "--program-change") options.ProgramChange = true;
    else if (a == "--voice-bank") options.VoiceBank = true;
    else if (a == "-o") options.OutputDir = value();
    else if (a == "--bar") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 32 || n > 1024) UsageError("--bar takes a number from 32 to 1024");
      options.BarDeltaTime = std::uint32_t(n);
    } else UsageError("unknown option " + a);
  }
  if (files.empty()) UsageError("no input file");

  int status = 0;
  for (const std::string& file : files) {
    TOrvelant run;
    run.Panpot = options.Panpot;
    run.ProgramChange = options.ProgramChange;
    run.PitchBend = options.PitchBend;
    run.PitchBendVib = options.PitchBendVib;
    run.Velocity = options.Velocity;
    run.VoiceBank = options.VoiceBank;
    run.BarDeltaTime = options.BarDeltaTime;
    run.OutputDir = options.OutputDir;
    try {
      if (run.Convert(file)) {
        std::string line = file + ": " + run.Message;
        for (const auto& w : run.Written) line += " " + w;
        std::printf("%s\n", line.c_str());
      } else {
        std::printf("%s: %s\n", file.c_str(), run.Message.c_str());
        status = 1;
      }
    } catch (const std::exception& e) {
      std::printf("%s: error: %s\n", file.c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
