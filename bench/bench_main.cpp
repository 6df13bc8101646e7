// Throughput of S98 validation (the floor), S98-to-MIDI and VGM-to-S98 conversion on
// generated logs of 64 KB to 64 MB, all in memory; S98 to MIDI with --bar auto at 16 MB;
// --voices sf2 on three corpus tunes; the inputs whose cost once grew faster than their
// size, at two sizes each.
//   orv_bench [benchmark flags]          Google Benchmark run
//   orv_bench --peak s98|vgm SIZE        one conversion; prints peak resident memory in KB
//   orv_bench --write s98|vgm SIZE FILE  writes a generated log, for whole-process timings
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>

#include "LogGen.hpp"
#include "run/Orvelant.hpp"
#include "run/VgmRoute.hpp"
#include "voices/Voice.hpp"
#include "vgm/Pellion.hpp"
#include "base/Files.hpp"

namespace {

const bench::Bytes& S98Of(std::size_t size) {
  static std::map<std::size_t, bench::Bytes> cache;
  auto& b = cache[size];
  if (b.empty()) b = bench::MakeS98(size);
  return b;
}

const bench::Bytes& VgmOf(std::size_t size) {
  static std::map<std::size_t, bench::Bytes> cache;
  auto& b = cache[size];
  if (b.empty()) b = bench::MakeVgm(size);
  return b;
}

// The options of a benchmark row, one switch each.
orvelant::Options With(bool orvelant::Options::*option) {
  orvelant::Options o;
  if (option == &orvelant::Options::Quantize) o.BarAuto = true;  // on the grid --bar auto found
  if (option != nullptr) o.*option = true;
  return o;
}

std::size_t ToMidi(const bench::Bytes& file, const orvelant::Options& options = {}) {
  orvelant::TOrvelant run(options);
  std::vector<orvelant::TOutputFile> outputs;
  run.ConvertImage(file, "bench.s98", outputs);
  std::size_t n = 0;
  for (const auto& o : outputs) n += o.Data.size();
  return n;
}

std::size_t ToS98(bench::Bytes file) {
  pellion::TPellion run;
  s98::Bytes out;
  run.ConvertImage(std::move(file), "bench.vgm", out);
  return out.size();
}

// The converter works on its own copy of the image (it blanks the GD3 tag in it), held
// the way a loaded file is.
bench::Bytes Loaded(const bench::Bytes& file) {
  bench::Bytes image;
  base::ReserveLarge(image, file.size());
  image.assign(file.begin(), file.end());
  return image;
}

void BM_Validate(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) {
    std::string message;
    s98::DeviceMarks marks;
    benchmark::DoNotOptimize(s98::Validate(file, message, marks));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_S98ToMidi(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --tracks: the same conversion written as a format-1 file.
void BM_S98ToMidiTracks(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::Tracks)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --drums: every noise channel, DAC and ADPCM unit watched for hits.
void BM_S98ToMidiDrums(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::Drums)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --bar auto --quantize: every event moved onto the grid the probe found (against the
// --bar auto row).
void BM_S98ToMidiQuantize(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::Quantize)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// The same with --bar auto: the onset probe over the song's first minutes comes first.
void BM_S98ToMidiBarAuto(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::BarAuto)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --furnace: the channel logs and the module beside the MIDI file (against BM_S98ToMidi).
void BM_S98ToMidiFurnace(benchmark::State& state) {
  const auto& file = S98Of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::Furnace)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_VgmToS98(benchmark::State& state) {
  const auto& file = VgmOf(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToS98(Loaded(file)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// One chip at a time: a YMF262 log converted with the OPL models, and a YM2612 log of the
// same shape to compare it with.
void BM_S98ToMidiOpl3(benchmark::State& state) {
  static const bench::Bytes file = bench::MakeOpl3S98(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::Opl)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_S98ToMidiYM2612(benchmark::State& state) {
  static const bench::Bytes file = bench::MakeYM2612S98(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --voices sf2 on corpus tunes through the one-step VGM route, against the same conversion
// with program changes alone (the font's cost is the difference): the YM2612 tune with the
// most voices and octaves, the one with the most drums (--drums), the YMF262 one (--opl).
// The argument picks the tune; a missing corpus skips the rows.
struct TCorpusTune {
  const char* File;
  bool Drums, Opl;
};
constexpr TCorpusTune kCorpusTunes[] = {{"big_vgm150_md_sonic2_emerald_hill_pcm.vgm", false, false},
                                        {"big_vgm150_md_comix_zone_pcm.vgm", true, false},
                                        {"vgm151_pc_ymf262_title.vgm", false, true}};

void CorpusTune(benchmark::State& state, unsigned formats) {
  const TCorpusTune& tune = kCorpusTunes[state.range(0)];
  const std::string path = std::string(ORV_CORPUS_DIR) + "/" + tune.File;
  state.SetLabel(std::string(tune.File) + (tune.Drums ? " --drums" : "") + (tune.Opl ? " --opl" : ""));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no corpus");
    return;
  }
  orvelant::Options options;
  options.ProgramChange = true;
  options.VoiceFormats = formats;
  options.Drums = tune.Drums;
  options.Opl = tune.Opl;
  for (auto _ : state) {
    orvelant::TOrvelant run(options);
    benchmark::DoNotOptimize(orvelant::PrepareVgmFile(run, path).Outputs.size());
  }
}

void BM_VoicesSf2(benchmark::State& state) { CorpusTune(state, orvelant::kVoicesSf2); }
void BM_ProgramChange(benchmark::State& state) { CorpusTune(state, 0); }

// One corpus-chips log per chip only the one-step VGM route carries, converted with
// --drums: MB/s of the input file (a VGZ counts its compressed bytes). The argument picks
// the file; a missing one skips its row.
constexpr const char* kRouteChipFiles[] = {"vgz_pce_salamander_title.vgz", "vgm_msx_fmpac0s_ay_scc.vgm",
                                           "vgz_nes_metal_gear_aerial_insertion.vgz", "vgm_gb_arachno_a_sad_touch.vgm"};

void BM_VgmRouteChip(benchmark::State& state) {
  const char* name = kRouteChipFiles[state.range(0)];
  const std::string path = std::string(ORV_CORPUS_DIR) + "/../corpus-chips/" + name;
  state.SetLabel(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no corpus-chips");
    return;
  }
  orvelant::Options options;
  options.Drums = true;
  for (auto _ : state) {
    orvelant::TOrvelant run(options);
    benchmark::DoNotOptimize(orvelant::PrepareVgmFile(run, path).Outputs.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(path)));
}

// Inputs whose cost once grew faster than their size, each at two sizes: doubling the
// input should at most about double the time.
// --drums: DAC stream starts into a long silent block, one a sync (each scanned the
// silence from its beginning); and all in one sync (each wrote 390 S98 bytes).
void BM_DrumStreamStarts(benchmark::State& state) {
  static std::map<std::int64_t, bench::Bytes> files;
  auto& file = files[state.range(0) * 2 + state.range(1)];
  if (file.empty()) file = bench::MakeDacStreamVgm(std::size_t(state.range(0)), state.range(1) ? 1u << 30 : 1u);
  state.SetLabel(state.range(1) ? "starts in one sync" : "a start a sync");
  pellion::Options options;
  options.Drums = true;
  for (auto _ : state) {
    pellion::TPellion run(options);
    s98::Bytes out;
    run.ConvertImage(Loaded(file), "bench.vgm", out);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --program-change on a log with a new voice at every sync: past the bank's 126 voices,
// each was looked up among all the voices seen before.
void BM_ProgramChangeVoices(benchmark::State& state) {
  static std::map<std::int64_t, bench::Bytes> files;
  auto& file = files[state.range(0)];
  if (file.empty()) file = bench::MakeVoiceChangeS98(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, With(&orvelant::Options::ProgramChange)));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// --voices sf2 with 63 and 126 voices in eight octaves: held samples had no budget.
void BM_Sf2ManyVoices(benchmark::State& state) {
  static std::map<std::int64_t, bench::Bytes> files;
  auto& file = files[state.range(0)];
  if (file.empty()) file = bench::MakeManyVoicesS98(std::size_t(state.range(0)));
  orvelant::Options options;
  options.ProgramChange = true;
  options.VoiceFormats = orvelant::kVoicesSf2;
  for (auto _ : state) benchmark::DoNotOptimize(ToMidi(file, options));
}

constexpr std::int64_t kSizes[] = {64 << 10, 1 << 20, 16 << 20, 64 << 20};

void Sizes(benchmark::internal::Benchmark* b) {
  for (auto s : kSizes) b->Arg(s);
  b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Validate)->Apply(Sizes);
BENCHMARK(BM_S98ToMidi)->Apply(Sizes);
BENCHMARK(BM_VgmToS98)->Apply(Sizes);
BENCHMARK(BM_S98ToMidiTracks)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiDrums)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiYM2612)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiOpl3)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiBarAuto)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiQuantize)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_S98ToMidiFurnace)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VoicesSf2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ProgramChange)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VgmRouteChip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrumStreamStarts)
    ->ArgsProduct({{256 << 10, 512 << 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ProgramChangeVoices)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Sf2ManyVoices)->Arg(63)->Arg(126)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    const bool s98 = std::strcmp(argv[2], "s98") == 0;
    bench::Bytes input = s98 ? bench::MakeS98(size) : bench::MakeVgm(size);
    const std::size_t inputSize = input.size();
    const std::size_t out = s98 ? ToMidi(input) : ToS98(std::move(input));
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%zu %zu %ld\n", inputSize, out, ru.ru_maxrss);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    const bench::Bytes file = std::strcmp(argv[2], "s98") == 0 ? bench::MakeS98(size) : bench::MakeVgm(size);
    base::SaveFileAtomic(argv[4], file);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
