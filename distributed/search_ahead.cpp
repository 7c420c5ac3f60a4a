#include "distributed/search_ahead.h"

#include <cinttypes>

#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/message_service.h"
#include "cluster/result.h"
#include "distributed/distributed_state.h"
#include "distributed/work_item.h"
#include "distributed/work_requests.h"
#include "search/driver.h"
#include "search/search_frame.h"
#include "search/search_records.h"

namespace {

bool ItemKept = false;
Result Kept;                      // the item that ended the search ahead (a record of 8 KB and more)
int32_t FinishedPosition = -1;    // a search ahead that ran out of depths is not repeated for its position
int64_t Searches = 0;
int64_t Nodes = 0;
int64_t ItemsKept = 0;

// Only a rank that supports the job's search without an item searches ahead.
bool may_search_ahead(const YBWCManager* manager) {
  return manager->nState == NODE_STATE_SUPPORT_SEARCH || manager->nState == NODE_STATE_WAITING_FOR_WORK;
}

// In a job across hosts only over a fast network, known from this rank's
// work requests there: over a slow one the stores it broadcasts and its later
// answers to requests cost more than its entries bring (simulated at 50 us
// one way it made the job slower, at 2 us faster).
bool network_fast_enough(const YBWCManager* manager) {
  if (manager->nHostCount <= 1) return true;
  const int64_t shortest_ns = distributed_state().nOtherHostRoundTripMinNs;
  return shortest_ns >= 0 && shortest_ns < 1000LL * manager->pConfiguration->nSearchAheadRoundTripUs;
}

void end_search_ahead() {
  search_frame_t& bottom = search_bottom_frame();
  bottom.info->stop = true;
  bottom.control->bStoppingActive = true;  // left at the next poll, not at the next check
}

}  // namespace

bool YBWCManager_SearchingAhead() { return YBWCManager_GetInstance()->bSearchingAhead != 0; }

void YBWCManager_SearchAhead(YBWCManager* manager) {
  if (manager->bSearchingAhead || !manager->pConfiguration->bSearchAheadWhileWaiting) return;
  if (!may_search_ahead(manager) || manager->nSize < manager->pConfiguration->nSearchAheadMinRanks) return;
  if (FinishedPosition == manager->nSyncPositionId || search_frame_count() != 1 || !network_fast_enough(manager)) return;
  manager->bSearchingAhead = 1;
  ItemKept = false;
  ++Searches;
  const int64_t item_nodes = SearchCurrent->node_nb;  // what the next result reports goes on from here
  const int64_t total_before = manager->nTotalNodes;
  search_clear();
  SearchLimits->bInfinite = true;
  SearchCurrent->node_nb = 0;
  search();
  const bool stopped = SearchInfo->stop || SearchControl->bStoppingActive;
  SearchInfo->stop = false;
  SearchControl->bStoppingActive = false;
  SearchCurrent->node_nb = item_nodes;
  // The job's statistics count the job's nodes (no new position can come
  // during a search ahead); the searches ahead have a line of their own.
  const int64_t ahead = manager->nTotalNodes - total_before;
  Nodes += ahead;
  manager->nTotalNodes = total_before;
  manager->nNodesOfEarlierPositions += ahead;
  if (!stopped) FinishedPosition = manager->nSyncPositionId;
  manager->bSearchingAhead = 0;
  // The item that ended it is searched now; should the job's search have
  // ended meanwhile, it is dropped as one that came after the end would be.
  const bool kept = ItemKept;
  ItemKept = false;
  if (kept && manager->nState == NODE_STATE_WAITING_FOR_WORK) {
    const int32_t code = pellam_actions_for_work_available_received(manager, &Kept);
    if (code != 0) QLOG(1, "ERROR YBWCManager_SearchAhead(... the kept work item failed, errorcode = %d\n", code);
  }
  // The root's requests that came meanwhile (the next position, an option).
  YBWCManager_DispatchDelayedRequests(manager);
}

int32_t YBWCManager_KeepItemForAfterSearchAhead(const Result* item) {
  Kept = *item;
  ItemKept = true;
  ++ItemsKept;
  end_search_ahead();
  return 0;
}

void YBWCManager_SearchAheadPoll(YBWCManager* manager) {
  if (!manager->bSearchingAhead) return;
  if (!may_search_ahead(manager) || manager->pDelayedRequestHead != nullptr) {
    end_search_ahead();
    return;
  }
  YBWCManager_CheckSendRequestForWork(manager);
}

void YBWCManager_LogSearchAhead() {
  if (Searches == 0) return;
  QLOG(0, "INFO search ahead: %" PRId64 " searches, %" PRId64 " nodes, %" PRId64 " ended by an item\n", Searches, Nodes,
       ItemsKept);
}
