#include "cli/Batch.hpp"

#include "base/FolderSearch.hpp"

#include "base/Files.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

Batch::Batch(const char* name, const char* usage, std::vector<std::string> extensions)
    : Jobs(std::max(1u, std::thread::hardware_concurrency())),
      Name(name),
      Usage(usage),
      Extensions(std::move(extensions)) {
  base::RemoveTemporariesOnSignals();
}

namespace {

// A name or line as the terminal should show it: control characters as C escapes.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else
      out += c;
  }
  return out;
}

// Where a path points, its folder resolved, for comparing output names.
std::string PathKey(const fs::path& path) {
  std::error_code ec;
  const fs::path dir = path.parent_path();
  return (fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec) / path.filename()).string();
}

}  // namespace

void Batch::Claims::Add(const std::vector<base::OutputFile>& outputs, const std::string& input) {
  for (const auto& o : outputs) {
    const std::string key = PathKey(o.Name);
    Files.emplace(key, input);
    if (o.OwnFolder) Folders.emplace(fs::path(key).parent_path().string(), input);
  }
}

std::vector<std::string> Batch::Claims::Taken(const std::vector<base::OutputFile>& outputs, std::string& owner) const {
  std::vector<std::string> taken;
  const auto take = [&](const std::string& name, const std::string& by) {
    if (owner.empty()) owner = by;
    if (taken.empty() || taken.back() != name) taken.push_back(name);
  };
  for (const auto& o : outputs) {
    const fs::path key = PathKey(o.Name);
    if (const auto at = Files.find(key.string()); at != Files.end()) take(o.Name, at->second);
    // Inside an earlier input's own folder.
    for (fs::path up = key.parent_path(); !up.empty() && up != up.parent_path(); up = up.parent_path())
      if (const auto at = Folders.find(up.string()); at != Folders.end()) take(o.Name, at->second);
    // An own folder that holds an earlier input's files.
    if (o.OwnFolder) {
      const std::string folder = key.parent_path().string() + "/";
      const auto at = Files.lower_bound(folder);
      if (at != Files.end() && at->first.compare(0, folder.size(), folder) == 0) take(o.Name, at->second);
    }
  }
  return taken;
}

void Batch::UsageError(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Name, Escaped(what).c_str(), Name);
  std::exit(2);
}

void Batch::Parse(int argc, char** argv, const OwnOption& own) {
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError("option " + a + " needs a value");
      return argv[++i];
    };
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      Inputs.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("%s %s\n", Name, ORV_VERSION);
      std::exit(0);
    } else if (a == "-o") {
      OutputDir = value();
      if (OutputDir.empty()) UsageError("-o needs a folder name");
    } else if (a.rfind("-j", 0) == 0) {
      const std::string v = a.size() > 2 ? a.substr(2) : value();  // -j N or -jN
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 256) UsageError("-j takes a number of jobs from 1 to 256");
      Jobs = unsigned(n);
    } else if (!own(a, value)) {
      UsageError("unknown option " + a);
    }
  }
  if (Inputs.empty()) UsageError("no input file");
  if (!OutputDir.empty()) PrepareOutputDir(false);
}

void Batch::PrepareOutputDir(bool make) const {
  std::error_code ec;
  const fs::file_status st = fs::status(OutputDir, ec);
  if (st.type() == fs::file_type::not_found) {
    if (!make) return;
    // A missing folder, nested ones too, is made before converting.
    if (!fs::create_directories(OutputDir, ec) && ec)
      UsageError("-o " + OutputDir + ": cannot create the folder: " + ec.message());
    std::fprintf(stderr, "%s: created folder %s\n", Name, Escaped(OutputDir).c_str());
    return;
  }
  if (st.type() != fs::file_type::directory)
    UsageError("-o " + OutputDir + ": not a folder (a file of that name is there); give -o a folder name");
  if (const std::string why = Unwritable(OutputDir); !why.empty())
    UsageError("-o " + OutputDir + ": " + why + "; give -o a folder you can write to");
}

std::string Batch::Unwritable(const std::string& dir) {
  // Outputs are written into the folder, so it needs write and search permission.
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0) return {};
  return std::string("cannot write into the folder (") + std::strerror(errno) + ")";
}

bool Batch::Wanted(const std::filesystem::path& file) const {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end();
}

void Batch::Search(const std::string& top, std::vector<Entry>& entries) const {
  const base::FolderSearch search = base::SearchFolder(top, Extensions);
  for (const auto& [dir, why] : search.Unreadable) entries.push_back({{dir, {}}, "cannot read folder: " + why, true});
  for (const std::string& file : search.Files) {
    std::string out = OutputDir;
    if (!out.empty()) {
      const fs::path sub = fs::path(file).parent_path().lexically_relative(top);
      if (!sub.empty() && sub != ".") out = (fs::path(OutputDir) / sub).string();
    }
    entries.push_back({{file, out}, {}, false});
  }
  for (const auto& [path, why] : search.Skipped) entries.push_back({{path, {}}, "skipped: " + why, false, true});
}

