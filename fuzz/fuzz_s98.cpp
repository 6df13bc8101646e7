// S98 validation and a whole in-memory conversion, with options taken from the input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "FuzzOptions.hpp"
#include "run/Orvelant.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzz::kOptionBytes) return 0;
  // The first bytes switch the options; the rest is the file.
  const s98::Bytes file(data + fuzz::kOptionBytes, data + size);

  std::string message;
  s98::DeviceMarks marks;
  const int version = s98::Validate(file, message, marks);

  orvelant::TOrvelant run(fuzz::OrvelantOptions(fuzz::OptionBits(data)));
  std::vector<orvelant::TOutputFile> outputs;
  try {
    const bool converted = run.ConvertImage(file, "fuzz.s98", outputs);
    if (converted != (version >= 0)) __builtin_trap();
    if (!converted && !outputs.empty()) __builtin_trap();
    // Every output of a run has a name of its own: none may overwrite another.
    std::set<std::string> names;
    for (const auto& out : outputs)
      if (!names.insert(out.Name).second || out.Data.empty()) __builtin_trap();
  } catch (const base::ConvertError&) {
    // A write to a device the file does not list ends the run; nothing is written.
  }
  return 0;
}
