#include "base/time_account.h"

#include "base/wait_lengths.h"
#include "platform/clock.h"

namespace {

// Time is counted in processor cycles, which are read at every message
// (a system clock read costs several times more), and turned into seconds
// with the cycles per second measured over the whole account.
int64_t TotalCycles[kTimeShareCount] = {};
TimeShare Current = TimeShare::Idle;
int64_t CurrentSince = 0;
int64_t ResetCycles = 0;
int64_t ResetNs = 0;
WaitLengthRecorder Waits;

// Books the running activity's time up to now and makes `share` the running one.
void switch_to(TimeShare share) {
  const int64_t now = platform_cycle_count();
  if (Waits.marks(Current, share)) Waits.turn(Current, share, platform_tick_ns_after_cycles(now));
  if (CurrentSince != 0) TotalCycles[static_cast<int>(Current)] += now - CurrentSince;
  CurrentSince = now;
  Current = share;
}

double seconds_of(int64_t cycles) {
  const int64_t ns = platform_tick_ns() - ResetNs;
  const int64_t elapsed = platform_cycle_count() - ResetCycles;
  if (ns <= 0 || elapsed <= 0) return 0.0;
  return static_cast<double>(cycles) * (static_cast<double>(ns) / 1e9) / static_cast<double>(elapsed);
}

}  // namespace

const char* time_share_name(TimeShare share) {
  switch (share) {
    case TimeShare::Idle: return "idle";
    case TimeShare::OwnSearch: return "own search";
    case TimeShare::WorkItems: return "work items";
    case TimeShare::WaitingForSlaves: return "waiting for slaves";
    case TimeShare::WaitingForWork: return "waiting for work";
    case TimeShare::Messages: return "messages";
  }
  return "?";
}

double time_account_seconds(TimeShare share) {
  int64_t total = TotalCycles[static_cast<int>(share)];
  if (share == Current && CurrentSince != 0) total += platform_cycle_count() - CurrentSince;
  return seconds_of(total);
}

TimeShare time_account_current() { return Current; }

const WaitLengths& time_account_wait_lengths() { return Waits.lengths(); }

int64_t time_account_last_turn_ns() { return platform_tick_ns_after_cycles(CurrentSince); }

void time_account_reset() {
  for (int64_t& total : TotalCycles) total = 0;
  Waits.reset();
  Current = TimeShare::Idle;
  ResetNs = platform_tick_ns();
  ResetCycles = platform_cycle_count();
  CurrentSince = ResetCycles;
}

void time_account_switch(TimeShare share) {
  if (share != Current) switch_to(share);
}

TimeAccountScope::TimeAccountScope(TimeShare share) : previous_(Current) {
  if (share != previous_) switch_to(share);
}

TimeAccountScope::~TimeAccountScope() {
  if (Current != previous_) switch_to(previous_);
}
