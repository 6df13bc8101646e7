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
    reader.ImageChips = true;  // the YM2610, HuC6280 and K051649, which only this in-memory image carries
    s98::Bytes image;
    const std::string message =
        reader.ConvertImage(base::MapFile(fileName, pellion::TPellion::kMaxFileSize), fileName, image);
    if (image.empty()) return base::Prepared{{base::Outcome::Refused, message, {}, reader.Warnings}};
    // The outputs take the VGM file's base name, as they would from its S98 file.
    // A MIDI file without notes blames the parts the S98 image could not carry.
    std::string sampled, other;
    int sampledCount = 0, otherCount = 0;
    for (const pellion::TDropped& d : reader.Dropped) {
      std::string& names = d.Sampled ? sampled : other;
      names += (names.empty() ? "" : ", ") + d.Name;
      ++(d.Sampled ? sampledCount : otherCount);
    }
    std::string why;
    if (sampledCount != 0) why = "the " + sampled + (sampledCount == 1 ? " part is" : " parts are") + " sampled sound";
    if (otherCount != 0)
      why +=
          (why.empty() ? "the " : "; the ") + other + (otherCount == 1 ? " part is" : " parts are") + " not converted";
    struct TReason {
      TOrvelant& Run;
      ~TReason() { Run.NoNotesReason.clear(); }
    } reason{run};
    run.NoNotesReason = why;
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
