/*
 * Takes a work item a master sent, rebuilds its node, searches it and answers the master with one
 * result. pellam_actions_for_work_available_received first checks that the node is free and that
 * the item was not stopped before it arrived. It then rebuilds the node with rebuild_work_node and
 * searches it with search_work_item, which copies the item into work_item() and reruns
 * pellam_work_available_parse_go while a window update asks for it. Every path ends with
 * send_best_move_result and back_to_supporting. The item frame (item_frame(), item_cycle()) is the
 * shared state: ItemFrameScope points it at a nested frame for the scope's lifetime, and without
 * one it falls back to the bottom frame.
 */
#include "distributed/work_item.h"

#include <algorithm>
#include <cinttypes>

#include "base/configuration.h"
#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/return_position.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "chess/attack.h"
#include "chess/legality.h"
#include "chess/make.h"
#include "chess/move.h"
#include "chess/trans.h"
#include "chess/value.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "distributed/distributed_state.h"
#include "distributed/message_pv.h"
#include "distributed/parked_requests.h"
#include "search/driver.h"
#include "search/search_records.h"
#include "search/stack.h"

namespace {

constexpr int kWorkDepthMax = 63;  // iterations run up to depth 63

// The move-ahead list is only ever played forward: one set of undo records
// serves every item (scratch, not state).
undo_record_t MoveAheadUndo[kMoveAheadCapacity];

// Copies the received fields into the work item. The killer count is clamped to [0, 2 * PvSize],
// so a negative count copies no killers and a count too large for killers[] copies only what fits.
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

// The node asks again: supporting the job's search, delayed requests taken.
void back_to_supporting(YBWCManager* manager) {
  // Clears the master and the item in the manager, the item frame's control and its cycle, so that
  // anything run by the two calls below finds no item in progress.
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
  // The item frame is the process's own search unless it is a help frame. SearchRunning, the
  // manager's state, SearchUnbounded and Delay are only touched in that case.
  const bool bottom = !is_help_frame(item_frame());
  // Every run after the first counts as a rerun.
  SearchControl->bSlaveRerun = item_cycle().nRerunSearchCounter > 0;
  search_clear_records();
  // The item's depth is the depth its master needs: "Search Depth" does not
  // replace it.
  SearchLimits->bDepthIsLimited = true;
  SearchLimits->nDepthLimit = work_item().nDepth;
  if (bottom) SearchRunning = true;
  // A stop flag left set would end this run at once, so it is logged and cleared.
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
  // Reset for each run, so that YBWCManager_NoteWorkProgress measures only this run.
  item_cycle().nSecondEntryMoveCountMax = 0;
  search();
  update_search_time();
  if (bottom) SearchRunning = false;
}

// A return position outside [0, kReturnPositionValueCount) gives -1, which the caller treats as
// "no statistics slot".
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

}  // namespace

search_frame_t& item_frame() {
  search_frame_t* frame = distributed_state().pItemFrame;
  return frame != nullptr ? *frame : search_bottom_frame();
}

ItemFrameScope::ItemFrameScope(search_frame_t& frame) : previous_(distributed_state().pItemFrame), current_(frame) {
  distributed_state().pItemFrame = &frame;
}

ItemFrameScope::~ItemFrameScope() { distributed_state().pItemFrame = previous_; }

// Starts from the search input board and plays the move-ahead list forward, skipping MOVE_NONE;
// for example a list of three with one MOVE_NONE plays two moves. It fails on an illegal move or
// on a null move while in check, leaving the node partly played. Undo records are indexed by list
// position. Finally the depth must lie in 1..63 and the item's own move must be legal in the
// rebuilt node.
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

int32_t send_best_move_result(YBWCManager* manager, const Result& item, bool with_value) {
  const search_best_t& best = SearchBest[0];
  // Without a value the answer carries the item's own move, ValueNone, the no-value flags, depth 0
  // and an empty PV.
  const int32_t move = with_value ? best.move : item.nMove;
  const int32_t value = with_value ? best.value : ValueNone;
  const int32_t flags = with_value ? best.flags : kSlaveResultFlagsNoValue;
  const int32_t depth = with_value ? best.depth : 0;
  const int32_t length = with_value ? message_pv_length(best.pv) : 0;
  // Pondering is offered only when the PV has at least two moves, starts with the best move and
  // its second move is not a null move.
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
  // Only in the process's own frame, the nodes counted while the request was being sent are kept
  // in nResultSendNodes.
  if (!is_help_frame(item_frame())) manager->nResultSendNodes = SearchCurrent->node_nb - nodes_before;
  return code;
}

