/*
 * Runs the root master's rounds over the other ranks: it sends one request to each, then services
 * messages until every handler shows the expected answer. It also handles the non root master's
 * side of log-off and machine information. Completion is read from flags and states in the
 * ProcessorHandler table, which the result dispatcher updates while YBWCManager_WaitForPeers
 * services messages. The stages run as start-up, machine information, log-off and shutdown.
 * YBWCManager_WaitForSyncAfterBroadcast is run by a non root master and counts rank 0 among its
 * peers.
 */
#include "cluster/membership.h"

#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/engine_hooks.h"
#include "cluster/message_send.h"
#include "cluster/mpi_wrapper.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/search_handlers.h"

namespace {

// The shortest span between two services of the wait loop.
constexpr uint32_t kWaitRoundMs = 10;

// What still runs when the root master logs the others off (a "quit" or the
// end of input during a search) is ended first, so that every rank can take
// the log-off: a remote test is stopped and its result awaited; the search's
// own search is the distributed search's to stop.
void stop_running_searches(YBWCManager* manager) {
  // The wait's code is dropped, and a fatal error bounds this wait, so the log-off always goes on
  // afterwards.
  if (manager->nState == NODE_STATE_REMOTE_TEST) {
    YBWCManager_HookStop(manager);
    YBWCManager_WaitForPeers(
        manager, "YBWCManager_WaitForNonRootMasterLoggedOff",
        [manager] { return manager->nState != NODE_STATE_REMOTE_TEST; }, true);
    return;
  }
  // Outside a remote test, the registered handler, if any, stops the search.
  if (const auto stop = YBWCManager_SearchMessageHandlers().stop_running_search) stop(manager);
}

}  // namespace

bool YBWCManager_EveryPeer(const YBWCManager* manager, const std::function<bool(const ProcessorHandler&)>& test,
                           bool every_other_rank) {
  // Rank 0 is skipped unless every_other_rank is set, and this process's own rank always is. A
  // missing handler fails the test. With no peers the result is true.
  for (int32_t rank = every_other_rank ? 0 : 1; rank < manager->nSize && rank < kMaxProcessors; rank++) {
    if (rank == manager->nRank) continue;
    const ProcessorHandler* handler = manager->pProcessorHandlers[rank];
    if (handler == nullptr || !test(*handler)) return false;
  }
  return true;
}

int32_t YBWCManager_SendToPeers(YBWCManager* manager, const char* operation, const char* init_name,
                                const std::function<int32_t(Request*)>& init, bool stop_at_first_failure,
                                bool every_other_rank) {
  int32_t first_code = 0;
  // Unlike EveryPeer, this loop has no kMaxProcessors bound.
  for (int32_t rank = every_other_rank ? 0 : 1; rank < manager->nSize; rank++) {
    if (rank == manager->nRank) continue;
    const int32_t code = send_request(rank, operation, init_name, init);
    if (code == 0) continue;
    // Ranks are served in ascending order, and only the first failure's code is returned.
    if (first_code == 0) first_code = code;
    if (stop_at_first_failure) break;
  }
  return first_code;
}

int32_t YBWCManager_WaitForPeers(YBWCManager* manager, const char* operation, const std::function<bool()>& done,
                                 bool bounded_on_fatal) {
  Timer round{Timer_Now(), kWaitRoundMs, 1, 0};
  double fatal_since = -1.0;
  for (;;) {
    // Answers arrive only through servicing, so done is checked after each service, never before
    // the first.
    const int32_t code = YBWCManager_ServiceMessages(manager);
    if (code != 0) {
      QLOG(1, "ERROR %s(... failed at YBWCManager_ServiceMessages(..., errorcode = %d\n", operation, code);
      return code;
    }
    if (done()) return 0;
    // The fatal clock starts when the flag is first seen. The difference is scaled by 1000 to
    // compare with the millisecond limit, so the wait ends with 15 after 3000 ms. Without
    // bounded_on_fatal the loop ends only on done or a service failure.
    if (bounded_on_fatal && manager->bFatalInProgress) {
      if (fatal_since < 0) fatal_since = Timer_Now();
      if ((Timer_Now() - fatal_since) * 1000 >= kFatalShutdownWaitMs) {
        QLOG(1, "ERROR %s(... no answer from every rank while a fatal error ends the process\n", operation);
        return 15;
      }
    }
    Timer_WaitForInterval(&round);
  }
}

int32_t YBWCManager_WaitForNonRootMasterStartedUp(YBWCManager* manager) {
  constexpr const char* kName = "YBWCManager_WaitForNonRootMasterStartedUp";
  // Stops at the first rank that cannot be invited; the wait that follows has no time bound.
  const int32_t code = YBWCManager_SendToPeers(manager, kName, "Request_InitRootMasterLogonInvitation",
                                               Request_InitRootMasterLogonInvitation, true);
  if (code != 0) return code;
  const int32_t wait = YBWCManager_WaitForPeers(manager, kName, [manager] {
    return YBWCManager_EveryPeer(manager, [](const ProcessorHandler& h) { return h.bLoggedOn != 0; });
  });
  if (wait != 0) return wait;
  // Set only once every peer has logged on.
  manager->bNonRootMastersStartedUp = 1;
  return 0;
}

