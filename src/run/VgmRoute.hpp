// orvelant-cli on VGM and VGZ files: each becomes in memory the S98 image that
// pellion-cli --all-chips --tags --loop writes, and that image converts as an S98 file
// of the same base name would.
#pragma once

#include <string>

#include "run/Orvelant.hpp"
#include "base/Outcome.hpp"

namespace orvelant {

// True for a .vgm or .vgz file name (any letter case).
bool IsVgmFileName(const std::string& fileName);

// Converts the VGM or VGZ file with run's options and writes every output or none; the
// VGM reader's refusals and warnings come back as the outcome's text and notes.
base::Outcome ConvertVgmFile(TOrvelant& run, const std::string& fileName);
// The same without writing: the outcome and the outputs base::Commit writes.
base::Prepared PrepareVgmFile(TOrvelant& run, const std::string& fileName);

}  // namespace orvelant
