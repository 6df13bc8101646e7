// Whole-file reads and all-or-nothing writes, shared by both converters.
#pragma once

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace s98 {

// An error that ends a conversion: the text names the file and the reason.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the whole file; throws ConvertError "NAME: reason" when it cannot be read.
std::vector<std::uint8_t> LoadFile(const std::string& path);

// Writes data to a temporary file in the target folder and renames it into place,
// so an interrupted or failed write never leaves a partial or clobbered file.
// Throws ConvertError "NAME: reason".
void SaveFileAtomic(const std::string& path, const std::vector<std::uint8_t>& data);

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

}  // namespace s98