std::vector<Batch::Entry> Batch::Expand() const {
  std::vector<Entry> entries;
  for (const auto& input : Inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec))
      Search(input, entries);
    else
      entries.push_back({{input, OutputDir}, {}, false});  // a missing file is reported by its conversion
  }
  // Output folders that cannot take files are found before anything converts.
  std::map<std::string, std::string> unwritable;
  for (Entry& e : entries) {
    if (!e.Problem.empty() || !e.Work.OutputDir.empty()) continue;
    const std::string dir = fs::path(e.Work.Input).parent_path().string();
    std::error_code ec;
    if (!fs::is_directory(dir.empty() ? "." : dir, ec)) continue;  // a missing input is reported by its conversion
    const auto [at, fresh] = unwritable.emplace(dir, std::string());
    if (fresh) at->second = Unwritable(dir);
    if (!at->second.empty())
      e.Problem = "its outputs go beside it: " + at->second + " " + (dir.empty() ? "." : dir) +
                  "; write them elsewhere with -o DIR";
  }
  // pellion-cli leaves song.s98 beside song.vgm: the S98 converts and the VGM, whose
  // outputs would take the same names, is left out.
  std::map<std::string, std::string> s98s;  // input folder and base name, output folder
  const auto twinKey = [](const Entry& e) {
    const fs::path in(e.Work.Input);
    return (in.parent_path() / in.stem()).string() + '\0' + e.Work.OutputDir;
  };
  const auto extension = [](const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
  };
  // Only where S98 files are inputs too (orvelant-cli).
  if (Wanted("x.s98"))
    for (const Entry& e : entries)
      if (e.Problem.empty() && extension(e.Work.Input) == ".s98") s98s.emplace(twinKey(e), e.Work.Input);
  for (Entry& e : entries) {
    const std::string ext = extension(e.Work.Input);
    if (!e.Problem.empty() || (ext != ".vgm" && ext != ".vgz")) continue;
    if (const auto at = s98s.find(twinKey(e)); at != s98s.end()) {
      e.Problem = "skipped: " + at->second + " beside it converts to the same names";
      e.Skipped = e.Twin = true;
    }
  }
  // Outputs are named after the input's base name in their folder: the first input to
  // claim a folder and base name keeps it.
  std::map<std::string, std::string> claimed;
  for (Entry& e : entries) {
    if (!e.Problem.empty()) continue;
    const fs::path in(e.Work.Input);
    const fs::path dir = e.Work.OutputDir.empty() ? in.parent_path() : fs::path(e.Work.OutputDir);
    std::error_code ec;
    fs::path key = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
    key /= in.stem();
    const auto [at, fresh] = claimed.emplace(key.string(), e.Work.Input);
    if (!fresh)
      e.Problem = "its outputs would take the names of " + at->second + "'s (" + key.string() + ".*); not converted";
  }
  return entries;
}

std::string Describe(const base::Outcome& o, const std::string& input) {
  if (o.Result == base::Outcome::Failed) {
    // The line starts with the input's name already.
    const std::string named = input + ": ";
    return Escaped("error: " + (o.Text.compare(0, named.size(), named) == 0 ? o.Text.substr(named.size()) : o.Text));
  }
  // A file written without a note says why in place of the success text.
  std::string line = o.Text.empty() ? "ok" : o.Text, notes;
  const auto silence = [&](const std::string& n) {
    return o.Result == base::Outcome::Converted && n.rfind("no notes:", 0) == 0;
  };
  for (const auto& n : o.Notes) {
    if (silence(n))
      line = "(" + n + ")";
    else
      notes += " (" + n + ")";
  }
  for (const auto& w : o.Written) line += " " + w;
  // In a wide line the statistics (the notes in percent of --bar auto and --quantize)
  // go on lines of their own, indented.
  constexpr std::size_t kWide = 160;
  if (input.size() + 2 + line.size() + notes.size() <= kWide) return Escaped(line + notes);
  std::string below;
  for (const auto& n : o.Notes) {
    if (silence(n)) continue;
    if (n.find('%') != std::string::npos)
      below += "\n  " + Escaped("(" + n + ")");
    else
      line += " (" + n + ")";
  }
  return Escaped(line) + below;
}

