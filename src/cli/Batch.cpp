#include "cli/Batch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

Batch::Batch(const char* name, const char* usage, std::vector<std::string> extensions)
    : Jobs(std::max(1u, std::thread::hardware_concurrency())), Name(name), Usage(usage),
      Extensions(std::move(extensions)) {}

void Batch::UsageError(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Name, what.c_str(), Name);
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
    } else if (a == "-j") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 256) UsageError("-j takes a number of jobs from 1 to 256");
      Jobs = unsigned(n);
    } else if (!own(a, value)) {
      UsageError("unknown option " + a);
    }
  }
  if (Inputs.empty()) UsageError("no input file");
  if (!OutputDir.empty() && !fs::is_directory(OutputDir)) UsageError("-o " + OutputDir + ": not a folder");
}

std::vector<std::string> Batch::Expand() const {
  std::vector<std::string> files;
  for (const auto& input : Inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      files.push_back(input);  // a missing file is reported by its conversion
      continue;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(input, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end()) found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

Result Guarded(const std::function<Result()>& convert) {
  try {
    return convert();
  } catch (const std::exception& e) {
    return {Result::Failed, std::string("error: ") + e.what()};
  }
}

int Batch::Run(const std::function<Result(const std::string& file)>& convert) const {
  const std::vector<std::string> files = Expand();
  if (files.empty()) {
    std::fprintf(stderr, "%s: no input files found\n", Name);
    return 1;
  }
  const bool progress = ::isatty(STDERR_FILENO) && files.size() > 1;
  std::vector<std::optional<Result>> results(files.size());
  std::size_t printed = 0, done = 0;
  std::size_t counts[3] = {0, 0, 0};
  std::mutex lock;
  std::atomic<std::size_t> next{0};

  // Lines come out in input order, as soon as every earlier file is done.
  const auto finished = [&](std::size_t i, Result r) {
    std::lock_guard<std::mutex> guard(lock);
    ++counts[r.Outcome];
    ++done;
    results[i] = std::move(r);
    if (progress) std::fputs("\r\033[K", stderr);
    for (; printed < files.size() && results[printed]; ++printed) {
      std::printf("%s: %s\n", files[printed].c_str(), results[printed]->Line.c_str());
      results[printed].reset();
    }
    std::fflush(stdout);
    if (progress && done < files.size())
      std::fprintf(stderr, "[%zu/%zu] %s", done, files.size(), files[std::min(printed, files.size() - 1)].c_str());
  };
  // Largest files first, so one long file does not start last and keep a core waiting.
  std::vector<std::size_t> order(files.size());
  std::vector<std::uintmax_t> sizes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    order[i] = i;
    sizes[i] = fs::file_size(files[i], ec);
    if (ec) sizes[i] = 0;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  const auto worker = [&] {
    for (std::size_t k; (k = next++) < files.size();) {
      const std::size_t i = order[k];
      finished(i, Guarded([&] { return convert(files[i]); }));
    }
  };

  const unsigned threads = unsigned(std::min<std::size_t>(Jobs, std::max<std::size_t>(files.size(), 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();

  if (files.size() > 1)
    std::fprintf(stderr, "%s: %zu converted, %zu refused, %zu failed\n", Name, counts[Result::Converted],
                 counts[Result::Refused], counts[Result::Failed]);
  return counts[Result::Converted] == files.size() ? 0 : 1;
}

}  // namespace cli
