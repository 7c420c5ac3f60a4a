/*
 * Lets a process that supports the search ask other ranks for work and handle their answers.
 * YBWCManager_CheckSendRequestForWork sends one request, once YBWCManager_IsTimeToRequestWork
 * allows it, to the rank YBWCManager_ChooseWorkTarget picks, and moves the manager to
 * NODE_STATE_WAITING_FOR_WORK. YBWCManager_ActionsForWorkAnswer acts on an answer only in that
 * state: it either runs the item or goes back to NODE_STATE_SUPPORT_SEARCH and counts a refusal.
 * The send time, refusal streak, next allowed request time, last master and round-trip statistics
 * in distributed_state() tie these steps together.
 */
#include "distributed/work_requests.h"

#include <algorithm>
#include <cinttypes>

#include "base/configuration.h"
#include "base/log.h"
#include "base/random.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/host_topology.h"
#include "cluster/message_service.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/table_replication.h"
#include "distributed/distributed_state.h"
#include "distributed/helping.h"
#include "distributed/search_ahead.h"
#include "distributed/work_item.h"
#include "platform/clock.h"

namespace {

// The pace of the requests while masters keep requests waiting (a timeout
// above 0): a refusal that comes at once (the master could not wait) delays
// the next request, doubling with each one in a row up to "Work Request Pause Limit";
// a refusal after a wait does not.
constexpr int64_t kFirstRequestPauseNs = 25000;

const PellamConfiguration& configuration(const YBWCManager* manager) { return *manager->pConfiguration; }

// A refusal that comes back within half the parked-request timeout counts as immediate and extends
// the streak; a later one ends it. Example: with a 1000 us timeout, a refusal after 300 us (below
// 500 us) is immediate. The pause is 25 us for the first immediate refusal in a row, 50 us for the
// second and 100 us for the third, capped at the pause limit. The shift is capped at 20, so the
// value stays far inside int64. With a timeout of 0 every refusal takes the waited branch and the
// pause is 0.
void note_refusal(const YBWCManager* manager) {
  const int64_t now = platform_tick_ns();
  const int64_t timeout_ns = static_cast<int64_t>(manager->pConfiguration->nParkedWorkRequestTimeoutUs) * 1000;
  DistributedState& state = distributed_state();
  if (now - state.nRequestSentNs < timeout_ns / 2) {
    ++state.nImmediateRefusals;
    ++state.nImmediateRefusalCount;
  } else {
    state.nImmediateRefusals = 0;
    ++state.nWaitedRefusalCount;
    state.nRefusalWaitNs += now - state.nRequestSentNs;
  }
  const int64_t limit_ns = static_cast<int64_t>(manager->pConfiguration->nWorkRequestPauseLimitUs) * 1000;
  const int64_t pause =
      state.nImmediateRefusals == 0 ? 0 : std::min(limit_ns, kFirstRequestPauseNs << std::min(state.nImmediateRefusals - 1, 20));
  state.nNextRequestNs = now + pause;
  state.nRequestPauseNs += pause;
}

bool any_rank_stands_by(const YBWCManager* manager) {
  for (int32_t rank = 0; rank < manager->nSize; ++rank)
    if (YBWCManager_RankStandsBy(manager, rank)) return true;
  return false;
}

// A send time of 0 or below means no request has been timed yet, so nothing is counted. A minimum
// below 0 means no other-host round trip has been recorded.
void count_round_trip(int32_t answering_rank) {
  DistributedState& state = distributed_state();
  const ProcessorHandler* h = ProcessorHandler_Of(answering_rank);
  if (state.nRequestSentNs <= 0 || h == nullptr) return;
  const int64_t ns = platform_tick_ns() - state.nRequestSentNs;
  if (h->bSameNode) {
    ++state.nOwnHostRoundTrips;
    state.nOwnHostRoundTripNs += ns;
    return;
  }
  ++state.nOtherHostRoundTrips;
  state.nOtherHostRoundTripNs += ns;
  if (state.nOtherHostRoundTripMinNs < 0 || ns < state.nOtherHostRoundTripMinNs) state.nOtherHostRoundTripMinNs = ns;
}

}  // namespace

