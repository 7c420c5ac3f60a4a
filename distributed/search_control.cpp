/*
 * Carries out the root master's control requests on this process's search. For a remote test, a
 * non root master clears its search, runs the go commands through the engine's parse_go hook, and
 * sends the best line from SearchBest[0]; the root master copies that result into its own
 * SearchBest and search statistics and reports it. StopRunningSearch stops every search frame from
 * the top down, then ends the search with the flag that turns parked requests away. Each path that
 * finishes its work leaves the manager's state at idle.
 */
#include "distributed/search_control.h"

#include <algorithm>

#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/ybwc_manager.h"
#include "chess/history.h"
#include "chess/trans.h"
#include "cluster/engine_hooks.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/root_control.h"
#include "distributed/message_pv.h"
#include "distributed/parked_requests.h"
#include "distributed/helping.h"
#include "distributed/stack_slaves.h"
#include "search/search_frame.h"
#include "search/driver.h"
#include "search/report.h"
#include "search/search_records.h"

namespace {

const ClusterEngineHooks& hooks() { return *YBWCManager_GetEngineHooks(); }

// The running search's statistics start from zero.
void clear_search_statistics() {
  SearchCurrent->node_nb = 0;
  SearchCurrent->time = 0.0;
  SearchCurrent->speed = 0.0;
  SearchCurrent->cpu = 0.0;
}

int32_t send_remote_test_result(int32_t destination, bool searched) {
  const search_best_t& best = SearchBest[0];
  // Capped by message_pv_length at one less than the message capacity; an unsearched result
  // carries no line.
  const int32_t length = searched ? message_pv_length(best.pv) : 0;
  // Set only when the line has at least two moves, starts with the best move, and its second move
  // is not a null move: a line of best move then reply gives 1, a line of one move gives 0.
  const int32_t ponder_ok = searched && length >= 2 && best.pv[0] == best.move && best.pv[1] != MOVE_NULL;
  return send_result(destination, "pellam_send_remote_test_best_move_result", "Result_InitNonRootMasterRemoteTest",
                     [&](Result* result) {
                       if (!searched)
                         return Result_InitNonRootMasterRemoteTest(result, MOVE_NONE, 0, 0, 0, 0, 0, nullptr, 0, 0.0,
                                                                   0.0, 0.0, 0);
                       return Result_InitNonRootMasterRemoteTest(
                           result, best.move, best.value, best.flags, best.depth, SearchCurrent->max_depth, length,
                           best.pv, ponder_ok, SearchCurrent->time, SearchCurrent->speed, SearchCurrent->cpu,
                           SearchCurrent->node_nb);
                     });
}

}  // namespace

void YBWCManager_PrepareSupportSearch(YBWCManager*) {
  // The table's date is set only when a table is allocated; the statistics are cleared either way.
  if (Trans != nullptr && Trans->table != nullptr) {
    trans_date_set(Trans, Trans->current_date);
    QLOG(6, "trans_set_date(... %d\n", Trans->current_date);
  }
  clear_search_statistics();
}

void YBWCManager_StopRemoteTestSearch(YBWCManager* manager) {
  // Does nothing when no search runs or when this process searches a subproblem; the infinite flag
  // is cleared so the stopped search ends instead of waiting.
  if (!SearchRunning || manager->bSearchingSubproblem) return;
  search_set_stop_request();
  search_clear_infinite();
}

int32_t YBWCManager_StartRemoteTest(YBWCManager* manager, const Request* request) {
  if (SearchRunning || Delay || hooks().parse_go == nullptr) {
    // Nothing would ever answer the root master, which waits for the result.
    QLOG(3, "WARNING YBWCManager_StartRemoteTest(... remote test not taken (search running %d, best move held %d)\n",
         SearchRunning ? 1 : 0, Delay ? 1 : 0);
    return send_remote_test_result(request->nSource, false);
  }
  if (hooks().init_engine_once != nullptr) hooks().init_engine_once();
  search_clear();
  clear_search_statistics();
  // Missing go commands are passed as an empty string.
  hooks().parse_go(request->psGoCommands != nullptr ? request->psGoCommands : "");
  // The result is built from SearchBest after parse_go has returned.
  const int32_t code = send_remote_test_result(request->nSource, true);
  // An unbounded test ("infinite", "ponder") ends with its stop: nothing is
  // held back here, and the next test or work item must find the node free.
  SearchUnbounded = false;
  Delay = false;
  manager->nState = NODE_STATE_IDLE;
  // Requests delayed while the test ran are dispatched now that the state is idle.
  YBWCManager_DispatchDelayedRequests(manager);
  return code;
}

