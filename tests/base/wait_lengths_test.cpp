#include "base/wait_lengths.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1'000'000;

// A supporting process's day: the search starts, the first item comes after
// 12 ms, a message is taken during the next wait, which an item ends after
// 0.5 ms, and the search ends 3 ms into the last wait.
TEST(WaitLengths, SortsWaitsByLengthAndKeepsTheFirstOfASearchApart) {
  WaitLengthRecorder waits;
  waits.turn(TimeShare::Idle, TimeShare::WaitingForWork, 100 * kMs);
  waits.turn(TimeShare::WaitingForWork, TimeShare::Messages, 112 * kMs);
  waits.turn(TimeShare::Messages, TimeShare::WorkItems, 112 * kMs);
  waits.turn(TimeShare::WorkItems, TimeShare::Messages, 115 * kMs);
  waits.turn(TimeShare::Messages, TimeShare::WaitingForWork, 115 * kMs);
  waits.turn(TimeShare::WaitingForWork, TimeShare::Messages, 115 * kMs + kMs / 4);
  waits.turn(TimeShare::Messages, TimeShare::WaitingForWork, 115 * kMs + kMs / 4);
  waits.turn(TimeShare::WaitingForWork, TimeShare::WorkItems, 115 * kMs + kMs / 2);
  waits.turn(TimeShare::WorkItems, TimeShare::WaitingForWork, 116 * kMs);
  waits.turn(TimeShare::WaitingForWork, TimeShare::Idle, 119 * kMs);

  const WaitLengths& lengths = waits.lengths();
  EXPECT_EQ(lengths.nCount[0], 0);
  EXPECT_EQ(lengths.nCount[1], 1);  // the wait the message did not cut in two
  EXPECT_EQ(lengths.nNs[1], kMs / 2);
  EXPECT_EQ(lengths.nCount[2], 0);
  EXPECT_EQ(lengths.nCount[3], 1);
  EXPECT_EQ(lengths.nFirstCount, 1);
  EXPECT_EQ(lengths.nFirstNs, 12 * kMs);
  EXPECT_EQ(lengths.nFirstLongestNs, 12 * kMs);
  EXPECT_EQ(lengths.nCutShortCount, 1);
  EXPECT_EQ(lengths.nCutShortNs, 3 * kMs);

  // Turns that neither open nor close a wait need no clock.
  EXPECT_FALSE(waits.marks(TimeShare::Idle, TimeShare::Messages));
  EXPECT_FALSE(waits.marks(TimeShare::OwnSearch, TimeShare::WaitingForSlaves));
  waits.reset();
  EXPECT_EQ(waits.lengths().nCount[3], 0);
}

}  // namespace
