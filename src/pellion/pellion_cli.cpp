// pellion-cli: converts VGM/VGZ sound logs into version-3 S98 files.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "pellion/Pellion.hpp"

namespace {

constexpr const char* kUsage =
    "usage: pellion-cli [options] FILE.vgm|FILE.vgz...\n"
    "Converts each VGM sound log into an S98 file beside it (or in -o DIR).\n"
    "SN76489, YM2413, YM2612 and YM2151 writes are kept; other chips, PCM, loop and tag are dropped.\n"
    "  -o DIR       write the outputs into DIR\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n";

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "pellion-cli: %s\nTry 'pellion-cli --help'.\n", what.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outputDir;
  std::vector<std::string> files;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") files.push_back(a);
    else if (a == "--") endOfOptions = true;
    else if (a == "-h" || a == "--help") { std::fputs(kUsage, stdout); return 0; }
    else if (a == "--version") { std::printf("pellion-cli %s\n", ORV_VERSION); return 0; }
    else if (a == "-o") {
      if (i + 1 >= argc) UsageError("option -o needs a value");
      outputDir = argv[++i];
    } else UsageError("unknown option " + a);
  }
  if (files.empty()) UsageError("no input file");

  int status = 0;
  for (const std::string& file : files) {
    TPellion run;
    run.OutputDir = outputDir;
    try {
      const std::string message = run.Convert(file);
      std::string line = file + ": " + (message.empty() ? "ok" : message);
      if (!run.Written.empty()) line += " " + run.Written;
      std::printf("%s\n", line.c_str());
      if (!message.empty()) status = 1;
    } catch (const std::exception& e) {
      std::printf("%s: error: %s\n", file.c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
