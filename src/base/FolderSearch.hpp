// The files of a folder tree that a batch converts: what the CLIs do with a folder
// given as input, and the windows with a dropped folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace base {

struct FolderSearch {
  // Regular files (or symbolic links to one) whose extension, in any letter case, is
  // one of the wanted ones (".s98"), sorted by path.
  std::vector<std::string> Files;
  // Symbolic links that are not followed (to a folder, which may lead back up the tree
  // or out of it; to anything but a regular file; broken), by path, with the reason.
  std::vector<std::pair<std::string, std::string>> Skipped;
  // Folders that could not be read, in the order met, with the system's reason.
  std::vector<std::pair<std::string, std::string>> Unreadable;
};

// Searches top and every folder below it; extensions in lower case with their dot.
FolderSearch SearchFolder(const std::string& top, const std::vector<std::string>& extensions);

}  // namespace base