int Batch::Run(const std::function<base::Prepared(const Job&)>& convert) const {
  // Made once every argument is known to be good.
  if (!OutputDir.empty()) PrepareOutputDir(true);
  const std::vector<Entry> entries = Expand();
  if (entries.empty()) {
    std::string where, kinds;
    for (const auto& input : Inputs) where += (where.empty() ? "" : ", ") + input;
    for (const auto& ext : Extensions) kinds += (kinds.empty() ? "*" : ", *") + ext;
    std::fprintf(stderr, "%s: no input files found in %s (looked for %s)\n", Name, Escaped(where).c_str(),
                 kinds.c_str());
    return 1;
  }
  const std::size_t total = entries.size();
  const bool progress = ::isatty(STDERR_FILENO) && total > 1;
  std::vector<std::optional<base::Prepared>> results(total);
  Claims claims;
  std::size_t printed = 0, done = 0, folders = 0, skipped = 0, twins = 0;
  std::size_t counts[3] = {0, 0, 0};
  std::mutex lock;
  std::condition_variable turn;  // an input was written: another may start
  StartWindow window(total, Jobs);

  std::vector<std::size_t> running;  // being converted, latest started last
  const auto showProgress = [&] {
    if (progress && !running.empty())
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total, Escaped(entries[running.back()].Work.Input).c_str());
  };
  // Outputs are written and lines come out in input order, as soon as every earlier file
  // is done: an input whose outputs would take a name an earlier one wrote writes nothing.
  const auto commit = [&](const std::string& input, const base::Prepared& p) {
    if (p.Result.Result != base::Outcome::Converted) return p.Result;
    std::string owner;
    const std::vector<std::string> taken = claims.Taken(p.Outputs, owner);
    if (!taken.empty()) {
      std::string names;
      for (const auto& t : taken) names += (names.empty() ? "" : ", ") + t;
      return base::Outcome{base::Outcome::Failed,
                           "its outputs would take the names of " + owner + "'s (" + names + "); no file was written",
                           {},
                           {}};
    }
    base::Outcome r = base::Commit(input, p);
    if (r.Result == base::Outcome::Converted) claims.Add(p.Outputs, input);
    return r;
  };
  // Called with the lock held.
  const auto finished = [&](std::size_t i, base::Prepared r) {
    running.erase(std::remove(running.begin(), running.end(), i), running.end());
    ++done;
    results[i] = std::move(r);
    if (progress) std::fputs("\r\033[K", stderr);
    for (const std::size_t written = window.Done(i); printed < written; ++printed) {
      const std::string& input = entries[printed].Work.Input;
      if (entries[printed].Skipped) {
        ++skipped;
        twins += entries[printed].Twin;
        std::printf("%s: %s\n", Escaped(input).c_str(), Escaped(entries[printed].Problem).c_str());
        results[printed].reset();
        continue;
      }
      const base::Outcome o = commit(input, *results[printed]);
      ++counts[o.Result];
      std::printf("%s: %s\n", Escaped(input).c_str(), Describe(o, input).c_str());
      results[printed].reset();
    }
    std::fflush(stdout);
    showProgress();
    turn.notify_all();
  };
  for (std::size_t i = 0; i < total; ++i)
    if (entries[i].Folder) ++folders;
  // Inputs start in input order within the window: a slow file early holds back at most
  // Jobs - 1 converted ones behind it, never the whole batch.
  const auto worker = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      std::size_t i = window.Next();
      while (i == total && !window.AllStarted()) {
        turn.wait(guard);
        i = window.Next();
      }
      if (i == total) return;
      const Entry& e = entries[i];
      if (!e.Problem.empty()) {
        finished(i, base::Outcome{base::Outcome::Failed, e.Problem, {}, {}});
        continue;
      }
      running.push_back(i);
      showProgress();
      guard.unlock();
      base::Prepared r = base::Guarded([&] { return convert(e.Work); });
      guard.lock();
      finished(i, std::move(r));
    }
  };

  const unsigned threads = unsigned(std::min<std::size_t>(Jobs, total));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();

  const std::size_t files = total - folders - skipped;
  if (files > 1 || folders > 0 || skipped > 0) {
    std::fprintf(stderr, "%s: %zu converted, %zu refused, %zu failed", Name, counts[base::Outcome::Converted],
                 counts[base::Outcome::Refused], counts[base::Outcome::Failed] - folders);
    if (folders > 0) std::fprintf(stderr, ", %zu folder%s unreadable", folders, folders == 1 ? "" : "s");
    if (const std::size_t links = skipped - twins; links > 0)
      std::fprintf(stderr, ", %zu link%s skipped", links, links == 1 ? "" : "s");
    if (twins > 0) std::fprintf(stderr, ", %zu VGM twin%s skipped", twins, twins == 1 ? "" : "s");
    std::fputc('\n', stderr);
  }
  return counts[base::Outcome::Converted] == total - skipped ? 0 : 1;
}

}  // namespace cli
