#include "distributed/search_ahead.h"

#include <cinttypes>

#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/result.h"
#include "distributed/work_item.h"
#include "distributed/work_requests.h"
#include "search/driver.h"
#include "search/search_frame.h"
#include "search/search_records.h"

namespace {

bool Running = false;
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

void end_search_ahead() {
  search_frame_t& bottom = search_bottom_frame();
  bottom.info->stop = true;
  bottom.control->bStoppingActive = true;  // left at the next poll, not at the next check
}

}  // namespace

bool YBWCManager_SearchingAhead() { return Running; }

void YBWCManager_SearchAhead(YBWCManager* manager) {
  if (Running || !manager->pConfiguration->bSearchAheadWhileWaiting || !may_search_ahead(manager)) return;
  if (FinishedPosition == manager->nSyncPositionId || search_frame_count() != 1) return;
  Running = true;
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
  Nodes += manager->nTotalNodes - total_before;
  if (!stopped) FinishedPosition = manager->nSyncPositionId;
  Running = false;
  if (!ItemKept) return;
  ItemKept = false;
  // The job's search ended while the search ahead unwound: the item is
  // dropped as one that came after the end would be.
  if (manager->nState != NODE_STATE_WAITING_FOR_WORK) return;
  const int32_t code = pellam_actions_for_work_available_received(manager, &Kept);
  if (code != 0) QLOG(1, "ERROR YBWCManager_SearchAhead(... the kept work item failed, errorcode = %d\n", code);
}

int32_t YBWCManager_KeepItemForAfterSearchAhead(const Result* item) {
  Kept = *item;
  ItemKept = true;
  ++ItemsKept;
  end_search_ahead();
  return 0;
}

void YBWCManager_SearchAheadPoll(YBWCManager* manager) {
  if (!Running) return;
  if (!may_search_ahead(manager)) {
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
