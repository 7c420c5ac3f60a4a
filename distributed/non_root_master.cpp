#include <cstdint>

#include "base/idle_wait.h"
#include "base/time_account.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/host_topology.h"
#include "cluster/message_service.h"
#include "distributed/distributed.h"
#include "distributed/parked_requests.h"
#include "distributed/search_ahead.h"
#include "distributed/work_requests.h"

namespace {

// Nothing to wait for while the others search: the job is idle, or this rank stands by.
bool nothing_to_do(const YBWCManager* manager) {
  return manager->nState == NODE_STATE_IDLE ||
         (manager->nState == NODE_STATE_SUPPORT_SEARCH && YBWCManager_RankStandsBy(manager, manager->nRank));
}

}  // namespace

void distributed_non_root_master_loop(YBWCManager* manager) {
  IdleWait idle;
  while (manager->nState != NODE_STATE_SHUTDOWN) {
    const int64_t taken = YBWCManager_MessagesTaken();
    const int64_t requested = manager->nTotalWorkRequestedCount;
    YBWCManager_ServiceMessages(manager);
    YBWCManager_ServeParkedWorkRequests(manager);
    YBWCManager_CheckSendRequestForWork(manager);
    if (nothing_to_do(manager)) {
      time_account_switch(TimeShare::Idle);
      Timer_WaitForInterval(manager->pNonRootPollTimer);
      continue;
    }
    // Supporting the job's search without a work item, or waiting for one:
    // a short pause when this round brought neither a message nor a request.
    time_account_switch(TimeShare::WaitingForWork);
    YBWCManager_SearchAhead(manager);
    if (taken == YBWCManager_MessagesTaken() && requested == manager->nTotalWorkRequestedCount)
      idle.pause();
    else
      idle.reset();
  }
  time_account_switch(TimeShare::Idle);
}
