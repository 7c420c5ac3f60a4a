#pragma once
// How long a supporting process waits for work, wait by wait. A wait begins
// when the process turns to waiting for work and ends when it turns to a
// search (its next item) or goes idle (the job's search is over); the
// messages it takes in between belong to the wait. The first wait of a
// search, the one that began as the search did, is the time to its first item.
#include <cstdint>

#include "base/time_account.h"

struct WaitLengths {
  // Waits that ended with an item, by length: under 0.1 ms, 0.1-1 ms, 1-10 ms, 10 ms and more.
  static constexpr int kClasses = 4;
  int64_t nCount[kClasses];
  int64_t nNs[kClasses];
  // Of those, the first waits of their searches.
  int64_t nFirstCount;
  int64_t nFirstNs;
  int64_t nFirstLongestNs;
  // Waits the end of the search cut short (no item came).
  int64_t nCutShortCount;
  int64_t nCutShortNs;
};

class WaitLengthRecorder {
 public:
  // True when a turn from `from` to `to` opens or closes a wait, so that only
  // those turns need the clock.
  bool marks(TimeShare from, TimeShare to) const;
  // The process turns from `from` to `to` at `now_ns`.
  void turn(TimeShare from, TimeShare to, int64_t now_ns);
  const WaitLengths& lengths() const { return lengths_; }
  void reset();

 private:
  WaitLengths lengths_{};
  int64_t openSinceNs_ = -1;  // -1: no wait open
  bool openIsFirst_ = false;
};
