#include "distributed/stop_latency.h"

#include <algorithm>
#include <cinttypes>
#include <unordered_map>

#include "base/log.h"
#include "base/time_account.h"

namespace {

// Stops are few (one per held move of an ended entry); the bound only guards
// against answers that never come, should a peer be lost.
constexpr size_t kMaxOutstanding = 1 << 16;

struct StopLatency {
  int64_t nSent;      // stops sent for items
  int64_t nAnswered;  // of those, answered
  int64_t nTotalNs;   // summed over the answered ones
  int64_t nLongestNs;
};

StopLatency Latency{};
std::unordered_map<int64_t, int64_t> SentNs;  // by work id

}  // namespace

void YBWCManager_NoteStopSent(int64_t work_id) {
  if (SentNs.size() >= kMaxOutstanding) SentNs.clear();
  // A second stop of the same item (a stop of the whole stack after its entry's) keeps the first time.
  if (SentNs.emplace(work_id, time_account_last_turn_ns()).second) ++Latency.nSent;
}

void YBWCManager_NoteItemAnswered(int64_t work_id) {
  if (SentNs.empty()) return;
  const auto sent = SentNs.find(work_id);
  if (sent == SentNs.end()) return;
  const int64_t ns = std::max<int64_t>(time_account_last_turn_ns() - sent->second, 0);
  SentNs.erase(sent);
  ++Latency.nAnswered;
  Latency.nTotalNs += ns;
  Latency.nLongestNs = std::max(Latency.nLongestNs, ns);
}

void YBWCManager_LogStopLatency() {
  if (Latency.nSent == 0) return;
  const double mean_us =
      Latency.nAnswered > 0 ? static_cast<double>(Latency.nTotalNs) / static_cast<double>(Latency.nAnswered) / 1e3 : 0.0;
  QLOG(0, "INFO stopped items: %" PRId64 " stops sent, %" PRId64 " answered after %.1f us on average (longest %.1f us)\n",
       Latency.nSent, Latency.nAnswered, mean_us, static_cast<double>(Latency.nLongestNs) / 1e3);
}
