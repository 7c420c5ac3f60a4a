// A process that waits gives its core to a process that works: sharing one
// processor with a busy process, a wait of 200 ms takes only a small share of
// it (a spinning wait would take about half).
#include "base/idle_wait.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/forked_child.h"
#include "base/timer.h"

namespace {

bool pin_to(int cpu, pid_t pid = 0) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(pid, sizeof set, &set) == 0;
}

TEST(IdleWait, AWaitingProcessLeavesItsProcessorToAWorkingOne) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int cpu = sched_getcpu();
  ASSERT_TRUE(pin_to(cpu));
  const pid_t worker = start_child([] {
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
    return 0;
  });
  ASSERT_GT(worker, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  IdleWait wait;
  const std::clock_t cpu_before = std::clock();
  const double start = Timer_Now();
  while (Timer_Now() - start < 0.2) wait.pause();
  const double used = static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
  const double wall = Timer_Now() - start;

  kill(worker, SIGKILL);
  wait_child(worker);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_LT(used, 0.25 * wall);
}

}  // namespace
