#include "distributed/slave_cycle.h"

#include <algorithm>
#include <cinttypes>

#include "base/configuration.h"
#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/random.h"
#include "base/return_position.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "chess/attack.h"
#include "chess/killer.h"
#include "chess/legality.h"
#include "chess/make.h"
#include "chess/move.h"
#include "chess/trans.h"
#include "chess/value.h"
#include "platform/clock.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/host_topology.h"
#include "cluster/message_send.h"
#include "distributed/helping.h"
#include "distributed/parked_requests.h"
#include "cluster/message_service.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/table_replication.h"
#include "distributed/message_pv.h"
#include "distributed/window_propagation.h"
#include "search/driver.h"
#include "search/search_frame.h"
#include "search/search_records.h"
#include "search/stack.h"

namespace {

constexpr int kWorkDepthMax = 63;  // iterations run up to depth 63

// The move-ahead list is only ever played forward: one set of undo records
// serves every item.
undo_record_t MoveAheadUndo[kMoveAheadCapacity];
// A stop from the rank asked for work that came before its work item
// (requests are taken before results), -1 when none: the item is answered
// unsearched.
int64_t StopBeforeWorkId = -1;

// The pace of the requests while masters keep requests waiting (a timeout
// above 0): a refusal that comes at once (the master could not wait) delays
// the next request, doubling with each one in a row up to kMaxRequestPauseNs;
// a refusal after a wait does not.
constexpr int64_t kFirstRequestPauseNs = 25000;
constexpr int64_t kMaxRequestPauseNs = 3200000;
int64_t RequestSentNs = 0;
int64_t NextRequestNs = 0;
int32_t ImmediateRefusals = 0;
// The last refusal came from a rank of this host: the next request may go elsewhere.
bool LastRefusalFromOwnHost = false;

void note_refusal(const YBWCManager* manager) {
  const int64_t now = platform_tick_ns();
  const int64_t timeout_ns = static_cast<int64_t>(manager->pConfiguration->nParkedWorkRequestTimeoutUs) * 1000;
  if (now - RequestSentNs < timeout_ns / 2)
    ++ImmediateRefusals;
  else
    ImmediateRefusals = 0;
  const int64_t pause =
      ImmediateRefusals == 0 ? 0 : std::min(kMaxRequestPauseNs, kFirstRequestPauseNs << std::min(ImmediateRefusals - 1, 7));
  NextRequestNs = now + pause;
}

bool any_rank_stands_by(const YBWCManager* manager) {
  for (int32_t rank = 0; rank < manager->nSize; ++rank)
    if (YBWCManager_RankStandsBy(manager, rank)) return true;
  return false;
}

// The frame whose work item the cycle's steps act on: the bottom frame's
// item, or while a message for an item searched above it (a master helping
// its slaves) is handled, that item's frame.
search_frame_t* ItemFrame = nullptr;
search_frame_t& item_frame() { return ItemFrame != nullptr ? *ItemFrame : search_bottom_frame(); }

// Makes a frame the item frame, and the current frame, for a scope.
class ItemFrameScope {
 public:
  explicit ItemFrameScope(search_frame_t& frame) : previous_(ItemFrame), current_(frame) { ItemFrame = &frame; }
  ItemFrameScope(const ItemFrameScope&) = delete;
  ItemFrameScope& operator=(const ItemFrameScope&) = delete;
  ~ItemFrameScope() { ItemFrame = previous_; }

