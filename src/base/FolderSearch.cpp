#include "base/FolderSearch.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace base {

namespace fs = std::filesystem;

FolderSearch SearchFolder(const std::string& top, const std::vector<std::string>& extensions) {
  const auto wanted = [&](const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
  };
  FolderSearch result;
  // Folders are read one at a time, so that each one that cannot be read is named.
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    const fs::path dir = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      const fs::file_type type = it->symlink_status(kind).type();
      if (type == fs::file_type::directory) {
        pending.push_back(it->path());
      } else if (type == fs::file_type::symlink) {
        // A link is followed to a regular file only; any other is named on a line of its
        // own (a link to a folder may lead back up the tree, or out of it).
        std::error_code target;
        const fs::file_type to = fs::status(it->path(), target).type();
        const char* why = target                           ? nullptr
                          : to == fs::file_type::regular   ? ""
                          : to == fs::file_type::directory ? "a symbolic link to a folder: not followed"
                                                           : "a symbolic link to something other than a regular file";
        if (why != nullptr && *why == '\0') {
          if (wanted(it->path())) result.Files.push_back(it->path().string());
        } else {
          result.Skipped.emplace_back(
              it->path().string(),
              why != nullptr ? why : "a symbolic link that cannot be followed: " + target.message());
        }
      } else if (it->is_regular_file(kind) && wanted(it->path())) {
        result.Files.push_back(it->path().string());
      }
    }
    if (ec) result.Unreadable.emplace_back(dir.string(), ec.message());
  }
  std::sort(result.Files.begin(), result.Files.end());
  std::sort(result.Skipped.begin(), result.Skipped.end());
  return result;
}

}  // namespace base
