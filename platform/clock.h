#pragma once
// Monotonic tick count, sleeping and the local wall-clock time.
#include <cstdint>

// Milliseconds of a monotonic clock (never wraps in practice: 64 bits).
int64_t platform_tick_ms();

// Nanoseconds of the same clock, for measuring short intervals.
int64_t platform_tick_ns();
// The processor's cycle counter: the cheapest clock there is, in units that
// a caller calibrates against platform_tick_ns over a long interval (on the
// simulated cluster, the simulated clock's nanoseconds).
int64_t platform_cycle_count();
// platform_tick_ns for a caller that has just read the cycle counter: on the
// simulated cluster that read was the clock (and every read is a step of the
// simulation, which a second one would move); a real process reads the clock.
int64_t platform_tick_ns_after_cycles(int64_t cycles);

// Sleeps the calling process for the given number of milliseconds.
void platform_sleep_ms(uint32_t milliseconds);

// Seconds since the epoch, for seeding the pseudo-random generator.
int64_t platform_time_seconds();

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime platform_local_time();
