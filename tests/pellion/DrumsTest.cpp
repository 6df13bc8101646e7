// pellion --drums: the YM2612 DAC's sample bytes carried into the S98 as register 0x2A
// writes, with a DAC off-and-on (0x2B) where a new sample starts without a gap.
#include <gtest/gtest.h>

#include "PellionSupport.hpp"
#include "vgm/Pellion.hpp"

using namespace pellion;

namespace {

Bytes Block(std::uint8_t type, const Bytes& data) {
  const auto n = std::uint32_t(data.size());
  Bytes b = {0x67, 0x66, type, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<S98Write> Writes(const VgmBuilder& v, bool drums) {
  TPellion p;
  p.Opt.Drums = drums;
  s98::Bytes out;
  EXPECT_EQ(p.ConvertImage(v.Build(), "song.vgm", out), "");
  return S98File::Parse(out).Writes;
}

}  // namespace

TEST(PellionDrums, DacBytesSeeksAndStreamStarts) {
  VgmBuilder v;
  v.Ym2612 = 7670453;  // device 0: command 0 is port 0
  v.Cmd({0x52, 0x2B, 0x80})
      .Cmd(Block(0x00, {10, 11, 12, 13, 14, 15, 16, 17}))
      .Cmd(Block(0x81, {99, 99}))  // another chip's block: not in the YM2612 bank
      .Cmd(Block(0x00, {20, 21, 22}))
      .Cmd({0x80, 0x80, 0x80})              // bytes 0-2
      .Cmd({0xE0, 4, 0, 0, 0, 0x80})        // a jump: a new sample
      .Cmd({0xE0, 5, 0, 0, 0, 0x80})        // a seek to where it was: the same sample
      .Cmd({0x62})                          // sync 1
      .Cmd({0x90, 0x00, 0x02, 0x00, 0x2A})  // stream 0 plays the YM2612 DAC
      .Cmd({0x91, 0x00, 0x00, 0x01, 0x00})  // from bank 0, a byte a step
      .Cmd({0x90, 0x01, 0x02, 0x00, 0x28})  // stream 1 writes another register
      .Cmd({0x91, 0x01, 0x00, 0x01, 0x00})
      .Cmd({0x95, 0x00, 0x01, 0x00, 0x00})              // block 1: its three bytes
      .Cmd({0x95, 0x01, 0x00, 0x00, 0x00})              // not the DAC: nothing
      .Cmd({0x93, 0x00, 2, 0, 0, 0, 0x01, 2, 0, 0, 0})  // offset 2, two bytes
      .Cmd({0x93, 0x00, 0, 0, 0, 0, 0x00, 9, 0, 0, 0})  // length mode 0 only moves: nothing
      .Cmd({0x62, 0x52, 0x2B, 0x00})                    // sync 3: the song switches the DAC off
      .Cmd({0xE0, 0, 0, 0, 0, 0x80});                   // a jump while off: the byte, no off-and-on
  const std::vector<S98Write> expected = {
      {0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 10},   {0, 0, 0x2A, 11}, {0, 0, 0x2A, 12},  //
      {0, 0, 0x2B, 0x00}, {0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 14}, {0, 0, 0x2A, 15},  //
      {1, 0, 0x2B, 0x00}, {1, 0, 0x2B, 0x80}, {1, 0, 0x2A, 20}, {1, 0, 0x2A, 21}, {1, 0, 0x2A, 22},
      {1, 0, 0x2B, 0x00}, {1, 0, 0x2B, 0x80}, {1, 0, 0x2A, 12}, {1, 0, 0x2A, 13},  //
      {3, 0, 0x2B, 0x00}, {3, 0, 0x2A, 10},
  };
  EXPECT_EQ(Writes(v, true), expected);
  // Without --drums only the song's own writes.
  const std::vector<S98Write> plain = {{0, 0, 0x2B, 0x80}, {3, 0, 0x2B, 0x00}};
  EXPECT_EQ(Writes(v, false), plain);
}

TEST(PellionDrums, StreamStartSkipsLeadingSilence) {
  VgmBuilder v;
  v.Ym2612 = 7670453;
  v.Cmd(Block(0x00, {128, 136, 120, 128, 50, 128, 60}))
      .Cmd({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00})
      .Cmd({0x93, 0x00, 0, 0, 0, 0, 0x02, 10, 0, 0, 0});  // 10 ms: as far as the data goes
  const std::vector<S98Write> expected = {{0, 0, 0x2A, 50}, {0, 0, 0x2A, 128}, {0, 0, 0x2A, 60}};
  EXPECT_EQ(Writes(v, true), expected);
}

TEST(PellionDrums, StreamStartCarriesAtMostTheFirst128Bytes) {
  Bytes sample(300);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = std::uint8_t(i);
  VgmBuilder v;
  v.Ym2612 = 7670453;
  v.Cmd(Block(0x00, sample))
      .Cmd({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x02, 0x01})  // every second byte from 1
      .Cmd({0x93, 0x00, 0, 0, 0, 0, 0x03, 0, 0, 0, 0});                   // to the end of the data
  const std::vector<S98Write> writes = Writes(v, true);
  ASSERT_EQ(writes.size(), 128u);  // the DAC was never switched on: no off-and-on
  EXPECT_EQ(writes.front(), (S98Write{0, 0, 0x2A, 1}));
  EXPECT_EQ(writes.back(), (S98Write{0, 0, 0x2A, 255}));
}

namespace {

// How many off-and-ons (0x2B 0x00) and sample bytes (0x2A) fall into each sync.
struct SyncCount {
  std::uint32_t Sync;
  std::size_t Restarts, Bytes;
  bool operator==(const SyncCount&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SyncCount& c) {
  return os << "{sync " << c.Sync << ": " << c.Restarts << " restarts, " << c.Bytes << " bytes}";
}
std::vector<SyncCount> PerSync(const std::vector<S98Write>& writes) {
  std::vector<SyncCount> out;
  for (const S98Write& w : writes) {
    if (out.empty() || out.back().Sync != w.Time) out.push_back({w.Time, 0, 0});
    if (w.Register == 0x2B && w.Value == 0x00) ++out.back().Restarts;
    if (w.Register == 0x2A) ++out.back().Bytes;
  }
  return out;
}

}  // namespace

TEST(PellionDrums, StartsInASyncWhoseSampleHasItsHeadAreLeftOut) {
  // A reader starts a DAC sample at most once a sync and names it by its first 128
  // bytes: once a start in a sync has written them, more starts in that sync add nothing
  // it keeps, and a log of starts without waits (5 VGM bytes each) must not grow by 390
  // S98 bytes a start.
  Bytes loud(200), shortSample(20);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 0x10 : 0xF0;
  for (std::size_t i = 0; i < shortSample.size(); ++i) shortSample[i] = 0x20;
  const Bytes setup = {0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00};
  const Bytes start0 = {0x95, 0x00, 0x00, 0x00, 0x00}, start1 = {0x95, 0x00, 0x01, 0x00, 0x00};
  struct TCase {
    const char* Name;
    Bytes Commands;
    std::vector<SyncCount> Expected;
  };
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  const TCase cases[] = {
      // The song's DAC-on write is the sync's first 0x2B; one off-and-on and 128 bytes follow.
      {"three starts in one sync: the first alone", cat({start0, start0, start0}), {{0, 1, 128}}},
      // 0x61 B9 01: 441 samples, one sync.
      {"a start a sync: each its own",
       cat({start0, {0x61, 0xB9, 0x01}, start0, {0x61, 0xB9, 0x01}, start0}),
       {{0, 1, 128}, {1, 1, 128}, {2, 1, 128}}},
      // The song switches the DAC off and on: a reader's next byte would start a sample, so
      // the next start stays (its bytes end that), the one after it goes.
      {"the song's own off-and-on in between",
       cat({start0, {0x52, 0x2B, 0x00, 0x52, 0x2B, 0x80}, start0, start0}),
       {{0, 3, 256}}},
      // 20 bytes fill no head: every start stays.
      {"a sample shorter than a head", cat({start1, start1, start1}), {{0, 3, 60}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    VgmBuilder v;
    v.Ym2612 = 7670453;
    v.Cmd({0x52, 0x2B, 0x80}).Cmd(Block(0x00, loud)).Cmd(Block(0x00, shortSample)).Cmd(setup).Cmd(c.Commands);
    EXPECT_EQ(PerSync(Writes(v, true)), c.Expected);
  }
  // With the DAC off a start switches nothing and a reader keeps none of its bytes; the
  // S98 carries them as before.
  VgmBuilder off;
  off.Ym2612 = 7670453;
  off.Cmd(Block(0x00, loud)).Cmd(setup).Cmd(start0).Cmd(start0);
  EXPECT_EQ(PerSync(Writes(off, true)), (std::vector<SyncCount>{{0, 0, 256}}));
}

TEST(PellionDrums, StreamStartsFindTheSoundAfterSilenceThatOthersPassed) {
  // Starts inside silence another start has passed, in steps of one and two, and a
  // silence that ran to the end of the data until another block came after it.
  VgmBuilder v;
  v.Ym2612 = 7670453;
  const Bytes setup = {0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00};
  const auto at = [](std::uint8_t offset) { return Bytes{0x93, 0x00, offset, 0, 0, 0, 0x03, 0, 0, 0, 0}; };
  v.Cmd(Block(0x00, {128, 128, 130, 128, 126, 128}))
      .Cmd(setup)
      .Cmd(at(0))  // all silence to the end of the data: nothing
      .Cmd(at(3))  // inside that silence: nothing
      .Cmd(Block(0x00, {128, 70, 128, 71}))
      .Cmd(at(2))                           // the silence goes on into the new block: 70, 128, 71
      .Cmd(at(0))                           // from its start: the same
      .Cmd({0x91, 0x00, 0x00, 0x02, 0x00})  // every second byte
      .Cmd(at(1))                           // 1, 3, 5: silent; 7: 70, 9: 71
      .Cmd(at(0));                          // 0, 2, 4, 6, 8: all silent
  const std::vector<S98Write> expected = {{0, 0, 0x2A, 70}, {0, 0, 0x2A, 128}, {0, 0, 0x2A, 71},  //
                                          {0, 0, 0x2A, 70}, {0, 0, 0x2A, 128}, {0, 0, 0x2A, 71},  //
                                          {0, 0, 0x2A, 70}, {0, 0, 0x2A, 71}};
  EXPECT_EQ(Writes(v, true), expected);
}

TEST(PellionDrums, AnS98PastItsLimitFailsNamingTheFile) {
  // Three stream starts, one a sync (441 samples): 3 x (2 + 128) writes of 3 bytes and
  // two one-sync waits of one byte, after a
  // header of 0x60 bytes and before the end mark. The 32-bit offsets of an S98 file reach
  // 4 GiB - 1; a lowered limit stands for it.
  Bytes loud(200);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 0x10 : 0xF0;
  VgmBuilder v;
  v.Ym2612 = 7670453;
  v.Cmd({0x52, 0x2B, 0x80})
      .Cmd(Block(0x00, loud))
      .Cmd({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00})
      .Cmd({0x95, 0x00, 0x00, 0x00, 0x00, 0x61, 0xB9, 0x01, 0x95, 0x00, 0x00, 0x00, 0x00})
      .Cmd({0x61, 0xB9, 0x01, 0x95, 0x00, 0x00, 0x00, 0x00});
  // 0x60 header + 3 (the song's 0x2B) + 3 x 130 x 3 + 2 waits + 1 end mark.
  constexpr std::uint64_t kSize = 0x60 + 3 + 1170 + 2 + 1;
  TPellion p;
  p.Opt.Drums = true;
  s98::Bytes out;
  p.MaxS98Size = kSize;
  EXPECT_EQ(p.ConvertImage(v.Build(), "song.vgm", out), "");
  EXPECT_EQ(out.size(), kSize);
  p.MaxS98Size = kSize - 1;
  try {
    p.ConvertImage(v.Build(), "song.vgm", out);
    FAIL() << "converted past the limit";
  } catch (const base::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "song.vgm: the S98 file would pass 1271 bytes, the most its 32-bit offsets reach; no file was written");
  }
}
