#include "base/Files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  throw ConvertError(path + ": " + what + ": " + std::strerror(err));
}

// Named temporary files in existence, for the signal handler: the one list a process
// shares, since a signal ends every run in it at once. Nodes are reused, never freed: a
// node is claimed, its path written, and only then marked valid; the handler reads valid
// nodes only.
constexpr std::size_t kTempPathMax = 4096;
struct TempNode {
  std::atomic<bool> Claimed{false};
  std::atomic<bool> Valid{false};
  char Path[kTempPathMax];
  TempNode* Next = nullptr;
};
std::atomic<TempNode*> gTemps{nullptr};
// Output sets being put in place, and a cleanup signal that arrived meanwhile.
std::atomic<int> gCommitting{0};
std::atomic<int> gDeferredSignal{0};

// A free node of a list the signal handlers read, claimed; a new one when none is free.
template <class Node>
Node* ClaimNode(std::atomic<Node*>& list) {
  Node* n = list.load();
  for (; n != nullptr; n = n->Next) {
    bool expected = false;
    if (n->Claimed.compare_exchange_strong(expected, true)) return n;
  }
  n = new Node;  // stays on the list for the life of the process
  n->Claimed.store(true);
  n->Next = list.load();
  while (!list.compare_exchange_weak(n->Next, n)) {
  }
  return n;
}

TempNode* RegisterTemporary(const std::string& path) {
  if (path.size() >= kTempPathMax) return nullptr;  // longer than any path the kernel takes
  TempNode* n = ClaimNode(gTemps);
  std::memcpy(n->Path, path.c_str(), path.size() + 1);
  n->Valid.store(true);
  return n;
}

void UnregisterTemporary(TempNode* n) {
  if (n == nullptr) return;
  n->Valid.store(false);
  n->Claimed.store(false);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporariesAndDie(int sig) {
  // A set being put in place is finished first; the end of its commit raises the signal again.
  if (gCommitting.load() > 0) {
    gDeferredSignal.store(sig);
    return;
  }
  for (TempNode* n = gTemps.load(); n != nullptr; n = n->Next)
    if (n->Valid.load()) ::unlink(n->Path);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// While alive, the cleanup signals wait: they find the old set or the new one, never a mix.
class CommitWindow {
 public:
  CommitWindow() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &Old);
    ++gCommitting;
  }
  ~CommitWindow() {
    const bool last = --gCommitting == 0;
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);  // one sent to this thread arrives here
    if (last)
      if (const int sig = gDeferredSignal.exchange(0)) RemoveTemporariesAndDie(sig);
  }
  CommitWindow(const CommitWindow&) = delete;
  CommitWindow& operator=(const CommitWindow&) = delete;

 private:
  sigset_t Old;
};

// Where a process id means something: the boot (the first 8 hex digits of its id) and
// the PID namespace (the inode of /proc/self/ns/pid). 0 when unknown.
struct PidScope {
  std::uint32_t Boot = 0;
  unsigned long long Namespace = 0;
};

const PidScope& OwnPidScope() {
  static const PidScope scope = [] {
    PidScope s;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char id[9] = {};
      if (std::fread(id, 1, 8, f) == 8) s.Boot = std::uint32_t(std::strtoul(id, nullptr, 16));
      std::fclose(f);
    }
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) == 0) s.Namespace = st.st_ino;
    return s;
  }();
  return scope;
}

// Temporary names say who made them: ".orv-tmp-BOOT-NAMESPACE-PID-RANDOM" for new
// outputs, ".orv-old-..." for replaced ones. A later run removes the ".orv-tmp-" files
// of a writer that is gone: one of this boot and PID namespace whose process no longer
// exists. Any other file, one of a writer in another container or on another machine
// sharing the folder included, is left alone.
bool DeadWritersFile(const char* name) {
  const PidScope& own = OwnPidScope();
  if (own.Boot == 0 || own.Namespace == 0) return false;
  unsigned boot = 0, random = 0;
  unsigned long long ns = 0;
  long pid = 0;
  int used = 0;
  if (std::sscanf(name, ".orv-tmp-%8x-%llu-%ld-%8x%n", &boot, &ns, &pid, &random, &used) != 4) return false;
  char expect[96];
  std::snprintf(expect, sizeof expect, ".orv-tmp-%08x-%llu-%ld-%08x", boot, ns, pid, random);
  if (used != int(std::strlen(name)) || std::strcmp(expect, name) != 0) return false;  // exactly a name of ours
  if (boot != own.Boot || ns != own.Namespace || pid <= 0 || pid == long(::getpid())) return false;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void RemoveDeadWritersFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d))
    if (DeadWritersFile(e->d_name)) ::unlinkat(::dirfd(d), e->d_name, 0);
  ::closedir(d);
}

