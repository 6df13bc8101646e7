// Shared command-line front end of the two converters: common options, inputs that
// may be folders, conversion of many files on several threads, progress and summary.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/Files.hpp"
#include "base/OptionTable.hpp"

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
  // order; at most Jobs inputs are converting or waiting to be written (StartWindow). Folders are searched recursively;
  // under -o their files keep their subfolders. An input with an earlier input's folder and base name is not converted;
  // one whose outputs would take any name an earlier input wrote (suffixed files, banks, previews, its preset folder)
  // writes nothing. Prints one line per file in input order, progress on a terminal, and a summary line on stderr.
  // Returns the exit status: 0 when every file converted, 1 otherwise.
  int Run(const std::function<base::Prepared(const Job&)>& convert) const;

  [[noreturn]] void UsageError(const std::string& what) const;

  // An option of a converter's table into o (a usage error for a refused argument); false
  // for a flag none of the rows has.
  template <class O>
  bool TakeOption(std::span<const base::OptionRow<O>> rows, O& o, const std::string& flag,
                  const std::function<std::string()>& value) const {
    const base::OptionRow<O>* row = base::FindOption(rows, flag);
    if (row == nullptr) return false;
    if (row->Parse != nullptr) {
      if (const std::string why = row->Parse(o, value()); !why.empty()) UsageError(why);
    } else if (row->Member != nullptr) {
      o.*row->Member = row->SetsTo;
    }
    return true;
  }

  std::string OutputDir;
  unsigned Jobs;
  std::vector<std::string> Inputs;

 private:
  struct Entry {
    Job Work;
    std::string Problem;   // set: not converted, reported as a failure with this text
    bool Folder = false;   // the problem is a folder that cannot be read
    bool Skipped = false;  // the problem is a symbolic link the search does not follow: said, not counted
    bool Twin = false;     // skipped: a VGM beside the S98 that converts to its names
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
  // A usage error for a -o folder that is a file or cannot take files; make: a missing
  // one is made (nested too) and named on stderr.
  void PrepareOutputDir(bool make) const;
  // Why files cannot be written into dir ("" = they can).
  static std::string Unwritable(const std::string& dir);
  bool Wanted(const std::filesystem::path& file) const;
  void Search(const std::string& top, std::vector<Entry>& entries) const;

  const char* Name;
  const char* Usage;
  std::vector<std::string> Extensions;
};

// The order in which a batch starts its inputs: in input order, and one only while fewer
// than `window` are started and not yet written (converting, or converted and waiting for
// an earlier input, since outputs are written in input order). A batch thus holds at most
// `window` conversions at a time, in whatever order its files come and however long each
// takes.
class StartWindow {
 public:
  StartWindow(std::size_t total, std::size_t window) : Total(total), Window(window < 1 ? 1 : window), Finished(total) {}
  // The input to start now; Total when none may start (the window is full, or all started).
  std::size_t Next() {
    if (Started == Total || Started - Written >= Window) return Total;
    return Started++;
  }
  // Input i is converted; returns how many inputs are now written in all (in order, each
  // as soon as every earlier one is): those from the last count up to this one are due.
  std::size_t Done(std::size_t i) {
    Finished[i] = true;
    while (Written < Started && Finished[Written]) ++Written;
    return Written;
  }
  bool AllStarted() const { return Started == Total; }

 private:
  std::size_t Total, Window;
  std::size_t Started = 0, Written = 0;
  std::vector<bool> Finished;
};

// The line printed for a file after "INPUT: ", its control characters escaped; in a line
// wider than 160 characters the statistics (notes in percent) follow on lines of their
// own, indented by two spaces.
std::string Describe(const base::Outcome& outcome, const std::string& input);

}  // namespace cli