 private:
  search_frame_t* previous_;
  CurrentFrameScope current_;
};

bool helping(const search_frame_t& frame) { return frame.nLevel > 0; }
search_frame_work_t& item_cycle() { return item_frame().work; }
search_work_item_t& work_item() { return item_frame().workItem; }

const PellamConfiguration& configuration(const YBWCManager* manager) { return *manager->pConfiguration; }

// Plays the move-ahead list on a copy of the synchronised position, each move
// only when it is legal there (0 entries are skipped, 11 is a null move,
// which a side in check may not make), and checks the item's own move and
// depth. False for an item that does not fit this position.
bool rebuild_work_node(const Result& item, board_state_t& node) {
  node = search_input_board();
  const int count = std::clamp(item.nMoveAheadListCount, 0, kMoveAheadCapacity);
  for (int i = 0; i < count; i++) {
    const int move = item.MoveAheadList[i];
    if (move == MOVE_NONE) continue;
    if (move == MOVE_NULL) {
      if (side_is_in_check(node)) return false;
      null_make(node, MoveAheadUndo[i]);
      continue;
    }
    if (!move_is_legal(node, move)) return false;
    move_make(node, move, MoveAheadUndo[i]);
  }
  return item.nDepth >= 1 && item.nDepth <= kWorkDepthMax && move_is_legal(node, item.nMove);
}

void take_work_item(const Result& item) {
  work_item().nCallType = item.nCallType;
  work_item().nMove = item.nMove;
  work_item().nDepth = item.nDepth;
  work_item().nAlpha = item.nAlpha;
  work_item().nBeta = item.nBeta;
  work_item().nHeight = item.nHeight;
  work_item().bInPV = item.bInPV != 0;
  work_item().bExtended = item.bExtended != 0;
  work_item().nPlayedNb = item.nPlayedNb;
  work_item().bGoodCap = item.bGoodCap != 0;
  work_item().bNoMovePlayedYet = item.bNoMovePlayedYet != 0;
  work_item().nTransDate = item.nTransDate;
  work_item().nKillerCount = std::clamp(item.nKillerListCount, 0, 2 * PvSize);
  for (int i = 0; i < work_item().nKillerCount; i++) work_item().killers[i] = item.KillerList[i];
}

// The slave's result of an item; with_value false: a result that says the
// move was not searched.
int32_t send_best_move_result(YBWCManager* manager, const Result& item, bool with_value) {
  const search_best_t& best = SearchBest[0];
  const int32_t move = with_value ? best.move : item.nMove;
  const int32_t value = with_value ? best.value : ValueNone;
  const int32_t flags = with_value ? best.flags : kSlaveResultFlagsNoValue;
  const int32_t depth = with_value ? best.depth : 0;
  const int32_t length = with_value ? message_pv_length(best.pv) : 0;
  const int32_t ponder_ok = with_value && length >= 2 && best.pv[0] == best.move && best.pv[1] != MOVE_NULL;
  // The entries the item stored reach the other hosts before its master goes on with them.
  YBWCManager_FlushTableBroadcast();
  const uint64_t used = Trans != nullptr ? Trans->entries_used : 0;
  const int64_t nodes_before = SearchCurrent->node_nb;
  const int32_t code = send_request(
      item.nSource, "pellam_send_work_available_best_move_result", "Request_InitSlaveProcessSearchResult",
      [&](Request* request) {
        return Request_InitSlaveProcessSearchResult(request, item.nWorkId, item.nStackIndex, item.nMoveListIndex, move,
                                                    value, flags, depth, SearchCurrent->max_depth, length, best.pv,
                                                    ponder_ok, SearchCurrent->time, SearchCurrent->speed,
                                                    SearchCurrent->cpu, SearchCurrent->node_nb, used);
      });
  if (!helping(item_frame())) manager->nResultSendNodes = SearchCurrent->node_nb - nodes_before;
  return code;
}

// The node asks again: supporting the job's search, delayed requests taken.
void back_to_supporting(YBWCManager* manager) {
  manager->nMasterId = -1;
  manager->bSearchingSubproblem = 0;
  search_control_t& control = *item_frame().control;
  control.pWorkItem = nullptr;
  control.bSlaveRerun = false;
  manager->nState = NODE_STATE_SUPPORT_SEARCH;
  control.bSearchFinishing = false;
  item_cycle().pWorkAvailableResult = nullptr;
  item_cycle().nMasterId = -1;
  // Requests for moves of the item's stack can get nothing any more.
  YBWCManager_ServeParkedWorkRequests(manager);
  YBWCManager_DispatchDelayedRequests(manager);
}

// One run of the item: the limits of its depth, then the search.
// A search above a waiting one runs inside the process's search: the
// process's own flags stay as they are.
void pellam_work_available_parse_go(YBWCManager* manager) {
  const bool bottom = !helping(item_frame());
  SearchControl->bSlaveRerun = item_cycle().nRerunSearchCounter > 0;
  search_clear_records();
  // The item's depth is the depth its master needs: "Search Depth" does not
  // replace it.
  SearchLimits->bDepthIsLimited = true;
  SearchLimits->nDepthLimit = work_item().nDepth;
  if (bottom) SearchRunning = true;
  if (SearchControl->bStoppingActive) {
    QLOG(1, "ERROR pellam_work_available_parse_go(... stopping is active on entry (set defensive to false now)\n");
    SearchControl->bStoppingActive = false;
  }
  if (bottom) {
    manager->nState = NODE_STATE_SEARCHING;
    manager->bSearchingSubproblem = 1;
  }
  SearchControl->pWorkItem = &work_item();
  SearchLimits->bInfinite = false;
  if (bottom) {
    SearchUnbounded = false;
    Delay = false;
  }
  item_cycle().nSecondEntryMoveCountMax = 0;
  search();
  update_search_time();
  if (bottom) SearchRunning = false;
}

int return_position_index(const YBWCManager* manager, int32_t return_position) {
  if (return_position < 0 || return_position >= kReturnPositionValueCount) return -1;
  return manager->nReturnPositionValueToIndex[return_position];
}

// The node of the item is refused like a malformed message, and answered so
// that the master does not wait for the move.
int32_t refuse_work_item(YBWCManager* manager, const Result& item) {
  QLOG(1, "ERROR pellam_actions_for_work_available_received(... work item %" PRId64
          " from master <%d> does not fit the position (move-ahead list, move or depth), refused\n",
       item.nWorkId, item.nSource);
  const int32_t code = send_best_move_result(manager, item, false);
  back_to_supporting(manager);
  return code;
}

// The range check of every window update.
void check_window_ranges() {
  const int base = item_frame().nStackBase;
  auto outside = [](int alpha, int beta) {
    return alpha < -ValueInf || alpha > ValueInf || beta < -ValueInf || beta > ValueInf || alpha >= beta;
  };
  if (outside(work_item().nAlpha, work_item().nBeta))
    QLOG(1, "ERROR in pWorkAvailableResult alpha beta range %d .. %d\n", work_item().nAlpha, work_item().nBeta);
  if (Stack.nCount > base && Stack.entries[base].nCallType == CALL_TYPE_FULL_ROOT) {
    const FullRootPar& root = Stack.entries[base].parameters.fullRootPar;
    if (outside(root.alpha, root.beta))
      QLOG(1, "ERROR in pStackEntryTmp->parameters.fullRootPar alpha beta range %d .. %d\n", root.alpha, root.beta);
  }
}

// The item frame's first entry: the work item's root.
bool bottom_is_root() {
  const int base = item_frame().nStackBase;
  return Stack.nCount > base && Stack.entries[base].nCallType == CALL_TYPE_FULL_ROOT;
}
StackEntry& bottom_entry() { return Stack.entries[item_frame().nStackBase]; }

void update_window_directly(int32_t alpha, int32_t beta) {
  if (alpha > work_item().nAlpha) {
    work_item().nAlpha = alpha;
    work_item().bNoMovePlayedYet = false;
    if (work_item().nBeta <= work_item().nAlpha) work_item().nBeta = work_item().nAlpha + 1;
  }
  if (beta < work_item().nBeta) {
    work_item().nBeta = beta;
    if (work_item().nBeta <= work_item().nAlpha) work_item().nAlpha = work_item().nBeta - 1;
  }
  if (!bottom_is_root()) return;
  StackEntry& bottom = bottom_entry();
  FullRootPar& root = bottom.parameters.fullRootPar;
  bool changed = false;
  if (alpha > root.alpha) {
    root.alpha = alpha;
    bottom.localData.fullRootDat.old_alpha = alpha;
    if (root.beta <= root.alpha) root.beta = root.alpha + 1;
    changed = true;
  }
  if (beta < root.beta) {
    root.beta = beta;
    if (root.beta <= root.alpha) root.alpha = root.beta - 1;
    changed = true;
  }
  if (changed) Stack_PropagateSearchWindow(item_frame().nStackBase + 1);
}

// The rules without direct updates: only a better alpha counts, and it makes
// the item run again unless the improvement is too small or enough of the
// run's work is done already.
void update_window_by_rerun(YBWCManager* manager, int32_t alpha) {
  const PellamConfiguration& config = configuration(manager);
  search_frame_work_t& cycle = item_cycle();
  if (SearchControl->bStoppingActive) {
    if (cycle.bWindowUpdateRerun) {
      QLOG(3, "WARNING pellam_actions_for_update_search_window_received(... alpha is improved (now %d) while the actual search has not even stopped for the previous alpha improvement (%d) (start beta %d)\n",
           alpha, work_item().nAlpha, work_item().nBeta);
      work_item().nAlpha = std::max(work_item().nAlpha, alpha);
    } else {
      QLOG(3, "WARNING pellam_actions_for_update_search_window_received(... but a cutoff message is processed at the moment, rerun is cancelled\n");
      cycle.bWindowUpdateRerun = 0;
    }
    return;
  }
  if (alpha <= work_item().nAlpha) return;
  const int32_t old_alpha = work_item().nAlpha;
  const int32_t diff = alpha - old_alpha;
  if (diff < config.nMinimumAlphaImprovementForRerunSearch) {
    work_item().nAlpha = alpha;
    QLOG(5, "INFO update window message received, rerun avoided for alpha improved from %d to %d (diff = %d) (but minimum needed is %d) (start beta %d)\n",
         old_alpha, alpha, diff, config.nMinimumAlphaImprovementForRerunSearch, work_item().nBeta);
    if (bottom_is_root()) {
      FullRootPar& root = bottom_entry().parameters.fullRootPar;
      if (alpha > root.alpha) {
        QLOG(0, "INFO actual root alpha improved without rerun from %d to %d (beta %d)\n", root.alpha, alpha, root.beta);
        root.alpha = alpha;
      } else {
        QLOG(1, "ERROR update window message received new alpha %d expected > actual alpha %d at the root (beta %d)\n",
             alpha, root.alpha, root.beta);
      }
    }
    return;
  }

  bool suppress = false;
  const int base = item_frame().nStackBase;
  if (bottom_is_root() && Stack.nCount >= base + 2 && work_item().nDepth == SearchCurrent->depth) {
    YBWCManager_NoteWorkProgress(manager);
    StackEntry& second = Stack.entries[base + 1];
    int done = 0;
    for (int i = 0; i < second.nMoveCount && i < MoveTableSize; i++)
      if (second.bMoveDoneList[i]) ++done;
    const int highest = cycle.nSecondEntryMoveCountMax;
    if (config.nMaximumMovesCompletedForRerunSearch > 0 && done >= config.nMaximumMovesCompletedForRerunSearch) {
      suppress = true;
      QLOG(0, "INFO update window message received -> no rerun -> already %d moves (actual/max %d/%d) completed\n",
           done, second.nMoveCount, highest);
    } else if (config.nMaximumPercentCompletedForRerunSearch > 0 && highest > 0 &&
               100 * done / highest >= config.nMaximumPercentCompletedForRerunSearch) {
      suppress = true;
      QLOG(0, "INFO update window message received -> no rerun -> already %d%%/%d moves (actual/max %d/%d) completed\n",
           100 * done / highest, done, second.nMoveCount, highest);
    }
    if (suppress) {
      int& second_alpha = second.nCallType == CALL_TYPE_FULL_SEARCH ? second.parameters.fullSearchPar.alpha
                                                                     : second.parameters.fullQuiescencePar.alpha;
      if (alpha > second_alpha)
        second_alpha = alpha;
      else
        QLOG(1, "ERROR update window message received new alpha %d expected > actual alpha %d at the root (beta %d)\n",
             alpha, second_alpha, work_item().nBeta);
    }
  } else if (bottom_is_root() && work_item().nDepth != SearchCurrent->depth) {
    QLOG(5, "INFO update window message received, rerun allowed for actual iteration depth %d, final iteration depth %d not even reached \n",
         SearchCurrent->depth, work_item().nDepth);
  }
  if (suppress) {
    if (config.nMaximumAlphaImprovementCheckCompleted > 0 && diff >= config.nMaximumAlphaImprovementCheckCompleted) {
      QLOG(0, "INFO rerun -> reenabled, alpha improved from %d to %d (diff = %d) (max. diff to suppress a rerun is %d) (start beta %d)\n",
           old_alpha, alpha, diff, config.nMaximumAlphaImprovementCheckCompleted, work_item().nBeta);
      ++manager->nTotalForcedWindowUpdateRerunCount;
    } else {
      return;
    }
  }
  if (log_level_enabled(5)) {
    char move[8];
    const Result* item = cycle.pWorkAvailableResult;
    QLOG(5, "INFO alpha update at work for %d/%d StackIndex %d Move %d %s (%d) WorkId %" PRId64
            " height/depth %d/%d nodes %" PRId64 " local %" PRId64
            ", improved from %d to %d (diff %d) (minimum needed %d) (start beta %d)\n",
         manager->nMasterId, manager->nSize, item != nullptr ? item->nStackIndex : -1,
         item != nullptr ? item->nMoveListIndex + 1 : 0, move_to_text(work_item().nMove, move), work_item().nMove,
         item != nullptr ? item->nWorkId : -1, work_item().nHeight, work_item().nDepth, SearchCurrent->node_nb,
         SearchCurrent->node_local_nb, old_alpha, alpha, diff, config.nMinimumAlphaImprovementForRerunSearch,
         work_item().nBeta);
  }
  work_item().nAlpha = alpha;
  cycle.bWindowUpdateRerun = 1;
  pellam_actions_for_stop_received(manager);
}

// The four tests a stop or a window update passes before it acts: the item
// runs, it is a work item, it comes from its master, it names the item.
bool addressed_to_running_item(const YBWCManager* manager, const Request* request, bool stop) {
  const Result* item = item_cycle().pWorkAvailableResult;
  const int64_t running = item != nullptr ? item->nWorkId : -1;
  if (manager->nState != NODE_STATE_SEARCHING) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> and for nWorkId to stop = %12" PRId64 " received, but slave has finished the search in between\n",
           request->nSource, request->nWorkId);
    else
      QLOG(5, "INFO update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received, but slave has finished the search in between\n",
           request->nSource, request->nWorkId);
    return false;
  }
  if (!manager->bSearchingSubproblem) {
    if (stop)
      QLOG(3, "WARNING stop from master <%d> and for nWorkId to stop = %12" PRId64 " received and slave is searching, but slave is not searching for a subproblem\n",
           request->nSource, request->nWorkId);
    else
      QLOG(3, "WARNING update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received and slave is searching, but slave is not searching for a subproblem\n",
           request->nSource, request->nWorkId);
    return false;
  }
  if (request->nSource != item_cycle().nMasterId) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> and for nWorkId to stop = %12" PRId64 " received but slave is searching already for master <%d>\n",
           request->nSource, request->nWorkId, item_cycle().nMasterId);
    else
      QLOG(5, "INFO update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received but slave is searching already for master <%d>\n",
           request->nSource, request->nWorkId, item_cycle().nMasterId);
    return false;
  }
  if (request->nWorkId != running) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> received and slave is searching for that master, but nWorkId to stop = %12" PRId64 " and actual nWorkId = %12" PRId64 "\n",
           request->nSource, request->nWorkId, running);
    else
      QLOG(5, "INFO update search window from master <%d> received and slave is searching for that master, but nWorkId to update the search window for = %12" PRId64 " and actual nWorkId = %12" PRId64 "\n",
           request->nSource, request->nWorkId, running);
    return false;
  }
  return true;
}

