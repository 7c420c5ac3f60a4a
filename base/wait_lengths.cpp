/*
 * Measures how long a supporting process waits for work. `marks` decides whether a turn of
 * activity matters: while no wait is open, only a turn to waiting for work does, and it opens one.
 * While a wait is open, only a turn to item work, own search or idle does, and it closes it.
 * `turn` repeats the same test, so a caller can skip reading the clock for every other turn.
 */
#include "base/wait_lengths.h"

#include <algorithm>

namespace {

// A wait ends with the search of an item, or with the job's search.
bool ends_a_wait(TimeShare to) {
  return to == TimeShare::WorkItems || to == TimeShare::OwnSearch || to == TimeShare::Idle;
}

// The length class of a wait of `ns` nanoseconds.
int wait_length_class(int64_t ns) {
  // Upper bounds of classes 0 to 2; a wait of 500'000 ns passes the first bound only and lands in
  // class 1 (0.1-1 ms), and 20'000'000 ns passes all three and lands in class 3.
  constexpr int64_t kBounds[WaitLengths::kClasses - 1] = {100'000, 1'000'000, 10'000'000};
  int k = 0;
  while (k < WaitLengths::kClasses - 1 && ns >= kBounds[k]) ++k;
  return k;
}

}  // namespace

bool WaitLengthRecorder::marks(TimeShare from, TimeShare to) const {
  if (from == to) return false;
  return openSinceNs_ < 0 ? to == TimeShare::WaitingForWork : ends_a_wait(to);
}

void WaitLengthRecorder::turn(TimeShare from, TimeShare to, int64_t now_ns) {
  if (!marks(from, to)) return;
  if (openSinceNs_ < 0) {
    openSinceNs_ = now_ns;
    // A wait counts as a search's first wait only when it opened straight from idle.
    openIsFirst_ = from == TimeShare::Idle;
    return;
  }
  const int64_t ns = std::max<int64_t>(now_ns - openSinceNs_, 0);
  openSinceNs_ = -1;
  // Waits cut short by idle are kept apart from the length classes and the first-wait totals.
  if (to == TimeShare::Idle) {
    ++lengths_.nCutShortCount;
    lengths_.nCutShortNs += ns;
    return;
  }
  const int k = wait_length_class(ns);
  ++lengths_.nCount[k];
  lengths_.nNs[k] += ns;
  if (!openIsFirst_) return;
  ++lengths_.nFirstCount;
  lengths_.nFirstNs += ns;
  lengths_.nFirstLongestNs = std::max(lengths_.nFirstLongestNs, ns);
}

void WaitLengthRecorder::reset() { *this = WaitLengthRecorder{}; }
