// The VGM walk and S98 writing on any input; every S98 written must validate and convert.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvelant/Orvelant.hpp"
#include "pellion/Pellion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TPellion run;
  s98::Bytes s98;
  try {
    run.ConvertImage(s98::Bytes(data, data + size), "fuzz.vgm", s98);
  } catch (const s98::ConvertError&) {
    return 0;  // corrupt gzip data, a data block past the end
  }
  if (s98.empty()) return 0;
  std::string message;
  s98::DeviceMarks marks;
  if (s98::Validate(s98, message, marks) != 3) __builtin_trap();
  TOrvelant orvelant;
  orvelant.DebugSwitchDir.clear();
  std::vector<TOutputFile> outputs;
  if (!orvelant.ConvertImage(s98, "fuzz.s98", outputs)) __builtin_trap();
  return 0;
}
