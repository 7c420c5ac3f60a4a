#include "platform/idle.h"

#include <sched.h>

#include "platform/process.h"
#include "platform/simulation.h"

namespace {

// What a look that finds nothing and gives the processor away costs on a
// real host (a system call and a few pauses), passed as simulated time: a
// rank of a simulation that only spun would stop the simulated clock.
int64_t simulated_yield_ns() {
  static const int64_t ns = platform_environment_int("QUORREL_SIMULATED_YIELD_NS", 1000);
  return ns;
}

}  // namespace

void platform_cpu_relax() {
  if constexpr (!kSimulatedCluster) __builtin_ia32_pause();
}

void platform_yield() {
  if constexpr (kSimulatedCluster) {
    platform_simulation_sleep_ns(simulated_yield_ns());
    return;
  }
  sched_yield();
}