int32_t YBWCManager_SendMachineInfo(YBWCManager* manager) {
  // There is no wait, because a non root master sends no answer to the machine information.
  return YBWCManager_SendToPeers(manager, "YBWCManager_SendMachineInfo", "Request_InitRootMasterMachineInfo",
                                 Request_InitRootMasterMachineInfo, true);
}

int32_t YBWCManager_WaitForNonRootMasterLoggedOff(YBWCManager* manager) {
  constexpr const char* kName = "YBWCManager_WaitForNonRootMasterLoggedOff";
  // Stopped first, so every rank is free to take the log-off invitation.
  stop_running_searches(manager);
  const int32_t code = YBWCManager_SendToPeers(manager, kName, "Request_InitRootMasterLogoffInvitation",
                                               Request_InitRootMasterLogoffInvitation, true);
  if (code != 0) return code;
  return YBWCManager_WaitForPeers(
      manager, kName,
      [manager] { return YBWCManager_EveryPeer(manager, [](const ProcessorHandler& h) { return h.nState == PROCESSOR_STATE_LOGGED_OFF; }); },
      true);
}

int32_t YBWCManager_WaitForNonRootMasterShutdown(YBWCManager* manager) {
  constexpr const char* kName = "YBWCManager_WaitForNonRootMasterShutdown";
  const int32_t code = YBWCManager_SendToPeers(manager, kName, "Request_InitRootMasterShutdown",
                                               Request_InitRootMasterShutdown, true);
  if (code != 0) return code;
  return YBWCManager_WaitForPeers(
      manager, kName, [manager] { return YBWCManager_AllNonRootMastersShutDown(manager); }, true);
}

uint32_t YBWCManager_FinalizeDelayMs(const YBWCManager* manager) {
  if (manager->nSize <= 1 || manager->nRank < 0) return 0;
  // No broadcast targets means every rank is on one host, and then there is no delay.
  if (!manager->bHasHashTableBroadcastTargets) return 0;
  if (manager->bRootMaster) return 0;
  // The delay is (2 + size - 1 - rank) × 100 ms: in a four-rank job rank 3 waits 200 ms, rank 2
  // 300 ms and rank 1 400 ms, while the root master waits 0.
  return static_cast<uint32_t>(2 + manager->nSize - 1 - manager->nRank) * kFinalizeStaggerMs;
}

bool YBWCManager_AllNonRootMastersShutDown(const YBWCManager* manager) {
  return YBWCManager_EveryPeer(manager, [](const ProcessorHandler& h) { return h.nState == PROCESSOR_STATE_SHUT_DOWN; });
}

int32_t YBWCManager_WaitForSyncAfterBroadcast(YBWCManager* manager) {
  constexpr const char* kName = "YBWCManager_WaitForSyncAfterBroadcast";
  // Counters and flags are cleared before sending, so answers from an earlier round cannot
  // complete this one.
  manager->nSyncedAfterBroadcastCount = 0;
  for (int32_t rank = 0; rank < manager->nSize; rank++)
    if (ProcessorHandler* handler = ProcessorHandler_Of(rank)) handler->bSyncedAfterBroadcast = 0;
  // Goes to every other rank, rank 0 included, and a failed send does not stop the round.
  const int32_t code = YBWCManager_SendToPeers(manager, kName, "Request_InitNonRootMasterSyncAfterBroadcast",
                                               Request_InitNonRootMasterSyncAfterBroadcast, false, true);
  if (code != 0) return code;
  return YBWCManager_WaitForPeers(manager, kName, [manager] {
    return YBWCManager_EveryPeer(
        manager, [](const ProcessorHandler& h) { return h.bSyncedAfterBroadcast != 0; }, true);
  });
}

int32_t YBWCManager_ActionsForLogoffInvitation(YBWCManager* manager, const Request* request) {
  // Set to idle before the sync, so the node takes no further search work while logging off.
  manager->nState = NODE_STATE_IDLE;
  const int32_t code = YBWCManager_WaitForSyncAfterBroadcast(manager);
  // A failed sync is logged, but the log-off still goes on and is answered so the root master's
  // wait can end; the sync's code takes precedence over the answer's.
  if (code != 0)
    QLOG(1, "ERROR RequestDispatcher_Dispatch(... failed at YBWCManager_WaitForSyncAfterBroadcast(..., errorcode = %d\n",
         code);
  manager->bLoggedOn = 0;
  // Detached before the answer is sent.
  YBWCManager_DetachSharedSegments(manager);
  const int32_t answer = send_result(request->nSource, "RequestDispatcher_Dispatch", "Result_InitNonRootMasterLogoff",
                                     Result_InitNonRootMasterLogoff);
  return code != 0 ? code : answer;
}

void YBWCManager_DetachSharedSegments(YBWCManager*) {
  // Does nothing when no detach hook is registered.
  if (const auto detach = YBWCManager_GetEngineHooks()->detach_shared_tables) detach();
}

void YBWCManager_ActionsForMachineInfo(YBWCManager* manager) {
  // The topology comes first because the priority check reads the handlers' names; the table hook
  // runs last, after the broadcast switches are set.
  YBWCManager_AnalyzeHostTopology(manager);
  YBWCManager_AdjustProcessPriority(manager);
  if (const auto alloc = YBWCManager_GetEngineHooks()->alloc_tables) alloc();
}
