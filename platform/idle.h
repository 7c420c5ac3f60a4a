#pragma once
// The two ways a process waits for something another process does without
// blocking: a pause inside a spin loop, and giving the processor to another
// runnable process.

// One pause instruction: a spinning loop lets the other hardware thread run.
void platform_cpu_relax();
// Offers the processor to another runnable process of the system (on the
// simulated cluster: sleeps a little simulated time, what such an offer
// costs on a real host, QUORREL_SIMULATED_YIELD_NS, default 1000).
void platform_yield();