// The frame that searches the item a stop or window update names (its master
// and work id): a help item above the bottom frame, or the bottom frame's
// item as the four tests find it. Null when none does.
search_frame_t* frame_of_addressed_item(const YBWCManager* manager, const Request* request, bool stop) {
  for (int level = search_frame_count() - 1; level > 0; --level) {
    search_frame_t& frame = search_frame_at(level);
    const Result* item = frame.work.pWorkAvailableResult;
    if (item != nullptr && item->nWorkId == request->nWorkId && frame.work.nMasterId == request->nSource) return &frame;
  }
  return addressed_to_running_item(manager, request, stop) ? &search_bottom_frame() : nullptr;
}

// The runs of an item in the item frame, reruns for better windows included,
// with their statistics. True when the item's search was finished, not stopped.
bool search_work_item(YBWCManager* manager, const Result& item) {
  search_frame_work_t& cycle = item_cycle();
  ++manager->nTotalWorkStartedCount;
  cycle.nRerunSearchCounter = 0;
  cycle.bRealStopReceived = 0;
  take_work_item(item);
  cycle.bWindowUpdateRerun = 1;  // the first run
  bool finished = false;
  int64_t rerun_nodes = 0;
  while (cycle.bWindowUpdateRerun) {
    if (cycle.nRerunSearchCounter > 0) rerun_nodes = SearchCurrent->node_nb;
    if (cycle.nRerunSearchCounter > manager->nRerunSearchCounterMax) {
      manager->nRerunSearchCounterMax = cycle.nRerunSearchCounter;
      QLOG(3, "WARNING pellam_actions_for_work_available_received(... nRerunSearchCounterMax = %d, improved alpha = %d) \n",
           manager->nRerunSearchCounterMax, work_item().nAlpha);
    }
    cycle.bWindowUpdateRerun = 0;
    pellam_work_available_parse_go(manager);
    if (cycle.bRealStopReceived && cycle.bWindowUpdateRerun) {
      QLOG(1, "ERROR pellam_work_available_parse_go(... rerun is active after receiving a real stop request from the master (set defensive to false now)\n");
      cycle.bWindowUpdateRerun = 0;
    }
    finished = !cycle.bWindowUpdateRerun && !SearchControl->bStoppingActive;
    if (finished) ++manager->nTotalWorkFinishedCount;
    SearchControl->bStoppingActive = false;
    ++cycle.nRerunSearchCounter;
  }
  if (!finished) ++manager->nTotalWorkAbortedCount;

  const int64_t nodes = SearchCurrent->node_nb;
  const int slot = return_position_index(manager, item.nReturnPosition);
  ReturnPositionStatistics* statistics = slot >= 0 ? &manager->returnPositionStatistics[slot] : nullptr;
  if (statistics != nullptr) {
    ++statistics->nWorkItems;
    statistics->nNodes += nodes;
    statistics->nWindowOverheadNodes += rerun_nodes;
  }
  manager->nWindowUpdateOverheadNodes += rerun_nodes;
  if (!finished) {
    manager->nAbortOverheadNodes += nodes;
    if (statistics != nullptr) statistics->nAbortOverheadNodes += nodes;
  }
  return finished;
}

}  // namespace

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
  if (request->nSyncPositionId != manager->nSyncPositionId) {
    request->bSendCancelled = 1;
    QLOG(1, "ERROR YBWCManager_CheckSendRequestForWork(... unexpected (2) nSyncPositionId change: expected = %d, actual = %d\n",
         request->nSyncPositionId, manager->nSyncPositionId);
    return 0;
  }
  manager->nState = NODE_STATE_WAITING_FOR_WORK;
  manager->nMasterId = target;
  StopBeforeWorkId = -1;
  RequestSentNs = platform_tick_ns();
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

