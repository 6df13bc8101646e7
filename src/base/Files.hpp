// Whole-file reads and all-or-nothing writes, shared by both converters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Outcome.hpp"

namespace base {

// An error that ends a conversion: the text names the file and the reason.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the whole of a regular file of at most maxBytes; anything else (a folder, a FIFO,
// a device, a larger file) is refused before a byte is read. Throws ConvertError "NAME: reason".
std::vector<std::uint8_t> LoadFile(const std::string& path, std::uint64_t maxBytes);

struct MapSlot;

// The bytes of an input: a file mapped read-only (its pages are read when first touched
// and shared with the page cache; a write copies the one page it touches) or bytes held
// in memory, such as an inflated .vgz.
class FileImage {
 public:
  FileImage() = default;
  FileImage(std::vector<std::uint8_t> bytes);  // NOLINT: a vector's bytes are an image
  FileImage(FileImage&& other) noexcept { *this = std::move(other); }
  FileImage& operator=(FileImage&& other) noexcept;
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
  ~FileImage() { Unmap(); }

  std::uint8_t* data() { return Data; }
  const std::uint8_t* data() const { return Data; }
  std::size_t size() const { return Size; }
  bool empty() const { return Size == 0; }
  std::uint8_t* begin() { return Data; }
  std::uint8_t* end() { return Data + Size; }
  const std::uint8_t* begin() const { return Data; }
  const std::uint8_t* end() const { return Data + Size; }
  std::uint8_t& operator[](std::size_t i) { return Data[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return Data[i]; }
  // Keeps the first n bytes (n at most the size).
  void Shrink(std::size_t n) { Size = std::min(Size, n); }
  // Throws ConvertError "NAME: the file was cut short while it was read" when the mapped
  // file lost pages under the conversion: those read as zeros instead of ending the
  // process with SIGBUS.
  void CheckWhole(const std::string& path) const;

 private:
  friend FileImage MapFile(const std::string& path, std::uint64_t maxBytes);
  void Unmap();
  MapSlot* Slot = nullptr;  // where the SIGBUS handler finds the mapping
  std::vector<std::uint8_t> Owned;
  void* Map = nullptr;
  std::size_t MapBytes = 0;
  std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
};

// Maps a regular file of at most maxBytes, with the refusals of LoadFile. Private and
// copy-on-write: a write to the image changes neither the file nor other readers.
FileImage MapFile(const std::string& path, std::uint64_t maxBytes);

// A finished output: where it goes and its bytes.
struct OutputFile {
  std::string Name;
  std::vector<std::uint8_t> Data;
  bool MakeFolder = false;  // make its folder (and those above it) when missing
  bool OwnFolder = false;   // its folder belongs to the outputs of one input (a preset folder)
};

// A conversion done in memory: how it ended and, when converted, the outputs still to write.
struct Prepared {
  Prepared(Outcome result = {}, std::vector<OutputFile> outputs = {})
      : Result(std::move(result)), Outputs(std::move(outputs)) {}
  Outcome Result;
  std::vector<OutputFile> Outputs;
};

// Writes the outputs of a converted input (WriteAll) and names them in the outcome. An
// output that would replace the input file itself (the same file under any name or link)
// fails the whole set before a byte is written.
Outcome Commit(const std::string& input, const Prepared& prepared);

// Writes every file or none. Each is written whole to an unnamed temporary file in its
// folder (a named one, removed on SIGINT, SIGTERM, SIGHUP and SIGPIPE once
// RemoveTemporariesOnSignals has run, where the file system has no unnamed ones); only
// when all are complete do they take their names. Throws
// ConvertError "NAME: reason"; nothing is left behind then.
void WriteAll(const std::vector<OutputFile>& files);
inline void SaveFileAtomic(const std::string& path, const std::vector<std::uint8_t>& data) { WriteAll({{path, data}}); }

// Installs the signal handlers that remove named temporary files before the signal's
// default action; for programs, once at start.
void RemoveTemporariesOnSignals();

// Asks the kernel to back the 2 MB-aligned part of a large buffer with huge pages: a
// file-sized buffer then takes a few page faults instead of one per 4 KB. Only a hint.
void AdviseHugePages(const void* p, std::size_t bytes);

// reserve() for buffers that may grow to the size of a file, with the hint above.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  // The hint goes in before the elements move over, or their pages are already taken.
  std::vector<T> room;
  room.reserve(n);
  AdviseHugePages(room.data(), room.capacity() * sizeof(T));
  room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(room);
}

// Folder that holds the running executable (empty when it cannot be found).
std::string ExecutableDir();

// File-name helpers in the manner of the path functions the converters need.
std::string ExtractFileName(const std::string& path);  // "dir/a.b.s98" -> "a.b.s98"
std::string ExtractFileDir(const std::string& path);   // "dir/a.b.s98" -> "dir/" ("" when none)
// Replaces the text from the last dot of the file name on (or appends when there is none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Where the output for source goes: beside it, or in outputDir under the same file name.
std::string OutputPath(const std::string& source, const std::string& outputDir);

}  // namespace base