// Means are in microseconds, and 0 for a host class with no round trips; the shortest time is kept
// for other hosts only.
void YBWCManager_LogWorkRoundTrips() {
  const DistributedState& state = distributed_state();
  if (state.nOwnHostRoundTrips + state.nOtherHostRoundTrips == 0) return;
  const auto mean_us = [](int64_t ns, int64_t count) { return count > 0 ? static_cast<double>(ns) / count / 1000.0 : 0.0; };
  const double shortest_us = state.nOtherHostRoundTrips > 0 ? state.nOtherHostRoundTripMinNs / 1000.0 : 0.0;
  QLOG(0, "INFO work request round trips: own host %" PRId64 " (mean %.1f us), other hosts %" PRId64
          " (mean %.1f us, shortest %.1f us)\n",
       state.nOwnHostRoundTrips, mean_us(state.nOwnHostRoundTripNs, state.nOwnHostRoundTrips),
       state.nOtherHostRoundTrips, mean_us(state.nOtherHostRoundTripNs, state.nOtherHostRoundTrips), shortest_us);
  QLOG(0, "INFO work request refusals: at once %" PRId64 ", after a wait %" PRId64 " (%.1f ms waited); pauses set %.1f ms\n",
       state.nImmediateRefusalCount, state.nWaitedRefusalCount, state.nRefusalWaitNs / 1e6, state.nRequestPauseNs / 1e6);
}

// Returns 0 whenever no request is due, so it can be called on every cycle; only a failure to
// build or send the request returns an error code.
int32_t YBWCManager_CheckSendRequestForWork(YBWCManager* manager) {
  if (!manager->bLoggedOn || manager->nState != NODE_STATE_SUPPORT_SEARCH) return 0;
  if (YBWCManager_RankStandsBy(manager, manager->nRank)) return 0;
  if (!YBWCManager_IsTimeToRequestWork(manager)) return 0;
  const int32_t target = YBWCManager_ChooseWorkTarget(manager);
  ProcessorHandler* handler = ProcessorHandler_Of(target);
  Request* request = handler != nullptr ? ProcessorHandler_CreateRequest(handler) : nullptr;
  if (request == nullptr) {
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... failed at ProcessorHandler_CreateRequest(..., errorcode = %d\n",
         kMessageErrorCode);
    return kMessageErrorCode;
  }
  const int32_t position_id = manager->nSyncPositionId;
  int32_t code = Request_InitSlaveTryToGetWork(request, position_id);
  if (code != 0) {
    request->bSendCancelled = 1;
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... failed at Request_InitSlaveTryToGetWork(..., errorcode = %d\n",
         code);
    return code;
  }
  // Creating the request may have serviced messages.
  if (!manager->bLoggedOn || manager->nState != NODE_STATE_SUPPORT_SEARCH) {
    request->bSendCancelled = 1;
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... unexpected state change: nState = %d\n", manager->nState);
    return 0;
  }
  // The request carries the position it was built for. An item for another position would be
  // dropped on arrival, so a position change during creation drops the request now.
  if (request->nSyncPositionId != manager->nSyncPositionId) {
    request->bSendCancelled = 1;
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... unexpected (2) nSyncPositionId change: expected = %d, actual = %d\n",
         request->nSyncPositionId, manager->nSyncPositionId);
    return 0;
  }
  // State and master are set before Request_Send because YBWCManager_ActionsForWorkAnswer ignores
  // answers in any other state. The send time set here is what the round-trip and refusal timings
  // measure from.
  manager->nState = NODE_STATE_WAITING_FOR_WORK;
  manager->nMasterId = target;
  distributed_state().nStopBeforeWorkId = -1;
  distributed_state().nRequestSentNs = platform_tick_ns();
  ++manager->nTotalWorkRequestedCount;
  code = Request_Send(request);
  if (code != 0) {
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... failed at Request_Send(..., errorcode = %d\n", code);
    // No answer will come: the node asks again later.
    if (manager->nState == NODE_STATE_WAITING_FOR_WORK) {
      manager->nState = NODE_STATE_SUPPORT_SEARCH;
      manager->nMasterId = -1;
    }
    return code;
  }
  if (manager->nState == NODE_STATE_WAITING_FOR_WORK && manager->nSyncPositionId != position_id)
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... unexpected (1) nSyncPositionId change: expected = %d, actual = %d\n",
         position_id, manager->nSyncPositionId);
  return 0;
}