bool YBWCManager_IsTimeToRequestWork(YBWCManager* manager) {
  const PellamConfiguration& config = configuration(manager);
  if (config.nParkedWorkRequestTimeoutUs > 0) return platform_tick_ns() >= NextRequestNs;
  const int32_t factor = std::max(config.nRequestForWorkRepeatBlockFactor, 1);
  const int32_t q = std::min(manager->nNoWorkAvailableInARow / factor, 48);
  int64_t wait = 0;
  if (q > 0) {
    const int64_t limit = std::max<int64_t>(config.nRequestForWorkWaitCounterLimit, 0);
    wait = std::max<int64_t>(config.nRequestForWorkWaitCounterToDouble, 0);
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
  // With other hosts in the job a rank of this host is asked first (its work
  // needs no network); after one of them has refused, any rank is. Ranks that
  // stand by have no work to give.
  const bool own_host_first = manager->bHasHashTableBroadcastTargets && !LastRefusalFromOwnHost;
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
      int32_t wanted = static_cast<int32_t>(drawn * count / 32768);
      for (int32_t rank = 0; rank < manager->nSize; ++rank)
        if (askable(rank) && wanted-- == 0) return rank;
    }
  }
  const int32_t rank = static_cast<int32_t>(drawn * manager->nSize / 32768);
  return rank == manager->nRank ? rank - 1 : rank;
}

