#pragma once
// A wait for another process that costs nothing while nothing arrives. It
// spins for a few microseconds (an answer already on its way is taken at
// once), then offers the processor to whatever else is runnable before each
// further look. A yielding wait runs only when no other process wants the
// core, so a process without work never keeps a working one off its core,
// and on a free core it still takes a message within microseconds. (Short
// sleeps would do worse: every wake-up preempts the process that works, and
// measured here a worker sharing its core with three processes waking every
// 20 us kept a third of its speed, against all of it beside three yielding
// ones.)
#include <cstdint>

class IdleWait {
 public:
  // One step of the wait, between two looks at what may have arrived.
  void pause();
  // Something arrived or was done: the next wait starts from spinning.
  void reset() { since_ns_ = 0; }

 private:
  int64_t since_ns_ = 0;
};
