#include "base/time_account.h"

#include "platform/clock.h"

namespace {

int64_t TotalNs[kTimeShareCount] = {};
TimeShare Current = TimeShare::Idle;
int64_t CurrentSinceNs = 0;

// Books the running activity's time up to now and makes `share` the running one.
void switch_to(TimeShare share) {
  const int64_t now = platform_tick_ns();
  if (CurrentSinceNs != 0) TotalNs[static_cast<int>(Current)] += now - CurrentSinceNs;
  CurrentSinceNs = now;
  Current = share;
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
  int64_t total = TotalNs[static_cast<int>(share)];
  if (share == Current && CurrentSinceNs != 0) total += platform_tick_ns() - CurrentSinceNs;
  return static_cast<double>(total) / 1e9;
}

TimeShare time_account_current() { return Current; }

void time_account_reset() {
  for (int64_t& total : TotalNs) total = 0;
  Current = TimeShare::Idle;
  CurrentSinceNs = platform_tick_ns();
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