int32_t pellam_actions_for_work_available_received(YBWCManager* manager, Result* received) {
  const Result& item = *received;
  search_frame_work_t& cycle = item_cycle();
  manager->nMasterId = item.nSource;
  cycle.nMasterId = item.nSource;
  cycle.pWorkAvailableResult = received;
  if (SearchRunning || Delay) {
    // The dispatcher hands over an item only to a free node; should one
    // arrive anyway, its master is answered instead of left waiting.
    QLOG(1, "ERROR pellam_actions_for_work_available_received(... work item received while a search runs or a best move is held back\n");
    const int32_t code = send_best_move_result(manager, item, false);
    back_to_supporting(manager);
    return code;
  }
  if (item.nWorkId == StopBeforeWorkId) {
    // Its master stopped the item before it arrived: answered at once,
    // unsearched, instead of searched for a master that has moved on.
    StopBeforeWorkId = -1;
    ++manager->nTotalWorkStartedCount;
    ++manager->nTotalWorkAbortedCount;
    QLOG(5, "INFO work item %" PRId64 " from master <%d> was stopped before it arrived, answered unsearched\n",
         item.nWorkId, item.nSource);
    const int32_t code = send_best_move_result(manager, item, false);
    back_to_supporting(manager);
    return code;
  }
  // The node is set up where the search reads its position: the item frame's limits.
  if (!rebuild_work_node(item, item_frame().limits->board)) return refuse_work_item(manager, item);

  search_work_item(manager, item);

  SearchControl->bSearchFinishing = true;
  const bool searched = SearchBest[0].move != MOVE_NONE;
  if (!searched)
    QLOG(5, "INFO slave search cancelled even before really started (the result is not available but not needed anyway)\n");
  const int32_t code = send_best_move_result(manager, item, searched);
  SearchCurrent->node_nb = manager->nResultSendNodes;
  SearchCurrent->time = 0.0;
  SearchCurrent->speed = 0.0;
  SearchCurrent->cpu = 0.0;
  back_to_supporting(manager);
  return code;
}

