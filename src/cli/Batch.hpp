// Shared command-line front end of the two converters: common options, inputs that
// may be folders, conversion of many files on several threads, progress and summary.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Result {
  enum Kind { Converted, Refused, Failed } Outcome;
  std::string Line;  // printed for the file, after "NAME: "
};

class Batch {
 public:
  // name: program name; usage: help text; extensions: what a folder contributes (".s98").
  Batch(const char* name, const char* usage, std::vector<std::string> extensions);

  // Handles -o DIR, -j N, -h/--help, --version and "--"; every other option goes to
  // own(option, value), which returns false for an unknown option. value() takes the
  // next argument (a usage error when there is none). Exits on help, version and usage errors.
  using OwnOption = std::function<bool(const std::string& option, const std::function<std::string()>& value)>;
  void Parse(int argc, char** argv, const OwnOption& own);

  // Converts every input (folders searched recursively) with Jobs threads; prints one line
  // per file in input order, progress on a terminal, and a summary line on stderr.
  // Returns the exit status: 0 when every file converted, 1 otherwise.
  int Run(const std::function<Result(const std::string& file)>& convert) const;

  [[noreturn]] void UsageError(const std::string& what) const;

  std::string OutputDir;
  unsigned Jobs;
  std::vector<std::string> Inputs;

 private:
  std::vector<std::string> Expand() const;

  const char* Name;
  const char* Usage;
  std::vector<std::string> Extensions;
};

// Runs convert and turns an escaping exception into a failed result with its text.
Result Guarded(const std::function<Result()>& convert);

}  // namespace cli
