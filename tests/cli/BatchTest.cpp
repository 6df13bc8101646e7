// The order in which a batch starts its inputs and writes their outputs (StartWindow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "cli/Batch.hpp"

using cli::StartWindow;

TEST(StartWindow, StartsInInputOrderWhileFewerThanTheWindowWaitToBeWritten) {
  // Two jobs, five inputs: 0 and 1 start; 1 ends first but waits for 0, so nothing more
  // starts; when 0 ends both are written and 2, 3 start.
  StartWindow w(5, 2);
  EXPECT_EQ(w.Next(), 0u);
  EXPECT_EQ(w.Next(), 1u);
  EXPECT_EQ(w.Next(), 5u);   // full: 5 (the count) means none
  EXPECT_EQ(w.Done(1), 0u);  // 0 is still converting: nothing written
  EXPECT_EQ(w.Next(), 5u);
  EXPECT_EQ(w.Done(0), 2u);  // 0 and 1 written
  EXPECT_EQ(w.Next(), 2u);
  EXPECT_EQ(w.Next(), 3u);
  EXPECT_EQ(w.Next(), 5u);
  EXPECT_EQ(w.Done(2), 3u);
  EXPECT_EQ(w.Next(), 4u);
  EXPECT_TRUE(w.AllStarted());
  EXPECT_EQ(w.Next(), 5u);
  EXPECT_EQ(w.Done(4), 3u);
  EXPECT_EQ(w.Done(3), 5u);
}

TEST(StartWindow, HoldsAtMostTheWindowWhateverTheOrderOfEndings) {
  // A slow first input and many quick ones, and random endings: at no time are more
  // inputs started and not written than there are jobs, and every input is written once,
  // in input order.
  struct TCase {
    std::size_t Total, Jobs;
    bool SlowFirst;
    unsigned Seed;
  };
  for (const TCase& c : {TCase{61, 2, true, 1}, TCase{61, 2, false, 2}, TCase{40, 1, true, 3}, TCase{100, 7, false, 4},
                         TCase{3, 8, true, 5}}) {
    SCOPED_TRACE(c.Total * 100 + c.Jobs);
    StartWindow w(c.Total, c.Jobs);
    std::mt19937 random(c.Seed);
    std::vector<std::size_t> converting;
    std::size_t started = 0, written = 0, most = 0;
    while (written < c.Total) {
      for (std::size_t i; (i = w.Next()) != c.Total; ++started) {
        ASSERT_EQ(i, started);  // in input order
        converting.push_back(i);
      }
      // Converting, or converted and waiting for an earlier input.
      most = std::max(most, started - written);
      ASSERT_FALSE(converting.empty());
      // The slow first input ends only when nothing else is left converting.
      std::size_t pick = random() % converting.size();
      if (c.SlowFirst && converting[pick] == 0 && converting.size() > 1) pick = (pick + 1) % converting.size();
      const std::size_t done = converting[pick];
      converting.erase(converting.begin() + std::ptrdiff_t(pick));
      const std::size_t now = w.Done(done);
      ASSERT_GE(now, written);
      written = now;
    }
    EXPECT_LE(most, c.Jobs);
    EXPECT_TRUE(converting.empty());
  }
}