// A short hidden name in dir, free at the time of asking: the output's own name may
// already be as long as the file system allows.
std::string TemporaryName(const std::string& dir, const char* kind, std::mt19937& rng) {
  const PidScope& own = OwnPidScope();
  char name[96];
  std::snprintf(name, sizeof name, ".orv-%s-%08x-%llu-%ld-%08x", kind, unsigned(own.Boot), own.Namespace,
                long(::getpid()), unsigned(rng()));
  return dir + "/" + name;
}

// One output on its way: the open temporary file and, once it has one, its name.
struct Staged {
  const OutputFile* File = nullptr;
  std::string Dir;
  int Fd = -1;
  std::string Temp;  // named temporary file, empty while unnamed
  TempNode* Slot = nullptr;
  std::string Backup;   // the replaced file, kept until the whole set is in
  bool Moved = false;   // the backup is the old file itself, moved out of the target's place
  bool Placed = false;  // the new file has its name
};

// The record a preset folder keeps of the presets this program wrote into it.
constexpr char kPresetRecord[] = ".orvelant-written";

std::uint64_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// A name a record can hold and a later run may remove: no path, no hidden file (the
// record itself, temporaries), no tab or line break.
bool RecordableName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find_first_of("/\t\n") == std::string::npos;
}

struct RecordLine {
  std::string Name;
  std::uint64_t Size = 0;
  std::uint64_t Hash = 0;
};

// The lines of a record that read back whole; none when the record is missing, is not a
// regular file or is larger than any record this program writes.
std::vector<RecordLine> ReadRecord(const std::string& path) {
  std::vector<RecordLine> lines;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lines;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    text.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    text.resize(got);
  }
  ::close(fd);
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 == std::string::npos ? t1 : t1 + 1);
    if (t2 == std::string::npos) continue;
    RecordLine r;
    r.Name = line.substr(0, t1);
    char* stop = nullptr;
    const std::string size = line.substr(t1 + 1, t2 - t1 - 1), hash = line.substr(t2 + 1);
    r.Size = std::strtoull(size.c_str(), &stop, 10);
    if (size.empty() || *stop != '\0') continue;
    r.Hash = std::strtoull(hash.c_str(), &stop, 16);
    if (hash.size() != 16 || *stop != '\0' || !RecordableName(r.Name)) continue;
    lines.push_back(std::move(r));
  }
  return lines;
}

// True when path is a regular file (not a link) of these bytes still.
bool Unchanged(const std::string& path, std::uint64_t size, std::uint64_t hash) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == size && size <= (64u << 20)) {
    std::vector<std::uint8_t> bytes(std::size_t(size) + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
      if (got == bytes.size()) break;
    }
    same = got == size && Fnv1a(bytes.data(), got) == hash;
  }
  ::close(fd);
  return same;
}

bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