int32_t YBWCManager_ActionsForMasterStop(YBWCManager* manager, const Request* request) {
  // Requests are taken before results: the stop of the item this node waits
  // for can overtake the item, and is kept for it. (It may as well be the
  // stop of an item already answered, whose id comes no more.)
  if (manager->nState == NODE_STATE_WAITING_FOR_WORK && request->nSource == manager->nMasterId)
    StopBeforeWorkId = request->nWorkId;
  YBWCManager_NoteStopBeforeHelpItem(request);
  search_frame_t* frame = frame_of_addressed_item(manager, request, true);
  if (frame == nullptr) return 0;
  const ItemFrameScope scope(*frame);
  search_frame_work_t& cycle = item_cycle();
  cycle.bRealStopReceived = true;
  if (SearchControl->bStoppingActive) {
    if (!cycle.bWindowUpdateRerun)
      QLOG(1, "ERROR stop from master <%d> received, window update rerun to cancel not set\n", request->nSource);
    cycle.bWindowUpdateRerun = false;
    QLOG(3, "INFO stop from master <%d> received, window update rerun is cancelled \n", request->nSource);
    QLOG(3, "INFO stop from master <%d> received and slave is searching for that master, and nWorkId to stop = %12" PRId64
            " == actual nWorkId = %12" PRId64 " but worker is already and still stopping for a research\n",
         request->nSource, request->nWorkId, request->nWorkId);
    return 0;
  }
  // (The item counts as aborted when its search ends unfinished.)
  pellam_actions_for_stop_received(manager);
  return 0;
}

