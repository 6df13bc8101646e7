// S98 validation and a whole in-memory conversion, with options taken from the input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "orvelant/Orvelant.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First two bytes: the option switches and a Bar / DeltaTime; the rest is the file.
  const std::uint8_t flags = data[0], more = data[1];
  const s98::Bytes file(data + 2, data + size);

  std::string message;
  s98::DeviceMarks marks;
  const int version = s98::Validate(file, message, marks);

  orvelant::TOrvelant run;
  run.PitchBend = flags & 1;
  run.PitchBendVib = flags & 2;
  run.Panpot = flags & 4;
  run.Velocity = flags & 8;
  run.ProgramChange = flags & 16;
  // Program changes capture voices: the bank writers run on every voice they find.
  if (flags & 16) run.VoiceFormats = orvelant::kVoicesWopn | orvelant::kVoicesOpm | orvelant::kVoicesDmp | orvelant::kVoicesWopl;
  run.VoiceBank = flags & 32;
  run.TagMeta = more & 1;
  run.Opl = more & 4;
  if (more & 2) run.OutputDir = "out";
  run.Tracks = more & 4;
  run.LoopMarkers = more & 8;
  run.LoopCc111 = (more & 24) == 16;
  static constexpr std::uint32_t kBars[4] = {192, 32, 1024, 97};
  run.BarDeltaTime = kBars[flags >> 6];
  std::vector<orvelant::TOutputFile> outputs;
  try {
    const bool converted = run.ConvertImage(file, "fuzz.s98", outputs);
    if (converted != (version >= 0)) __builtin_trap();
    if (!converted && !outputs.empty()) __builtin_trap();
    // Every output of a run has a name of its own: none may overwrite another.
    std::set<std::string> names;
    for (const auto& out : outputs)
      if (!names.insert(out.Name).second || out.Data.empty()) __builtin_trap();
  } catch (const s98::ConvertError&) {
    // A write to a device the file does not list ends the run; nothing is written.
  }
  return 0;
}
