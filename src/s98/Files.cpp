/*
 * Reads whole files into memory and replaces whole files on disk, with path helpers that know only
 * '/' as a separator. Failures leave through Fail as ConvertError, carrying an errno the caller
 * saved before its clean-up calls could change it. SaveFileAtomic uses the path helpers to put its
 * temporary file in the target's own folder, so the final rename stays within one directory.
 */
#include "s98/Files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace s98 {

namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  throw ConvertError(path + ": " + what + ": " + std::strerror(err));
}

}  // namespace

std::vector<std::uint8_t> LoadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail(path, "cannot open", errno);
  std::vector<std::uint8_t> data;
  // Room for the whole file up front when its size is known; a pipe just grows.
  struct stat st {};
  // The size is only a reservation: the loop below reads on to a short count, so the data is what
  // the file gives, not what fstat said.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) ReserveLarge(data, std::size_t(st.st_size) + 1);
  std::uint8_t buf[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    data.insert(data.end(), buf, buf + n);
    // A short count means the end or an error; ferror tells them apart below.
    if (n < sizeof buf) break;
  }
  const bool bad = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (bad) Fail(path, "cannot read", err);
  return data;
}

// Rounds the start up and the end down to 2 MB: 4 MB at 0x2FF000 gives 0x400000 to 0x600000. A
// buffer with no whole aligned block gives begin >= end and no call.
void AdviseHugePages(const void* p, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (p != nullptr && begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void SaveFileAtomic(const std::string& path, const std::vector<std::uint8_t>& data) {
  // A fresh hidden name beside the target; created with the usual 0666 less umask. The
  // name only has to differ from others in use: O_EXCL settles any clash, and the clock
  // seed spares the processor query std::random_device makes each time.
  std::mt19937 rd(std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  std::uint32_t(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^ std::uint32_t(::getpid()));
  std::string tmpl;
  int fd = -1;
  // Only a name clash earns another try; any other error ends the loop with errno still that of
  // the last open.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(rd()));
    tmpl = ExtractFileDir(path) + "." + ExtractFileName(path) + suffix;
    fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) Fail(path, "cannot create", errno);
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  // write may take fewer bytes than asked, so the rest is offered again. Empty data skips the loop
  // and saves an empty file.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmpl.c_str());
      Fail(path, "cannot write", err);
    }
    p += n;
    left -= std::size_t(n);
  }
  // close can still report a failed write, so it is checked before the rename replaces the target.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    Fail(path, "cannot write", err);
  }
  if (std::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    Fail(path, "cannot write", err);
  }
}

std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero; the length comes from its result.
  return ExtractFileDir(std::string(buf, std::size_t(n)));
}

std::string ExtractFileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t nameStart = path.size() - ExtractFileName(path).size();
  const auto dot = path.find_last_of('.');
  // A dot before the name belongs to a folder: "a.b/song" with ".mid" becomes "a.b/song.mid".
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace s98