// Two back-off modes. With a parked-request timeout above 0, the time set by note_refusal decides.
// Otherwise calls are counted: q = refusals in a row / factor, capped at 48, and the wait doubles
// from the "to double" value q - 1 times, capped at the limit. Example: factor 2 and 5 refusals
// give q = 2; with 10 to double and a limit of 100 the wait is 20. Then 20 calls return false
// while the counter climbs to 20, and the 21st returns true and resets it. With q = 0, every call
// returns true.
bool YBWCManager_IsTimeToRequestWork(YBWCManager* manager) {
  const PellamConfiguration& config = configuration(manager);
  if (config.nParkedWorkRequestTimeoutUs > 0) return platform_tick_ns() >= distributed_state().nNextRequestNs;
  const int32_t factor = std::max(config.nRequestForWorkRepeatBlockFactor, 1);
  const int32_t q = std::min(manager->nNoWorkAvailableInARow / factor, 48);
  int64_t wait = 0;
  if (q > 0) {
    const int64_t limit = std::max<int64_t>(config.nRequestForWorkWaitCounterLimit, 0);
    wait = std::max<int64_t>(config.nRequestForWorkWaitCounterToDouble, 0);
    // Doubling stops once the limit is reached, which keeps the product from overflowing.
    for (int32_t i = 1; i < q && wait < limit; i++) wait *= 2;
    wait = std::min(wait, limit);
  }
  if (manager->nRequestForWorkWaitCounter >= wait) {
    manager->nRequestForWorkWaitCounter = 0;
    return true;
  }
  ++manager->nRequestForWorkWaitCounter;
  return false;
}

// Seeds the generator on the first call only. The last master comes first while it is still
// usable. Otherwise a random askable rank is drawn, first among this host's ranks when
// own_host_first holds and then among all. When neither own_host_first nor a standing-by rank
// applies, the draw is made directly over all ranks.
int32_t YBWCManager_ChooseWorkTarget(YBWCManager* manager) {
  if (manager->bSeedRandom) {
    manager->bSeedRandom = 0;
    // Alike on every rank, every rank would ask the same ranks in the same
    // order; a seed of each rank's own spreads the requests.
    const uint32_t rank_part = configuration(manager).bWorkTargetSeedPerRank ? 7919u * static_cast<uint32_t>(manager->nRank) : 0u;
    random_seed(4711u + rank_part);
  }
  if (configuration(manager).bOnlyDistributeWorkOfRootMaster) return 0;
  const int64_t drawn = random_next();
  // The master of the last item first: its node most likely has brothers
  // left, where a rank drawn among many is most likely idle itself.
  const int32_t last = distributed_state().nLastMaster;
  // Cleared at once, so the last master gets only the next request first.
  distributed_state().nLastMaster = -1;
  const PellamConfiguration& config = configuration(manager);
  if (config.bAskLastMasterFirst && last >= 0 && last != manager->nRank && last < manager->nSize &&
      distributed_state().nLastMasterPosition == manager->nSyncPositionId && !YBWCManager_RankStandsBy(manager, last)) {
    const ProcessorHandler* h = ProcessorHandler_Of(last);
    const int64_t network_ns = distributed_state().nOtherHostRoundTripMinNs;
    // A negative minimum, which count_round_trip treats as none measured, passes this test too.
    if ((h != nullptr && h->bSameNode) || network_ns < 1000LL * config.nLastRemoteMasterRoundTripUs) return last;
  }
  // With other hosts in the job a rank of this host is asked first (its work
  // needs no network); after one of them has refused, any rank is. Ranks that
  // stand by have no work to give.
  const bool own_host_first = manager->bHasHashTableBroadcastTargets && !distributed_state().bLastRefusalFromOwnHost;
  if (own_host_first || any_rank_stands_by(manager)) {
    for (const bool own_host_only : {own_host_first, false}) {
      const auto askable = [manager, own_host_only](int32_t rank) {
        const ProcessorHandler* h = ProcessorHandler_Of(rank);
        return rank != manager->nRank && h != nullptr && (!own_host_only || h->bSameNode) &&
               !YBWCManager_RankStandsBy(manager, rank);
      };
      int32_t count = 0;
      for (int32_t rank = 0; rank < manager->nSize; ++rank) count += askable(rank) ? 1 : 0;
      if (count == 0) continue;
      // Picks the askable rank at this place in rank order. Example: count 3 and drawn 20000 give
      // 20000 * 3 / 32768 = 1, the second askable rank.
      int32_t wanted = static_cast<int32_t>(drawn * count / 32768);
      for (int32_t rank = 0; rank < manager->nSize; ++rank)
        if (askable(rank) && wanted-- == 0) return rank;
    }
  }
  // Example: nSize 4 and drawn 20000 give 2; on rank 2 that becomes rank 1.
  const int32_t rank = static_cast<int32_t>(drawn * manager->nSize / 32768);
  return rank == manager->nRank ? rank - 1 : rank;
}

