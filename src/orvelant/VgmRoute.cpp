/*
 * Lets VGM files take the S98 route. A reader turns the VGM data into an S98 image in memory, and
 * the caller's TOrvelant converts that image with its own options. Outputs are written after both
 * stages succeed, and the reader's warnings travel with either result.
 */
#include "orvelant/VgmRoute.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "pellion/Pellion.hpp"
#include "s98/Files.hpp"

namespace orvelant {

// The extension is taken after the folder is stripped, so a dot in a folder name does not count.
// Case is ignored: SONG.VGZ matches.
bool IsVgmFileName(const std::string& fileName) {
  const std::string name = s98::ExtractFileName(fileName);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".vgm" || ext == ".vgz";
}

s98::Outcome ConvertVgmFile(TOrvelant& run, const std::string& fileName) {
  return s98::Guarded([&] {
    pellion::TPellion reader;
    reader.AllChips = true;
    reader.Tags = true;
    reader.Loop = true;
    reader.Drums = run.Drums;  // the DAC samples' bytes, which the drums read
    s98::Bytes image;
    const std::string message = reader.ConvertImage(s98::LoadFile(fileName, pellion::TPellion::kMaxFileSize), fileName, image);
    // An empty image is the reader's sign of refusal; message then says why.
    if (image.empty()) return s98::Outcome{s98::Outcome::Refused, message, {}, reader.Warnings};
    // The outputs take the VGM file's base name, as they would from its S98 file.
    std::vector<TOutputFile> outputs;
    if (!run.ConvertImage(image, fileName, outputs))
      return s98::Outcome{s98::Outcome::Refused, run.Message, {}, reader.Warnings};
    for (auto& out : outputs) out.MakeFolder |= !run.OutputDir.empty();
    s98::WriteAll(outputs);
    s98::Outcome done{s98::Outcome::Converted, "[Done]", {}, reader.Warnings};
    // Reader warnings come first, then the conversion's remarks.
    done.Notes.insert(done.Notes.end(), run.Remarks.begin(), run.Remarks.end());
    for (const auto& out : outputs) done.Written.push_back(out.Name);
    return done;
  });
}

}  // namespace orvelant
