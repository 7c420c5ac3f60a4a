#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/simulation.h"

int64_t platform_tick_ms() {
  platform_simulation_charge();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t platform_tick_ns() {
  platform_simulation_charge();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The simulator's clock is the only one its ranks share: the cycle counter
// would count every rank's real execution.
int64_t platform_cycle_count() {
  if constexpr (kSimulatedCluster) return platform_tick_ns();
  return static_cast<int64_t>(__builtin_ia32_rdtsc());
}

int64_t platform_tick_ns_after_cycles(int64_t cycles) {
  if constexpr (kSimulatedCluster) return cycles;
  return platform_tick_ns();
}

void platform_sleep_ms(uint32_t milliseconds) {
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

// A simulation starts its clock at zero, so that two runs draw the same numbers.
int64_t platform_time_seconds() {
  if constexpr (kSimulatedCluster) return platform_tick_ms() / 1000;
  return static_cast<int64_t>(std::time(nullptr));
}

LocalTime platform_local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}
