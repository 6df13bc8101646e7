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
      .Cmd({0x80, 0x80, 0x80})                    // bytes 0-2
      .Cmd({0xE0, 4, 0, 0, 0, 0x80})              // a jump: a new sample
      .Cmd({0xE0, 5, 0, 0, 0, 0x80})              // a seek to where it was: the same sample
      .Cmd({0x62})                                // sync 1
      .Cmd({0x90, 0x00, 0x02, 0x00, 0x2A})        // stream 0 plays the YM2612 DAC
      .Cmd({0x91, 0x00, 0x00, 0x01, 0x00})        // from bank 0, a byte a step
      .Cmd({0x90, 0x01, 0x02, 0x00, 0x28})        // stream 1 writes another register
      .Cmd({0x91, 0x01, 0x00, 0x01, 0x00})
      .Cmd({0x95, 0x00, 0x01, 0x00, 0x00})        // block 1: its three bytes
      .Cmd({0x95, 0x01, 0x00, 0x00, 0x00})        // not the DAC: nothing
      .Cmd({0x93, 0x00, 2, 0, 0, 0, 0x01, 2, 0, 0, 0})  // offset 2, two bytes
      .Cmd({0x93, 0x00, 0, 0, 0, 0, 0x00, 9, 0, 0, 0})  // length mode 0 only moves: nothing
      .Cmd({0x62, 0x52, 0x2B, 0x00})              // sync 3: the song switches the DAC off
      .Cmd({0xE0, 0, 0, 0, 0, 0x80});             // a jump while off: the byte, no off-and-on
  const std::vector<S98Write> expected = {
      {0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 10}, {0, 0, 0x2A, 11}, {0, 0, 0x2A, 12},  //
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
      .Cmd({0x93, 0x00, 0, 0, 0, 0, 0x03, 0, 0, 0, 0});  // to the end of the data
  const std::vector<S98Write> writes = Writes(v, true);
  ASSERT_EQ(writes.size(), 128u);  // the DAC was never switched on: no off-and-on
  EXPECT_EQ(writes.front(), (S98Write{0, 0, 0x2A, 1}));
  EXPECT_EQ(writes.back(), (S98Write{0, 0, 0x2A, 255}));
}