class Writer {
 public:
  explicit Writer(const std::vector<OutputFile>& files) : Files(files) {
    Rng.seed(std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             std::uint32_t(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^ std::uint32_t(::getpid()));
  }
  ~Writer() { RollBack(); }

  void Run() {
    MakeRecords();
    // Each file is named and closed once written: open files stay few however many outputs.
    for (const std::vector<OutputFile>* set : {&Files, static_cast<const std::vector<OutputFile>*>(&Records)})
      for (const OutputFile& f : *set) {
        Stage(f);
        Name(Items.back());
      }
    for (const OutputFile& f : Files) {
      struct stat st {};
      if (::stat(f.Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(f.Name, "cannot write", EISDIR);
    }
    const CommitWindow window;
    try {
      // Every old file is kept aside first: one that cannot be (immutable, or another
      // user's in a sticky folder) stops the set before anything is replaced.
      for (Staged& s : Items) KeepOld(s);
      SetAsideStale();
      for (Staged& s : Items) {
        if (std::rename(s.Temp.c_str(), s.File->Name.c_str()) != 0) Fail(s.File->Name, "cannot write", errno);
        s.Placed = true;
        UnregisterTemporary(s.Slot);
        s.Slot = nullptr;
        s.Temp.clear();
      }
    } catch (...) {
      RollBack();  // inside the window: a signal finds the old set back in place
      throw;
    }
    for (Staged& s : Items)
      if (!s.Backup.empty()) ::unlink(s.Backup.c_str());
    for (const auto& [path, backup] : Stale) ::unlink(backup.c_str());
    Stale.clear();
    Items.clear();
    Created.clear();
  }

 private:
  [[noreturn]] void Fail(const std::string& name, const char* what, int err) {
    const std::string tail = Files.size() > 1 ? "; no file was written" : "";
    throw ConvertError(name + ": " + what + ": " + std::strerror(err) + tail);
  }

  // A preset folder holds the user's files beside ours: the presets an earlier run wrote
  // there, as its record lists them (name, size, FNV-1a hash), that the new set lacks and
  // that nobody has changed since are moved aside with the old files, and go when the set
  // is in. Any other file there is the user's and stays.
  void SetAsideStale() {
    for (const OutputFile& record : Records) {
      const std::string dir = ExtractFileDir(record.Name);  // "folder/"
      std::set<std::string> names;
      for (const Staged& s : Items)
        if (s.File->OwnFolder && s.Dir + "/" == dir) names.insert(ExtractFileName(s.File->Name));
      for (const auto& [name, size, hash] : ReadRecord(record.Name)) {
        if (names.count(name) > 0) continue;
        const std::string path = dir + name;
        if (!Unchanged(path, size, hash)) continue;
        const std::string backup = TemporaryName(dir.substr(0, dir.size() - 1), "old", Rng);
        if (std::rename(path.c_str(), backup.c_str()) != 0) Fail(path, "cannot replace", errno);
        Stale.push_back({path, backup});
      }
    }
  }

  // The record of each preset folder in the set: the names it writes there, each with its
  // size and hash, one a line. A folder that is a symbolic link is someone else's library:
  // nothing is written into it.
  void MakeRecords() {
    std::map<std::string, std::string> lines;  // folder "dir/" -> record text
    for (const OutputFile& f : Files) {
      if (!f.OwnFolder) continue;
      const std::string dir = ExtractFileDir(f.Name), name = ExtractFileName(f.Name);
      struct stat st {};
      if (dir.size() > 1 && ::lstat(dir.substr(0, dir.size() - 1).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw ConvertError(dir.substr(0, dir.size() - 1) + ": the preset folder is a symbolic link: not written into" +
                           (Files.size() > 1 ? "; no file was written" : ""));
      std::string& text = lines[dir];
      if (!RecordableName(name)) continue;
      char tail[48];
      std::snprintf(tail, sizeof tail, "\t%zu\t%016llx\n", f.Data.size(),
                    (unsigned long long)(Fnv1a(f.Data.data(), f.Data.size())));
      text += name + tail;
    }
    for (const auto& [dir, text] : lines) {
      bool makeFolder = false;
      for (const OutputFile& f : Files) makeFolder |= f.OwnFolder && f.MakeFolder && ExtractFileDir(f.Name) == dir;
      Records.push_back({dir + kPresetRecord, std::vector<std::uint8_t>(text.begin(), text.end()), makeFolder, false});
    }
  }

  void MakeFolder(const OutputFile& f, const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) Fail(f.Name, "cannot make its folder", errno);
      Created.push_back(it->string());
    }
  }

  // A hard link to the old file under a backup name, or, where the file system has no
  // links, the old file itself moved there.
  void KeepOld(Staged& s) {
    struct stat st {};
    if (::lstat(s.File->Name.c_str(), &st) != 0) return;  // nothing to replace
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string backup = TemporaryName(s.Dir, "old", Rng);
      if (::link(s.File->Name.c_str(), backup.c_str()) == 0) {
        s.Backup = backup;
        return;
      }
      if (errno == EEXIST) continue;
      if (std::rename(s.File->Name.c_str(), backup.c_str()) == 0) {
        s.Backup = backup;
        s.Moved = true;
        return;
      }
      Fail(s.File->Name, "cannot replace", errno);
    }
    Fail(s.File->Name, "cannot replace", EEXIST);
  }

  void Stage(const OutputFile& f) {
    Staged s;
    s.File = &f;
    s.Dir = ExtractFileDir(f.Name);  // "dir/", "/" or ""
    if (s.Dir.empty())
      s.Dir = ".";
    else if (s.Dir.size() > 1)
      s.Dir.pop_back();
    if (f.MakeFolder) MakeFolder(f, s.Dir);
    if (Swept.insert(s.Dir).second) RemoveDeadWritersFiles(s.Dir);
    s.Fd = ::open(s.Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (s.Fd < 0 && NoUnnamedFiles(errno)) {
      for (int attempt = 0; s.Fd < 0 && attempt < 16; ++attempt) {
        s.Temp = TemporaryName(s.Dir, "tmp", Rng);
        s.Slot = RegisterTemporary(s.Temp);
        s.Fd = ::open(s.Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (s.Fd >= 0) break;
        const int err = errno;
        UnregisterTemporary(s.Slot);
        s.Slot = nullptr;
        s.Temp.clear();
        if (err != EEXIST) {
          errno = err;
          break;
        }
      }
    }
    if (s.Fd < 0) Fail(f.Name, "cannot create", errno);
    Items.push_back(s);
    const std::uint8_t* p = f.Data.data();
    std::size_t left = f.Data.size();
    while (left > 0) {
      const ssize_t n = ::write(s.Fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(f.Name, "cannot write", errno);
      p += n;
      left -= std::size_t(n);
    }
  }

  // Gives an unnamed file a temporary name beside its target and closes it.
  void Name(Staged& s) {
    if (s.Temp.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(s.Fd);
      for (int attempt = 0; s.Temp.empty() && attempt < 16; ++attempt) {
        const std::string temp = TemporaryName(s.Dir, "tmp", Rng);
        s.Slot = RegisterTemporary(temp);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          s.Temp = temp;
          break;
        }
        const int err = errno;
        UnregisterTemporary(s.Slot);
        s.Slot = nullptr;
        if (err != EEXIST) Fail(s.File->Name, "cannot write", err);
      }
      if (s.Temp.empty()) Fail(s.File->Name, "cannot write", EEXIST);
    }
    const int fd = s.Fd;
    s.Fd = -1;
    if (::close(fd) != 0) Fail(s.File->Name, "cannot write", errno);
  }

  // Puts every old file back where the set got so far.
  void RollBack() {
    const CommitWindow window;
    for (Staged& s : Items) {
      if (s.Fd >= 0) ::close(s.Fd);
      if (!s.Temp.empty()) ::unlink(s.Temp.c_str());
      UnregisterTemporary(s.Slot);
      if (s.Backup.empty()) {
        if (s.Placed) ::unlink(s.File->Name.c_str());
      } else if (s.Placed || s.Moved) {
        std::rename(s.Backup.c_str(), s.File->Name.c_str());
      } else {
        ::unlink(s.Backup.c_str());
      }
    }
    for (const auto& [path, backup] : Stale) std::rename(backup.c_str(), path.c_str());
    for (auto it = Created.rbegin(); it != Created.rend(); ++it) ::rmdir(it->c_str());
    Stale.clear();
    Items.clear();
    Created.clear();
  }

  const std::vector<OutputFile>& Files;
  std::vector<OutputFile> Records;  // the preset folders' records, made before any is staged
  std::vector<Staged> Items;
  std::vector<std::string> Created;                        // folders made for the outputs, outermost first
  std::set<std::string> Swept;                             // folders cleared of a killed run's temporaries
  std::vector<std::pair<std::string, std::string>> Stale;  // an earlier run's presets: path, backup
  std::mt19937 Rng;
};

}  // namespace

namespace {

// An open input: a regular file of at most maxBytes, checked before a byte is read.
struct OpenInput {
  OpenInput(const std::string& path, std::uint64_t maxBytes) {
    // Opened without blocking, so that a FIFO with no writer cannot hold the run.
    Fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) Fail(path, "cannot open", errno);
    struct stat st {};
    if (::fstat(Fd, &st) != 0) Fail(path, "cannot read", errno);
    if (!S_ISREG(st.st_mode)) throw ConvertError(path + ": not a regular file");
    Size = std::uint64_t(st.st_size);
    if (Size > maxBytes)
      throw ConvertError(path + ": file too large (" + std::to_string(Size) + " bytes; at most " +
                         std::to_string(maxBytes) + ")");
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  }
  ~OpenInput() {
    if (Fd >= 0) ::close(Fd);
  }
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;
  int Fd = -1;
  std::uint64_t Size = 0;
};

}  // namespace

std::vector<std::uint8_t> LoadFile(const std::string& path, std::uint64_t maxBytes) {
  const OpenInput in(path, maxBytes);
  std::vector<std::uint8_t> data;
  ReserveLarge(data, std::size_t(in.Size) + 1);
  data.resize(std::size_t(in.Size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(in.Fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path, "cannot read", errno);
    if (n == 0) break;  // shrank while being read
    got += std::size_t(n);
  }
  data.resize(got);
  return data;
}

// Mapped inputs, for the SIGBUS handler: a file cut short while mapped faults on the
// pages past its new end. Slots are reused, never freed, like the temporary names'.
struct MapSlot {
  std::atomic<bool> Claimed{false};
  std::atomic<std::uintptr_t> Begin{0}, End{0};
  std::atomic<bool> Faulted{false};
  MapSlot* Next = nullptr;
};

namespace {

std::atomic<MapSlot*> gMaps{nullptr};
std::uintptr_t gPageSize = 4096;

// A page that faults inside a mapped input becomes a page of zeros, and the input is
// marked; a fault anywhere else takes the default action.
extern "C" void ZeroMissingPage(int sig, siginfo_t* info, void*) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MapSlot* n = gMaps.load(); n != nullptr; n = n->Next) {
    if (!n->Claimed.load() || addr < n->Begin.load() || addr >= n->End.load()) continue;
    void* page = reinterpret_cast<void*>(addr & ~(gPageSize - 1));
    if (::mmap(page, gPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      n->Faulted.store(true);
      return;
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);  // the access faults again, and ends the process
}

MapSlot* ClaimMapSlot(const void* p, std::size_t bytes) {
  static const bool installed = [] {
    gPageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = ZeroMissingPage;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, nullptr) == 0;
  }();
  (void)installed;
  MapSlot* n = ClaimNode(gMaps);
  n->Faulted.store(false);
  n->End.store(0);
  n->Begin.store(reinterpret_cast<std::uintptr_t>(p));
  n->End.store(reinterpret_cast<std::uintptr_t>(p) + bytes);
  return n;
}

}  // namespace

FileImage::FileImage(std::vector<std::uint8_t> bytes) : Owned(std::move(bytes)) {
  Data = Owned.data();
  Size = Owned.size();
}

FileImage& FileImage::operator=(FileImage&& other) noexcept {
  if (this == &other) return *this;
  Unmap();
  Owned = std::move(other.Owned);
  Map = std::exchange(other.Map, nullptr);
  Slot = std::exchange(other.Slot, nullptr);
  MapBytes = std::exchange(other.MapBytes, 0);
  Data = Map != nullptr ? std::exchange(other.Data, nullptr) : Owned.data();
  Size = std::exchange(other.Size, 0);
  other.Data = nullptr;
  return *this;
}

void FileImage::Unmap() {
  if (Slot != nullptr) {  // before the pages go: the handler must not take others there
    Slot->End.store(0);
    Slot->Claimed.store(false);
  }
  if (Map != nullptr) ::munmap(Map, MapBytes);
  Slot = nullptr;
  Map = nullptr;
  MapBytes = 0;
  Owned.clear();
  Owned.shrink_to_fit();
  Data = nullptr;
  Size = 0;
}

void FileImage::CheckWhole(const std::string& path) const {
  if (Slot != nullptr && Slot->Faulted.load()) throw ConvertError(path + ": the file was cut short while it was read");
}

FileImage MapFile(const std::string& path, std::uint64_t maxBytes) {
  const OpenInput in(path, maxBytes);
  FileImage image;
  if (in.Size == 0) return image;
  // Writable but private: the VGM reader blanks the GD3 tag in its copy of those pages.
  void* p = ::mmap(nullptr, std::size_t(in.Size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, in.Fd, 0);
  if (p == MAP_FAILED) Fail(path, "cannot read", errno);
  ::madvise(p, std::size_t(in.Size), MADV_SEQUENTIAL);
  image.Slot = ClaimMapSlot(p, std::size_t(in.Size));
  image.Map = p;
  image.MapBytes = std::size_t(in.Size);
  image.Data = static_cast<std::uint8_t*>(p);
  image.Size = std::size_t(in.Size);
  return image;
}

void WriteAll(const std::vector<OutputFile>& files) { Writer(files).Run(); }

Outcome Commit(const std::string& input, const Prepared& prepared) {
  if (prepared.Result.Result != Outcome::Converted) return prepared.Result;
  return Guarded([&] {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0) {
      for (const OutputFile& f : prepared.Outputs) {
        struct stat out {};
        if (::stat(f.Name.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
          throw ConvertError(f.Name + ": the output is the input file itself (" + input + "); no file was written");
      }
    }
    WriteAll(prepared.Outputs);
    Outcome done = prepared.Result;
    for (const OutputFile& f : prepared.Outputs) done.Written.push_back(f.Name);
    return done;
  });
}

void RemoveTemporariesOnSignals() {
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // ignored or handled: left so
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void AdviseHugePages(const void* p, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (p != nullptr && begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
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

std::string OutputPath(const std::string& source, const std::string& outputDir) {
  if (outputDir.empty()) return source;
  return outputDir + (outputDir.back() == '/' ? "" : "/") + ExtractFileName(source);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t nameStart = path.size() - ExtractFileName(path).size();
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace base
