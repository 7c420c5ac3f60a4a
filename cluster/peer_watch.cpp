/*
 * Keeps one last-heard time per rank in a file-wide record: PeerWatch_Heard stamps it, and
 * PeerWatch_Tick, called on each message service, compares it with the clock on every 16th call.
 * On the root master the tick also sends heartbeat requests to the watched ranks, at most once per
 * interval. A non-root rank watches only rank 0. A rank silent for longer than the configured
 * timeout is logged and passed to the installed lost handler. Reset clears every time but keeps
 * the handler.
 */
#include "cluster/peer_watch.h"

#include <array>

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/message_send.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "platform/clock.h"

namespace {

constexpr int64_t kHeartbeatIntervalNs = 1'000'000'000;
// The clock is read on every 16th service only: a searching rank services
// every few microseconds.
constexpr int32_t kTicksPerLook = 16;

struct PeerWatch {
  std::array<int64_t, kMaxProcessors> nLastHeardNs{};  // 0: not watched yet
  int64_t nNextHeartbeatNs = 0;
  int64_t nLastLookNs = 0;
  int32_t nTicks = 0;
  PeerLostHandler pLost = nullptr;
};
PeerWatch Watch;

// A rank never watches itself. A non-root rank watches only rank 0, and only once it is logged on.
// The root master watches each rank whose handler exists and is logged on.
bool watched(const YBWCManager* manager, int32_t rank) {
  if (rank == manager->nRank) return false;
  if (!manager->bRootMaster) return rank == 0 && manager->bLoggedOn;
  const ProcessorHandler* handler = ProcessorHandler_Of(rank);
  return handler != nullptr && handler->bLoggedOn;
}

void send_heartbeats(YBWCManager* manager) {
  for (int32_t rank = 1; rank < manager->nSize && rank < kMaxProcessors; ++rank)
    if (watched(manager, rank))
      send_request(rank, "PeerWatch_Tick", "Request_InitRootMasterHeartbeat", Request_InitRootMasterHeartbeat);
}

}  // namespace

void PeerWatch_SetLostHandler(PeerLostHandler handler) { Watch.pLost = handler; }

void PeerWatch_Heard(int32_t rank) {
  if (rank >= 0 && rank < kMaxProcessors) Watch.nLastHeardNs[rank] = platform_tick_ns();
}

void PeerWatch_Reset() {
  const PeerLostHandler lost = Watch.pLost;
  Watch = PeerWatch{};
  Watch.pLost = lost;
}

void PeerWatch_Tick(YBWCManager* manager) {
  if (++Watch.nTicks < kTicksPerLook) return;
  Watch.nTicks = 0;
  const int64_t timeout_ms = manager->pConfiguration->nPeerTimeoutMs;
  // A timeout of zero or less turns watching off, and so does a one-rank job or a fatal error in
  // progress. The tick counter has already been reset at this point.
  if (timeout_ms <= 0 || manager->nSize <= 1 || manager->bFatalInProgress) return;
  const int64_t now = platform_tick_ns();
  // Example: 10000 ms gives 10'000'000'000 ns, so two looks more than 5 s apart restart every
  // silence.
  const int64_t timeout_ns = timeout_ms * 1'000'000;
  // A process that did not look for a while (stopped, or busy outside the
  // search) heard nothing meanwhile: the others' silence counts from now.
  const bool stood_still = Watch.nLastLookNs != 0 && now - Watch.nLastLookNs > timeout_ns / 2;
  Watch.nLastLookNs = now;
  if (manager->bRootMaster && now >= Watch.nNextHeartbeatNs) {
    Watch.nNextHeartbeatNs = now + kHeartbeatIntervalNs;
    send_heartbeats(manager);
  }
  // The root master checks every rank of the job; any other rank checks rank 0 alone.
  const int32_t last = manager->bRootMaster ? manager->nSize - 1 : 0;
  for (int32_t rank = 0; rank <= last && rank < kMaxProcessors; ++rank) {
    int64_t& heard = Watch.nLastHeardNs[rank];
    if (!watched(manager, rank)) {
      // Clearing the time of an unwatched rank makes its silence, once it is watched again, count
      // from its first look rather than from a stale time.
      heard = 0;
      continue;
    }
    if (heard == 0 || stood_still) heard = now;
    const int64_t silent_ns = now - heard;
    if (silent_ns <= timeout_ns) continue;
    QLOG(0, "ERROR rank %d has not been heard from for %lld ms: the job is ended\n", rank,
         static_cast<long long>(silent_ns / 1'000'000));
    if (Watch.pLost != nullptr) Watch.pLost(rank, silent_ns / 1'000'000);
    heard = now;  // without a handler (tests), the next timeout counts anew
  }
}
