#pragma once
// Where a process's time goes. Exactly one activity runs at any moment; a
// scope makes its activity the running one and gives the processor back to
// the activity it interrupted when it ends (a work item searched inside a
// wait for slaves counts as work, not as waiting). The statistics at the end
// print the totals.
#include <cstdint>

struct WaitLengths;

enum class TimeShare : int {
  Idle,              // no search of the job runs
  OwnSearch,         // the root master's search, a remote test
  WorkItems,         // searching work items for other processes
  WaitingForSlaves,  // an entry waits for the moves its slaves hold
  WaitingForWork,    // a supporting process without a work item
  Messages,          // taking in messages and sending them
};
constexpr int kTimeShareCount = 6;

const char* time_share_name(TimeShare share);
// Seconds spent so far on an activity (the running one up to now).
double time_account_seconds(TimeShare share);
TimeShare time_account_current();
// The waits for work so far, by length (base/wait_lengths.h).
const WaitLengths& time_account_wait_lengths();
// The clock at the last turn of activity (a send or a message taken in is
// one), without a second read of the simulated clock: a real process reads
// the clock now.
int64_t time_account_last_turn_ns();
// Every total back to zero, the process idle.
void time_account_reset();
// Makes `share` the running activity outside any scope (a top-level loop).
void time_account_switch(TimeShare share);

class TimeAccountScope {
 public:
  explicit TimeAccountScope(TimeShare share);
  TimeAccountScope(const TimeAccountScope&) = delete;
  TimeAccountScope& operator=(const TimeAccountScope&) = delete;
  ~TimeAccountScope();

 private:
  TimeShare previous_;
};
