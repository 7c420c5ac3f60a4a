#include "distributed/parked_requests.h"

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/message_send.h"
#include "distributed/work_distribution.h"
#include "platform/clock.h"
#include "search/search_frame.h"
#include "search/stack.h"

namespace {

struct ParkedRequest {
  int32_t nSlave;
  int32_t nSyncPositionId;
  int64_t nSinceNs;
};

ParkedRequest Parked[kParkedRequestCapacity];
int ParkedCount = 0;
bool Serving = false;

ParkedRequest take(int i) {
  const ParkedRequest request = Parked[i];
  for (int k = i + 1; k < ParkedCount; ++k) Parked[k - 1] = Parked[k];
  --ParkedCount;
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
  if (manager->pConfiguration->nParkedWorkRequestTimeoutUs <= 0 || ParkedCount >= kParkedRequestCapacity)
    return false;
  // A rank asks one request at a time; an older one of the same rank is stale.
  for (int i = 0; i < ParkedCount; ++i)
    if (Parked[i].nSlave == slave) {
      const ParkedRequest old = take(i);
      refuse(old.nSlave, old.nSyncPositionId);
      break;
    }
  Parked[ParkedCount++] = ParkedRequest{slave, sync_position_id, platform_tick_ns()};
  return true;
}

void YBWCManager_ServeParkedWorkRequests(YBWCManager* manager) {
  if (ParkedCount == 0 || Serving) return;
  Serving = true;
  const int64_t timeout_ns = static_cast<int64_t>(manager->pConfiguration->nParkedWorkRequestTimeoutUs) * 1000;
  const int64_t now = platform_tick_ns();
  for (int i = 0; i < ParkedCount;) {
    if (!can_still_serve(manager, Parked[i].nSyncPositionId) || now - Parked[i].nSinceNs >= timeout_ns) {
      const ParkedRequest request = take(i);
      refuse(request.nSlave, request.nSyncPositionId);
      continue;
    }
    ++i;
  }
  // One look at the stack serves the oldest request; while it finds work the
  // next one gets a look too (a scan that found nothing would find nothing
  // for the others either).
  while (ParkedCount > 0 && !busy_now(manager)) {
    const ParkedRequest oldest = Parked[0];
    ++manager->nCheckSendWorkRecursionLevel;
    const bool sent = Stack_HasSendWorkToSlave(oldest.nSlave, oldest.nSyncPositionId);
    --manager->nCheckSendWorkRecursionLevel;
    if (!sent) break;
    // The send serviced messages: the request is looked up again before it goes.
    for (int i = 0; i < ParkedCount; ++i)
      if (Parked[i].nSlave == oldest.nSlave && Parked[i].nSinceNs == oldest.nSinceNs) {
        take(i);
        break;
      }
  }
  Serving = false;
}

int YBWCManager_ParkedWorkRequestCount() { return ParkedCount; }