// Help answers are handled whatever the state. Any other answer that arrives once this process is
// no longer waiting for work is dropped.
int32_t YBWCManager_ActionsForWorkAnswer(YBWCManager* manager, Result* answer) {
  if (YBWCManager_IsHelpAnswer(answer)) return YBWCManager_ActionsForHelpAnswer(manager, answer);
  if (manager->nState != NODE_STATE_WAITING_FOR_WORK) return 0;
  count_round_trip(answer->nSource);
  if (answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE) {
    manager->nMasterId = -1;
    manager->nState = NODE_STATE_SUPPORT_SEARCH;
    ++manager->nNoWorkAvailableInARow;
    note_refusal(manager);
    const ProcessorHandler* refuser = ProcessorHandler_Of(answer->nSource);
    // Read by YBWCManager_ChooseWorkTarget: after a refusal from this host, the next draw is among
    // all ranks.
    distributed_state().bLastRefusalFromOwnHost = refuser != nullptr && refuser->bSameNode;
    return YBWCManager_DispatchDelayedRequests(manager);
  }
  // An item ends every back-off: the refusal streak, the counter's doubling and the timed pause.
  manager->nNoWorkAvailableInARow = 0;
  distributed_state().nImmediateRefusals = 0;
  distributed_state().bLastRefusalFromOwnHost = false;
  distributed_state().nNextRequestNs = 0;
  // A stale item (the position has moved on) is dropped without counting a refusal.
  if (answer->nSyncPositionId != manager->nSyncPositionId) {
    QLOG(4, "WARNING ResultDispatcher_Dispatch(... work item for nSyncPositionId = %d received, but slave "
            "nSyncPositionId = %d\n",
         answer->nSyncPositionId, manager->nSyncPositionId);
    manager->nState = NODE_STATE_SUPPORT_SEARCH;
    return YBWCManager_DispatchDelayedRequests(manager);
  }
  // Lets the next YBWCManager_ChooseWorkTarget ask this master first, while the position stays the
  // same.
  distributed_state().nLastMaster = answer->nSource;
  distributed_state().nLastMasterPosition = answer->nSyncPositionId;
  YBWCManager_TakeOverWorkItemHistory(manager, answer);
  if (YBWCManager_SearchingAhead()) return YBWCManager_KeepItemForAfterSearchAhead(answer);
  const int32_t code = pellam_actions_for_work_available_received(manager, answer);
  if (manager->pConfiguration->nDebugWaitForWorkRate >= 1 && manager->pDumpTimers[1] != nullptr)
    Timer_Restart(manager->pDumpTimers[1]);
  return code;
}
