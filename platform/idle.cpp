#include "platform/idle.h"

#include <sched.h>

#include <algorithm>

#include "platform/process.h"
#include "platform/simulation.h"

namespace {

// On the simulated cluster a look that finds nothing passes simulated time
// (a rank that only spun would stop the simulated clock), from what giving
// the processor away costs on a real host (a system call and a few pauses)
// up to a bound, an eighth of the time waited so far: a rank notices what
// arrives at most that much late, and a rank that waits long costs the
// simulation few looks of real time.
[[maybe_unused]] int64_t simulated_yield_ns(int64_t waited_ns) {
  static const int64_t shortest = platform_environment_int("QUORREL_SIMULATED_YIELD_NS", 1000);
  static const int64_t longest = platform_environment_int("QUORREL_SIMULATED_YIELD_MAX_NS", 50000);
  return std::max(shortest, std::min(longest, waited_ns / 8));
}

}  // namespace

void platform_cpu_relax() {
  if constexpr (!kSimulatedCluster) __builtin_ia32_pause();
}

void platform_yield(int64_t waited_ns) {
  if constexpr (kSimulatedCluster) {
    platform_simulation_sleep_ns(simulated_yield_ns(waited_ns));
    return;
  }
  sched_yield();
}
