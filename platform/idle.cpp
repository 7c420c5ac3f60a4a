#include "platform/idle.h"

#include <sched.h>

void platform_cpu_relax() { __builtin_ia32_pause(); }

void platform_yield() { sched_yield(); }
