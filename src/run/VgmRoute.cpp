#include "run/VgmRoute.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "vgm/Pellion.hpp"
#include "base/Files.hpp"

namespace orvelant {

bool IsVgmFileName(const std::string& fileName) {
  const std::string name = base::ExtractFileName(fileName);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".vgm" || ext == ".vgz";
}

base::Prepared PrepareVgmFile(TOrvelant& run, const std::string& fileName) {
  return base::Guarded([&] {
    pellion::Options read;
    read.AllChips = read.Tags = read.Loop = true;
    read.Drums = run.Opt.Drums;  // the DAC samples' bytes, which the drums read
    pellion::TPellion reader(std::move(read));
    s98::Bytes image;
    const std::string message = reader.ConvertImage(base::MapFile(fileName, pellion::TPellion::kMaxFileSize), fileName, image);
    if (image.empty()) return base::Prepared{{base::Outcome::Refused, message, {}, reader.Warnings}};
    // The outputs take the VGM file's base name, as they would from its S98 file.
    std::vector<TOutputFile> outputs;
    if (!run.ConvertImage(image, fileName, outputs))
      return base::Prepared{{base::Outcome::Refused, run.Message, {}, reader.Warnings}};
    for (auto& out : outputs) out.MakeFolder |= !run.Opt.OutputDir.empty();
    base::Outcome done{base::Outcome::Converted, "[Done]", {}, reader.Warnings};
    done.Notes.insert(done.Notes.end(), run.Remarks.begin(), run.Remarks.end());
    return base::Prepared{std::move(done), std::move(outputs)};
  });
}

base::Outcome ConvertVgmFile(TOrvelant& run, const std::string& fileName) {
  return base::Commit(fileName, PrepareVgmFile(run, fileName));
}

}  // namespace orvelant
