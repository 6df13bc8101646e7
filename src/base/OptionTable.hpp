// One row per command-line option of a converter: its flag, its lines of --help, how it
// sets the options value, which bit of a fuzz input switches it, whether a window shows it.
// The CLI's parser and --help, the fuzz targets and the documentation checks read the rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace base {

template <class O>
struct OptionRow {
  const char* Flag;      // "--drums"
  const char* Argument;  // "N", "FORMATS"; nullptr for a flag without one
  const char* Usage;     // its lines of --help, as printed
  // A flag without an argument sets this member to SetsTo.
  bool O::*Member;
  bool SetsTo;
  // An option with an argument: sets it from the argument, or returns why it is refused.
  std::string (*Parse)(O&, const std::string& value);
  // The fuzz input's bit that switches it (-1: none): a flag's member becomes the bit, an
  // option with an argument reads its bits with Fuzz.
  int FuzzBit;
  void (*Fuzz)(O&, std::uint32_t bits);
  bool Window;  // the window has a control for it
};

// The row of a flag; nullptr for none.
template <class O>
const OptionRow<O>* FindOption(std::span<const OptionRow<O>> rows, const std::string& flag) {
  for (const OptionRow<O>& row : rows)
    if (flag == row.Flag) return &row;
  return nullptr;
}

// --help's option lines: each row's, in order.
template <class O>
std::string OptionUsage(std::span<const OptionRow<O>> rows) {
  std::string text;
  for (const OptionRow<O>& row : rows) text += row.Usage;
  return text;
}

// The options a fuzz input's bits switch on, rows in order.
template <class O>
O FuzzOptions(std::span<const OptionRow<O>> rows, std::uint32_t bits) {
  O o;
  for (const OptionRow<O>& row : rows) {
    if (row.FuzzBit < 0) continue;
    if (row.Fuzz != nullptr)
      row.Fuzz(o, bits);
    else if (row.Member != nullptr)
      o.*row.Member = (bits >> row.FuzzBit & 1) != 0;
  }
  return o;
}

}  // namespace base
