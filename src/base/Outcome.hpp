// How one conversion ended, for both converters and all their front ends.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace base {

struct Outcome {
  enum Kind : std::uint8_t { Converted, Refused, Failed };
  Kind Result = Failed;
  std::string Text;                  // when converted the success text, else the refusal text or the error
  std::vector<std::string> Written;  // files written, in the order written
  std::vector<std::string> Notes;    // what the user should know about a conversion that went through
};

// Runs convert; an exception that escapes it becomes a failed outcome with its text
// (convert returns an Outcome, or a type made from one).
template <class F>
auto Guarded(F&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const std::exception& e) {
    return Outcome{Outcome::Failed, e.what(), {}, {}};
  }
}

}  // namespace base