// Returns true when the last run ended with neither a rerun pending nor a stop.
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
    // Before each rerun, the node count reached so far is kept; the last value kept is booked as
    // window-update overhead.
    if (cycle.nRerunSearchCounter > 0) rerun_nodes = SearchCurrent->node_nb;
    if (cycle.nRerunSearchCounter > manager->nRerunSearchCounterMax) {
      manager->nRerunSearchCounterMax = cycle.nRerunSearchCounter;
      QLOG(3, "WARNING pellam_actions_for_work_available_received(... nRerunSearchCounterMax = %d, improved alpha = %d) \n",
           manager->nRerunSearchCounterMax, work_item().nAlpha);
    }
    cycle.bWindowUpdateRerun = 0;
    pellam_work_available_parse_go(manager);
    // A real stop from the master overrides a rerun that is still pending.
    if (cycle.bRealStopReceived && cycle.bWindowUpdateRerun) {
      QLOG(1, "ERROR pellam_work_available_parse_go(... rerun is active after receiving a real stop request from the master (set defensive to false now)\n");
      cycle.bWindowUpdateRerun = 0;
    }
    finished = !cycle.bWindowUpdateRerun && !SearchControl->bStoppingActive;
    if (finished) ++manager->nTotalWorkFinishedCount;
    // The stop flag is cleared after every run, so it cannot cut the next rerun short.
    SearchControl->bStoppingActive = false;
    ++cycle.nRerunSearchCounter;
  }
  if (!finished) ++manager->nTotalWorkAbortedCount;

  const int64_t nodes = SearchCurrent->node_nb;
  const int slot = return_position_index(manager, item.nReturnPosition);
  ReturnPositionStatistics* statistics = slot >= 0 ? &manager->returnPositionStatistics[slot] : nullptr;
  // The per-return-position statistics are skipped when the return position has no slot.
  if (statistics != nullptr) {
    ++statistics->nWorkItems;
    statistics->nNodes += nodes;
    statistics->nWindowOverheadNodes += rerun_nodes;
  }
  manager->nWindowUpdateOverheadNodes += rerun_nodes;
  // An aborted item books all of its nodes as abort overhead.
  if (!finished) {
    manager->nAbortOverheadNodes += nodes;
    if (statistics != nullptr) statistics->nAbortOverheadNodes += nodes;
  }
  return finished;
}

int32_t pellam_actions_for_work_available_received(YBWCManager* manager, Result* received) {
  const Result& item = *received;
  search_frame_work_t& cycle = item_cycle();
  // The master and the received record are noted before any check. Each branch below answers
  // exactly once, and back_to_supporting then clears them again.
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
  // The stop-before marker matches only one item: it is reset to -1, and the item is counted as
  // both started and aborted.
  if (item.nWorkId == distributed_state().nStopBeforeWorkId) {
    // Its master stopped the item before it arrived: answered at once,
    // unsearched, instead of searched for a master that has moved on.
    distributed_state().nStopBeforeWorkId = -1;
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

  // With bSearchFinishing set, YBWCManager_CheckSendWorkToSlave hands out no moves while the
  // result goes out.
  SearchControl->bSearchFinishing = true;
  // No best move means the search was stopped before it produced one, so the answer carries no
  // value.
  const bool searched = SearchBest[0].move != MOVE_NONE;
  if (!searched)
    QLOG(5, "INFO slave search cancelled even before really started (the result is not available but not needed anyway)\n");
  const int32_t code = send_best_move_result(manager, item, searched);
  // Afterwards, the node count holds only the nodes counted during the send, and time, speed and
  // cpu are zeroed.
  SearchCurrent->node_nb = manager->nResultSendNodes;
  SearchCurrent->time = 0.0;
  SearchCurrent->speed = 0.0;
  SearchCurrent->cpu = 0.0;
  back_to_supporting(manager);
  return code;
}

void YBWCManager_NoteWorkProgress(YBWCManager* manager) {
  const int base = item_frame().nStackBase;
  // The second entry above the item frame's base is tracked only while a subproblem is searched
  // and the stack holds at least two entries from that base.
  if (!manager->bSearchingSubproblem || Stack.nCount < base + 2) return;
  search_frame_work_t& cycle = item_cycle();
  cycle.nSecondEntryMoveCountMax = std::max(cycle.nSecondEntryMoveCountMax, Stack.entries[base + 1].nMoveCount);
}

void YBWCManager_LogAtWork(YBWCManager* manager) {
  const Result* item = item_cycle().pWorkAvailableResult;
  if (item == nullptr) return;
  const char* position = return_position_info(item->nReturnPosition).name;
  char move[8];
  // The move index is printed 1-based. The depth pair is the current iteration depth over the
  // item's depth.
  QLOG(0,
       "at work for master %d/%d from position %s StackIndex %d Move %d %s (%d) WorkId %" PRId64
       " height/depth %d+%d/%d a=%d b=%d nodes %" PRId64 " local %" PRId64 "\n",
       manager->nMasterId, manager->nSize, position, item->nStackIndex, item->nMoveListIndex + 1,
       move_to_text(item->nMove, move), item->nMove, item->nWorkId, item->nHeight, SearchCurrent->depth, item->nDepth,
       work_item().nAlpha, work_item().nBeta, SearchCurrent->node_nb, SearchCurrent->node_local_nb);
}

void YBWCManager_WorkCycleDiagnostics(YBWCManager* manager) {
  YBWCManager_NoteWorkProgress(manager);
  Timer* at_work = manager->pDumpTimers[2];
  // Logs only when a positive rate is configured, the timer exists and has run out, and the node
  // is searching. Restarting the timer spaces out the next log.
  if (manager->pConfiguration->nDebugAtWorkRate >= 1 && at_work != nullptr && !Timer_IsRunning(at_work) &&
      manager->nState == NODE_STATE_SEARCHING) {
    YBWCManager_LogAtWork(manager);
    Timer_Restart(at_work);
  }
}
