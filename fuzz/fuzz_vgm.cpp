// The VGM walk and S98 writing on any input, with the options taken from its first bytes;
// every S98 written must validate and convert, with the markers of its loop point.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "FuzzOptions.hpp"
#include "run/Orvelant.hpp"
#include "vgm/Pellion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzz::kOptionBytes) return 0;
  const std::uint32_t bits = fuzz::OptionBits(data);
  pellion::TPellion run(fuzz::PellionOptions(bits));
  s98::Bytes s98;
  try {
    run.ConvertImage(s98::Bytes(data + fuzz::kOptionBytes, data + size), "fuzz.vgm", s98);
  } catch (const base::ConvertError&) {
    return 0;  // corrupt gzip data, a data block past the end
  }
  if (s98.empty()) return 0;
  std::string message;
  s98::DeviceMarks marks;
  if (s98::Validate(s98, message, marks) != 3) __builtin_trap();
  orvelant::Options options = fuzz::OrvelantOptions(bits);
  options.LoopMarkers = true;
  options.LoopCc111 = false;
  orvelant::TOrvelant toMidi(std::move(options));
  std::vector<orvelant::TOutputFile> outputs;
  if (!toMidi.ConvertImage(s98, "fuzz.s98", outputs)) __builtin_trap();
  // A loop point the VGM reader sets always falls on the command data.
  for (const auto& remark : toMidi.Remarks)
    if (remark.find("loop point") != std::string::npos) __builtin_trap();
  // Several devices that match no known combination give a file each, each its own name.
  std::set<std::string> names;
  for (const auto& out : outputs)
    if (!names.insert(out.Name).second) __builtin_trap();
  return 0;
}
