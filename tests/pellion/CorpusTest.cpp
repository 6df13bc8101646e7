// Real VGM and VGZ files made by other people's tools: all convert, all outputs validate.
#include <gtest/gtest.h>

#include "PellionSupport.hpp"
#include "vgm/Pellion.hpp"
#include "s98/S98.hpp"

using namespace pellion;

namespace {

// The build defines ORV_CORPUS_DIR as the folder with the sample files.
const std::filesystem::path kCorpus = ORV_CORPUS_DIR;

std::vector<std::filesystem::path> CorpusVgmFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception, and SetUp
  // can then skip the tests.
  for (const auto& e : std::filesystem::directory_iterator(kCorpus, ec)) {
    const auto ext = e.path().extension();
    if (ext == ".vgm" || ext == ".vgz") files.push_back(e.path());
  }
  // Directory order is unspecified; sorting keeps the order of the runs and their failures stable.
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the base class does not get to its own set-up.
    if (CorpusVgmFiles().empty()) GTEST_SKIP() << "no VGM files in " << kCorpus;
    ScratchDirTest::SetUp();
  }
  // Converts one file into the scratch directory, checks that this is the only output, and returns
  // it parsed. The checks use EXPECT because ASSERT works only in functions that return void.
  S98File Convert(const std::filesystem::path& in) {
    TPellion p;
    p.Opt.OutputDir = Dir.string();
    const base::Outcome o = p.Convert(in.string());
    EXPECT_EQ(o.Text, "") << in;
    // Only the last extension changes: song.vgz becomes song.s98.
    const auto out = Dir / in.filename().replace_extension(".s98");
    EXPECT_EQ(o.Written, std::vector<std::string>{out.string()});
    const Bytes file = ReadAll(out);
    std::string message;
    s98::DeviceMarks used{};
    EXPECT_EQ(s98::Validate(file, message, used), 3) << in << ": " << message;
    return S98File::Parse(file);
  }
};

TEST_F(CorpusTest, EveryFileConvertsAndValidates) {
  for (const auto& in : CorpusVgmFiles()) {
    SCOPED_TRACE(in.filename().string());
    const S98File f = Convert(in);
    EXPECT_TRUE(f.EndsWithEndMark);
    EXPECT_LE(f.DeviceCount, 4u);
    // The low bit of a command is the port, so shifting it out leaves the device number: command 5
    // is device 2, port 1. Each write must name a device in the table.
    for (const S98Write& w : f.Writes) EXPECT_LT(w.Command >> 1, int(f.DeviceCount));
  }
}

// What some files hold, read from their headers and command lists.
struct KnownFile {
  const char* Name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Devices;  // type, clock
  bool HasWrites;
};

// The dual files list one entry per chip because AllChips is off here; the clock must come out
// without the dual bit.
const KnownFile kKnown[] = {
    {"vgm101_sms_ym2413_sn76489.vgm", {{16, 3579545}, {6, 3579545}}, true},
    {"vgm150_md_thunderforce3_stage_clear.vgz", {{16, 3579545}, {3, 7670453}}, true},
    {"vgm150_md_contra_hardcorps_stage_clear_pcm.vgm", {{16, 3579545}, {3, 7670453}}, true},
    {"vgm161_x68000_twinbee_game_over_ym2151_okim6258.vgz", {{5, 4000000}}, true},  // DAC streams
    {"vgm161_mml2vgm_ym2612_pcm_stream.vgm", {{3, 7670453}}, true},                 // data offset 0xB0
    {"vgm160_mml2vgm_ym2612_dual.vgm", {{3, 7670453}}, true},                       // dual flag masked
    {"vgm160_mml2vgm_sn76489_dual.vgm", {{16, 3579545}}, true},
    {"vgm161_mml2vgm_ym2413.vgm", {{6, 3579545}}, true},
    {"edge_vgm151_bbc_sn76489_no_end_marker.vgm", {{16, 4000000}}, true},
    // Other chips only: carried as with --all-chips.
    {"vgm151_pc_lemmings_ym3812.vgm", {{8, 3579545}}, true},
    {"vgm171_mml2vgm_ay8910.vgm", {{15, 3579500}}, true},
};

TEST_F(CorpusTest, KnownFilesGiveTheirDevices) {
  for (const KnownFile& k : kKnown) {
    SCOPED_TRACE(k.Name);
    const auto in = kCorpus / k.Name;
    // A sample that is absent is passed over, so a partial corpus still tests what it has.
    if (!std::filesystem::exists(in)) continue;
    const S98File f = Convert(in);
    auto devices = k.Devices;
    // The parsed table includes its unused slots, so the expected list is filled up to four with
    // zero pairs; DeviceCount is checked against the unpadded list.
    devices.resize(4, {0, 0});
    EXPECT_EQ(f.DeviceCount, k.Devices.size());
    EXPECT_EQ(f.Devices, devices);
    EXPECT_EQ(!f.Writes.empty(), k.HasWrites);
  }
}

}  // namespace
