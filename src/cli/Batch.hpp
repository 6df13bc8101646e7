// Shared command-line front end of the two converters: common options, inputs that
// may be folders, conversion of many files on several threads, progress and summary.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Files.hpp"

namespace cli {

// One file to convert and the folder its outputs go to ("" = beside it).
struct Job {
  std::string Input;
  std::string OutputDir;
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

  // Converts every input in memory with Jobs threads, then writes the outputs in input
  // order. Folders are searched recursively; under -o their files keep their subfolders.
  // An input with an earlier input's folder and base name is not converted; one whose
  // outputs would take any name an earlier input wrote (suffixed files, banks, previews,
  // its preset folder) writes nothing. Prints one line per file in input order, progress
  // on a terminal, and a summary line on stderr.
  // Returns the exit status: 0 when every file converted, 1 otherwise.
  int Run(const std::function<base::Prepared(const Job&)>& convert) const;

  [[noreturn]] void UsageError(const std::string& what) const;

  std::string OutputDir;
  unsigned Jobs;
  std::vector<std::string> Inputs;

 private:
  struct Entry {
    Job Work;
    std::string Problem;  // set: not converted, reported as a failure with this text
    bool Folder = false;  // the problem is a folder that cannot be read
    bool Skipped = false;  // the problem is a symbolic link the search does not follow: said, not counted
  };
  // The outputs written so far, and the preset folders among them, with their inputs.
  class Claims {
   public:
    void Add(const std::vector<base::OutputFile>& outputs, const std::string& input);
    // The names of outputs that earlier inputs took; owner: the first such input.
    std::vector<std::string> Taken(const std::vector<base::OutputFile>& outputs, std::string& owner) const;

   private:
    std::map<std::string, std::string> Files, Folders;
  };
  std::vector<Entry> Expand() const;
  bool Wanted(const std::filesystem::path& file) const;
  void Search(const std::string& top, std::vector<Entry>& entries) const;

  const char* Name;
  const char* Usage;
  std::vector<std::string> Extensions;
};

// The line printed for a file after "NAME: ".
std::string Describe(const base::Outcome& outcome);

}  // namespace cli
