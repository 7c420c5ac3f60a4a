#include "base/idle_wait.h"

#include "platform/clock.h"
#include "platform/idle.h"

namespace {

constexpr int64_t kSpinNs = 5000;
constexpr int kSpinPauses = 32;
// A few pauses after each yield keep a core's other hardware thread free.
constexpr int kPausesAfterYield = 8;

}  // namespace

void IdleWait::pause() {
  const int64_t now = platform_tick_ns();
  if (since_ns_ == 0) since_ns_ = now;
  if (now - since_ns_ < kSpinNs) {
    for (int i = 0; i < kSpinPauses; ++i) platform_cpu_relax();
    return;
  }
  platform_yield(now - since_ns_);
  for (int i = 0; i < kPausesAfterYield; ++i) platform_cpu_relax();
}