int32_t YBWCManager_ActionsForRemoteTestResult(YBWCManager* manager, const Result* result) {
  // A result from another rank, or one arriving outside a remote test, changes nothing and returns
  // 0, so the dispatcher sees no error.
  if (manager->nState != NODE_STATE_REMOTE_TEST || result->nSource != manager->nRemoteTestProcessorId) {
    QLOG(3, "WARNING YBWCManager_ActionsForRemoteTestResult(... result of rank %d without its remote test ignored\n",
         result->nSource);
    return 0;
  }
  search_best_t& best = SearchBest[0];
  best.move = result->nBestMove;
  best.value = result->nBestValue;
  best.flags = result->nFlags;
  best.depth = result->nDepth;
  // Keeps room for the MOVE_NONE terminator: a reported length of -3 copies no moves, and one
  // above PvSize - 1 copies PvSize - 1 moves with the terminator in the last slot.
  const int32_t length = std::clamp(result->nPVLength, 0, PvSize - 1);
  for (int32_t i = 0; i < length; i++) best.pv[i] = result->PV[i];
  best.pv[length] = MOVE_NONE;
  SearchCurrent->max_depth = result->nMaxDepth;
  SearchCurrent->time = result->dTime;
  SearchCurrent->speed = result->dSpeed;
  SearchCurrent->cpu = result->dCPU;
  SearchCurrent->node_nb = result->nNodes;

  SearchRunning = false;
  // An unbounded test keeps its best move held back, so nothing is reported until its stop.
  Delay = SearchUnbounded;
  // Reported while the state still says remote test: the times are the remote rank's.
  if (!Delay) report_best_move();
  history_reset();
  // -1 marks that no remote test is outstanding.
  manager->nRemoteTestProcessorId = -1;
  manager->nState = NODE_STATE_IDLE;
  return 0;
}

int32_t YBWCManager_SearchEnded(YBWCManager* manager) {
  YBWCManager_ServeParkedWorkRequests(manager);
  return YBWCManager_HookSearchTerminated(manager);
}

void YBWCManager_StopRunningSearch(YBWCManager* manager) {
  if (manager->nState != NODE_STATE_SEARCHING || !SearchRunning) return;
  // No work goes out any more: the search is being abandoned, with every
  // search it runs above its own, whose items are answered without a value.
  for (int level = search_frame_count() - 1; level >= 0; --level) {
    search_frame_t& frame = search_frame_at(level);
    const CurrentFrameScope scope(frame);
    SearchInfo->stop = true;
    SearchControl->bStoppingActive = true;
    const int32_t code = Stack_Stop();
    if (code != 0)
      QLOG(1, "ERROR YBWCManager_WaitForNonRootMasterLoggedOff(... failed at Stack_Stop(..., errorcode = %d\n", code);
    // Frames above level 0 carry help items; each is answered without a value and its pointer
    // cleared, so it is not answered twice.
    if (level > 0 && frame.work.pWorkAvailableResult != nullptr) {
      YBWCManager_AnswerHelpItemUnsearched(manager, frame.work.pWorkAvailableResult);
      frame.work.pWorkAvailableResult = nullptr;
    }
  }
  // While this flag is set, can_still_serve fails for every parked request, so
  // YBWCManager_SearchEnded refuses them all instead of handing out work.
  SearchControl->bSearchFinishing = true;
  const int32_t hook = YBWCManager_SearchEnded(manager);
  SearchControl->bSearchFinishing = false;
  if (hook != 0)
    QLOG(1, "ERROR YBWCManager_WaitForNonRootMasterLoggedOff(... failed at YBWCManager_HookSearchTerminated(..., errorcode = %d\n",
         hook);
  manager->nState = NODE_STATE_IDLE;
}