int32_t YBWCManager_ActionsForUpdateSearchWindow(YBWCManager* manager, const Request* request) {
  search_frame_t* frame = frame_of_addressed_item(manager, request, false);
  if (frame == nullptr) return 0;
  {
    const ItemFrameScope scope(*frame);
    pellam_actions_for_update_search_window_received(manager, request->nAlpha, request->nBeta);
  }
  // A narrower window may have ended the entry a search above waits in.
  YBWCManager_EndHelpWhereTheWaitIsOver();
  return 0;
}

void pellam_actions_for_stop_received(YBWCManager*) {
  search_frame_t& frame = item_frame();
  const CurrentFrameScope scope(frame);
  SearchControl->bStoppingActive = true;
  if (helping(frame) || SearchRunning) {
    // The searches above the item's are inside it: they end first.
    search_stop_frames_from(frame.nLevel);
    frame.limits->bInfinite = false;
  } else if (Delay) {
    QLOG(1, "ERROR pellam_actions_for_stop_received(... failed,  unexpected state <Delay>");
  } else {
    QLOG(0, "INFO pellam_actions_for_stop_received(... slave stopped while transmitting result back to master");
    SearchControl->bStoppingActive = false;
  }
}

void pellam_actions_for_update_search_window_received(YBWCManager* manager, int32_t alpha, int32_t beta) {
  if (configuration(manager).bDirectUpdateSearchWindows)
    update_window_directly(alpha, beta);
  else
    update_window_by_rerun(manager, alpha);
  check_window_ranges();
}

void YBWCManager_NoteWorkProgress(YBWCManager* manager) {
  const int base = item_frame().nStackBase;
  if (!manager->bSearchingSubproblem || Stack.nCount < base + 2) return;
  search_frame_work_t& cycle = item_cycle();
  cycle.nSecondEntryMoveCountMax = std::max(cycle.nSecondEntryMoveCountMax, Stack.entries[base + 1].nMoveCount);
}

void YBWCManager_LogAtWork(YBWCManager* manager) {
  const Result* item = item_cycle().pWorkAvailableResult;
  if (item == nullptr) return;
  const char* position = return_position_info(item->nReturnPosition).name;
  char move[8];
  QLOG(0,
       "at work for master %d/%d from position %s StackIndex %d Move %d %s (%d) WorkId %" PRId64
       " height/depth %d+%d/%d a=%d b=%d nodes %" PRId64 " local %" PRId64 "\n",
       manager->nMasterId, manager->nSize, position, item->nStackIndex, item->nMoveListIndex + 1,
       move_to_text(item->nMove, move), item->nMove, item->nWorkId, item->nHeight, SearchCurrent->depth, item->nDepth,
       work_item().nAlpha, work_item().nBeta, SearchCurrent->node_nb, SearchCurrent->node_local_nb);
}

