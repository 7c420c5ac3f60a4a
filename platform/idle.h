#pragma once
// The two ways a process waits for something another process does without
// blocking: a pause inside a spin loop, and giving the processor to another
// runnable process.
#include <cstdint>

// One pause instruction: a spinning loop lets the other hardware thread run.
void platform_cpu_relax();
// Offers the processor to another runnable process of the system. On the
// simulated cluster it sleeps simulated time instead: what such an offer
// costs on a real host (QUORREL_SIMULATED_YIELD_NS, 1000), growing with the
// time the caller has waited, `waited_ns`, to an eighth of it, at most
// QUORREL_SIMULATED_YIELD_MAX_NS (50000).
void platform_yield(int64_t waited_ns = 0);
