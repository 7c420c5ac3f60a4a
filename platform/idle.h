#pragma once
// The two ways a process waits for something another process does without
// blocking: a pause inside a spin loop, and giving the processor to another
// runnable process.

// One pause instruction: a spinning loop lets the other hardware thread run.
void platform_cpu_relax();
// Offers the processor to another runnable process of the system.
void platform_yield();