int32_t YBWCManager_SearchHelpItem(YBWCManager* manager, Result* received, bool* ended_from_outside) {
  const Result& item = *received;
  *ended_from_outside = false;
  search_frame_t* frame = search_frame_push();
  if (frame == nullptr) return YBWCManager_AnswerHelpItemUnsearched(manager, received);
  int32_t code = 0;
  {
    const ItemFrameScope scope(*frame);
    *SearchControl = search_control_t{};
    frame->work = search_frame_work_t{received, item.nSource, false, false, 0, 0};
    killer_clear();
    search_current_t& current = *SearchCurrent;
    current.node_nb = current.node_local_nb = 0;
    current.time = current.speed = current.cpu = 0.0;
    current.max_depth = current.max_height = 0;
    if (rebuild_work_node(item, SearchLimits->board)) {
      const bool finished = search_work_item(manager, item);
      *ended_from_outside = !finished && !frame->work.bRealStopReceived;
      SearchControl->bSearchFinishing = true;
      // A search ended from outside (its master's own entry needed it) has no
      // value its master could use: the master searches the move itself.
      code = send_best_move_result(manager, item, finished && SearchBest[0].move != MOVE_NONE);
      SearchControl->bSearchFinishing = false;
    } else {
      QLOG(1, "ERROR YBWCManager_SearchHelpItem(... help item %" PRId64 " from <%d> does not fit the position, refused\n",
           item.nWorkId, item.nSource);
      code = send_best_move_result(manager, item, false);
    }
    SearchControl->pWorkItem = nullptr;
    frame->work.pWorkAvailableResult = nullptr;
    frame->work.nMasterId = -1;
  }
  search_frame_pop();
  return code;
}

int32_t YBWCManager_AnswerHelpItemUnsearched(YBWCManager* manager, const Result* item) {
  ++manager->nTotalWorkStartedCount;
  ++manager->nTotalWorkAbortedCount;
  return send_request(item->nSource, "YBWCManager_AnswerHelpItemUnsearched", "Request_InitSlaveProcessSearchResult",
                      [item](Request* request) {
                        return Request_InitSlaveProcessSearchResult(
                            request, item->nWorkId, item->nStackIndex, item->nMoveListIndex, item->nMove, ValueNone,
                            kSlaveResultFlagsNoValue, 0, 0, 0, nullptr, 0, 0.0, 0.0, 0.0, 0,
                            Trans != nullptr ? Trans->entries_used : 0);
                      });
}

int32_t YBWCManager_ActionsForWorkAnswer(YBWCManager* manager, Result* answer) {
  if (YBWCManager_IsHelpAnswer(answer)) return YBWCManager_ActionsForHelpAnswer(manager, answer);
  if (manager->nState != NODE_STATE_WAITING_FOR_WORK) return 0;
  if (answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE) {
    manager->nMasterId = -1;
    manager->nState = NODE_STATE_SUPPORT_SEARCH;
    ++manager->nNoWorkAvailableInARow;
    note_refusal(manager);
    const ProcessorHandler* refuser = ProcessorHandler_Of(answer->nSource);
    LastRefusalFromOwnHost = refuser != nullptr && refuser->bSameNode;
    return YBWCManager_DispatchDelayedRequests(manager);
  }
  manager->nNoWorkAvailableInARow = 0;
  ImmediateRefusals = 0;
  LastRefusalFromOwnHost = false;
  NextRequestNs = 0;
  if (answer->nSyncPositionId != manager->nSyncPositionId) {
    QLOG(4, "WARNING ResultDispatcher_Dispatch(... work item for nSyncPositionId = %d received, but slave "
            "nSyncPositionId = %d\n",
         answer->nSyncPositionId, manager->nSyncPositionId);
    manager->nState = NODE_STATE_SUPPORT_SEARCH;
    return YBWCManager_DispatchDelayedRequests(manager);
  }
  YBWCManager_TakeOverWorkItemHistory(manager, answer);
  const int32_t code = pellam_actions_for_work_available_received(manager, answer);
  if (manager->pConfiguration->nDebugWaitForWorkRate >= 1 && manager->pDumpTimers[1] != nullptr)
    Timer_Restart(manager->pDumpTimers[1]);
  return code;
}

void YBWCManager_WorkCycleDiagnostics(YBWCManager* manager) {
  YBWCManager_NoteWorkProgress(manager);
  Timer* at_work = manager->pDumpTimers[2];
  if (manager->pConfiguration->nDebugAtWorkRate >= 1 && at_work != nullptr && !Timer_IsRunning(at_work) &&
      manager->nState == NODE_STATE_SEARCHING) {
    YBWCManager_LogAtWork(manager);
    Timer_Restart(at_work);
  }
}
