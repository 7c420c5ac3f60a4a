#include "distributed/parked_requests.h"

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/message_send.h"
#include "distributed/distributed_state.h"
#include "distributed/work_distribution.h"
#include "platform/clock.h"
#include "search/search_frame.h"
#include "search/stack.h"

namespace {

ParkedRequest* parked() { return distributed_state().parked; }
int& parked_count() { return distributed_state().nParkedCount; }

ParkedRequest take(int i) {
  const ParkedRequest request = parked()[i];
  for (int k = i + 1; k < parked_count(); ++k) parked()[k - 1] = parked()[k];
  --parked_count();
  return request;
}

// The stack can still hand out moves for this position: a request may wait.
bool can_still_serve(const YBWCManager* manager, int32_t sync_position_id) {
  return manager->nState == NODE_STATE_SEARCHING && sync_position_id == manager->nSyncPositionId &&
         (manager->bRootMaster || !manager->pConfiguration->bOnlyDistributeWorkOfRootMaster) &&
         !search_top_frame().control->bSearchFinishing;
}

// Nothing passes work out just now (a stop or a send is under way): the
// requests wait for the next round.
bool busy_now(const YBWCManager* manager) {
  return search_top_frame().control->bStoppingActive || manager->bStackStopgActive ||
         !manager->bEnableWorkDistribution || Stack.nUpdateSearchWindowRecursionLevel != 0 ||
         manager->nCheckSendWorkRecursionLevel != 0;
}

int32_t refuse(int32_t slave, int32_t sync_position_id) {
  return send_result(slave, "YBWCManager_ServeParkedWorkRequests", "Result_InitMasterNoWorkAvailable",
                     [sync_position_id](Result* result) {
                       return Result_InitMasterNoWorkAvailable(result, sync_position_id);
                     });
}

}  // namespace

bool YBWCManager_ParkWorkRequest(YBWCManager* manager, int32_t slave, int32_t sync_position_id) {
  if (manager->pConfiguration->nParkedWorkRequestTimeoutUs <= 0 || parked_count() >= kParkedRequestCapacity)
    return false;
  // A rank asks one request at a time; an older one of the same rank is stale.
  for (int i = 0; i < parked_count(); ++i)
    if (parked()[i].nSlave == slave) {
      const ParkedRequest old = take(i);
      refuse(old.nSlave, old.nSyncPositionId);
      break;
    }
  parked()[parked_count()++] = ParkedRequest{slave, sync_position_id, platform_tick_ns()};
  return true;
}

void YBWCManager_ServeParkedWorkRequests(YBWCManager* manager) {
  if (parked_count() == 0 || distributed_state().bServingParked) return;
  distributed_state().bServingParked = true;
  const int64_t timeout_ns = static_cast<int64_t>(manager->pConfiguration->nParkedWorkRequestTimeoutUs) * 1000;
  const int64_t now = platform_tick_ns();
  for (int i = 0; i < parked_count();) {
    if (!can_still_serve(manager, parked()[i].nSyncPositionId) || now - parked()[i].nSinceNs >= timeout_ns) {
      const ParkedRequest request = take(i);
      refuse(request.nSlave, request.nSyncPositionId);
      continue;
    }
    ++i;
  }
  // One look at the stack serves the oldest request; while it finds work the
  // next one gets a look too (a scan that found nothing would find nothing
  // for the others either).
  while (parked_count() > 0 && !busy_now(manager)) {
    const ParkedRequest oldest = parked()[0];
    ++manager->nCheckSendWorkRecursionLevel;
    const bool sent = Stack_HasSendWorkToSlave(oldest.nSlave, oldest.nSyncPositionId);
    --manager->nCheckSendWorkRecursionLevel;
    if (!sent) break;
    // The send serviced messages: the request is looked up again before it goes.
    for (int i = 0; i < parked_count(); ++i)
      if (parked()[i].nSlave == oldest.nSlave && parked()[i].nSinceNs == oldest.nSinceNs) {
        take(i);
        break;
      }
  }
  distributed_state().bServingParked = false;
}

int YBWCManager_ParkedWorkRequestCount() { return parked_count(); }
