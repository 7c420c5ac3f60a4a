/*
 * Turns each received request or result into actions on this process's YBWCManager.
 * RequestDispatcher_Dispatch reads a request's parameters once, defers root-master requests that
 * need an idle or supporting node into the delayed queue, and otherwise acts on the request.
 * Queued requests return through RequestDispatcher_DispatchDelayed, which skips both the reading
 * and the deferral. Answers go back to the request's source through send_result. Search work goes
 * to the optional SearchMessageHandlers, with a fixed default answer where a handler is absent, so
 * the sender's wait can still end. ResultDispatcher_Dispatch updates the per-rank handlers and
 * counters that the membership waits poll.
 */
#include "cluster/message_dispatch.h"

#include <cstdio>

#include "base/configuration.h"
#include "base/log.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/membership.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/search_handlers.h"
#include "cluster/table_replication.h"

namespace {

constexpr const char* kRequestDispatcher = "RequestDispatcher_Dispatch";

// Requests acted on only by an idle or supporting node, in the order they arrived.
bool needs_idle_or_supporting(int32_t type) {
  // These root-master requests change the node's state, position or options, so they must wait
  // while the node is busy.
  switch (type) {
    case REQUEST_TYPE_ROOT_MASTER_LOGOFF_INVITATION:
    case REQUEST_TYPE_ROOT_MASTER_SHUTDOWN:
    case REQUEST_TYPE_ROOT_MASTER_IDLE_INVITATION:
    case REQUEST_TYPE_ROOT_MASTER_SYNC_POSITION:
    case REQUEST_TYPE_ROOT_MASTER_SUPPORT_SEARCH:
    case REQUEST_TYPE_ROOT_MASTER_NEW_GAME:
    case REQUEST_TYPE_ROOT_MASTER_SET_OPTION:
    case REQUEST_TYPE_ROOT_MASTER_REMOTE_TEST:
      return true;
    default:
      return false;
  }
}

// Results always go to the rank that sent the request.
int32_t answer(const Request* request, const char* init_name, int32_t (*init)(Result*)) {
  return send_result(request->nSource, kRequestDispatcher, init_name, init);
}

const SearchMessageHandlers& handlers() { return YBWCManager_SearchMessageHandlers(); }

int32_t answer_no_work(const Request* request) {
  // The request's sync position id is carried back in the answer.
  const int32_t id = request->nSyncPositionId;
  return send_result(request->nSource, kRequestDispatcher, "Result_InitMasterNoWorkAvailable",
                     [id](Result* result) { return Result_InitMasterNoWorkAvailable(result, id); });
}

int32_t answer_remote_test_unsearched(const Request* request) {
  return send_result(request->nSource, kRequestDispatcher, "Result_InitNonRootMasterRemoteTest", [](Result* result) {
    // An all-zero remote test result, so the root master's wait for remote tests still gets an
    // answer.
    return Result_InitNonRootMasterRemoteTest(result, 0, 0, 0, 0, 0, 0, nullptr, 0, 0.0, 0.0, 0.0, 0);
  });
}

// The answer the sender of a request waits for, sent even when the request
// could not be read.
int32_t answer_refused(const Request* request) {
  // Only types whose sender waits for a result are answered; any other type returns 0 without
  // sending.
  switch (request->nType) {
    case REQUEST_TYPE_ROOT_MASTER_LOGON_INVITATION:
      return answer(request, "Result_InitNonRootMasterLogon", Result_InitNonRootMasterLogon);
    case REQUEST_TYPE_ROOT_MASTER_LOGOFF_INVITATION:
      return answer(request, "Result_InitNonRootMasterLogoff", Result_InitNonRootMasterLogoff);
    case REQUEST_TYPE_ROOT_MASTER_SHUTDOWN:
      return answer(request, "Result_InitNonRootMasterShutdown", Result_InitNonRootMasterShutdown);
    case REQUEST_TYPE_ROOT_MASTER_NEW_GAME:
      return answer(request, "Result_InitNonRootMasterSyncNewGame", Result_InitNonRootMasterSyncNewGame);
    case REQUEST_TYPE_ROOT_MASTER_SET_OPTION:
      return answer(request, "Result_InitNonRootMasterSyncSetOption", Result_InitNonRootMasterSyncSetOption);
    case REQUEST_TYPE_NON_ROOT_MASTER_SYNC_AFTER_BROADCAST:
      return answer(request, "Result_InitSyncAfterBroadcast", Result_InitSyncAfterBroadcast);
    case REQUEST_TYPE_ROOT_MASTER_HEARTBEAT:
      return answer(request, "Result_InitNonRootMasterHeartbeat", Result_InitNonRootMasterHeartbeat);
    case REQUEST_TYPE_ROOT_MASTER_REMOTE_TEST: return answer_remote_test_unsearched(request);
    case REQUEST_TYPE_SLAVE_TRY_TO_GET_WORK: return answer_no_work(request);
    default:
      return 0;
  }
}

void take_machine_info(YBWCManager* manager, const Request* request) {
  // Only the ranks counted in the request are updated, and snprintf truncates an overlong name to
  // the handler's buffer. The names must be in place before the topology analysis that follows.
  for (int32_t rank = 0; rank < request->nProcessorNameCount; rank++) {
    ProcessorHandler* handler = ProcessorHandler_Of(rank);
    if (handler == nullptr) continue;
    std::snprintf(handler->sProcessorName, sizeof handler->sProcessorName, "%s",
                  Request_GetProcessorName(request, rank));
  }
  YBWCManager_ActionsForMachineInfo(manager);
}

int32_t act_on_request(YBWCManager* manager, Request* request) {
  // The observer sees every request before it is acted on, undefined ones included.
  if (const MessageObserver* observer = YBWCManager_GetMessageObserver(); observer->request != nullptr)
    observer->request(request);
  switch (request->nType) {
    case REQUEST_TYPE_UNDEFINED:
      QLOG(1, "ERROR RequestDispatcher_Dispatch(... failed at switch(pRequest->nType) (REQUEST_TYPE_UNDEFINED), errorcode = %d\n",
           kMessageErrorCode);
      return kMessageErrorCode;
    case REQUEST_TYPE_ROOT_MASTER_LOGON_INVITATION:
      // The answer lets the root master mark this rank as logged on.
      manager->bLoggedOn = 1;
      return answer(request, "Result_InitNonRootMasterLogon", Result_InitNonRootMasterLogon);
    case REQUEST_TYPE_ROOT_MASTER_LOGOFF_INVITATION:
      return YBWCManager_ActionsForLogoffInvitation(manager, request);
    case REQUEST_TYPE_ROOT_MASTER_SHUTDOWN:
      manager->bLoggedOn = 0;
      manager->nState = NODE_STATE_SHUTDOWN;
      return answer(request, "Result_InitNonRootMasterShutdown", Result_InitNonRootMasterShutdown);
    case REQUEST_TYPE_ROOT_MASTER_IDLE_INVITATION:
      manager->nState = NODE_STATE_IDLE;
      return 0;
    case REQUEST_TYPE_ROOT_MASTER_SYNC_POSITION:
      // The finished position's nodes are added to nNodesOfEarlierPositions before nTotalNodes is
      // zeroed for the new one.
      manager->nState = NODE_STATE_IDLE;
      manager->nSyncPositionId = request->nSyncPositionId;
      manager->nNodesOfEarlierPositions += manager->nTotalNodes;
      manager->nTotalNodes = 0;
      YBWCManager_SetUpSyncPosition(manager, request->psSyncPosition);
      return 0;
    case REQUEST_TYPE_ROOT_MASTER_SUPPORT_SEARCH:
      manager->nState = NODE_STATE_SUPPORT_SEARCH;
      // Reset so the count of refusals in a row starts fresh for this search.
      manager->nNoWorkAvailableInARow = 0;
      if (handlers().prepare_support_search != nullptr) handlers().prepare_support_search(manager);
      return 0;
    case REQUEST_TYPE_ROOT_MASTER_STOP_REMOTE_SEARCH:
      // Ignored unless this node is searching.
      if (manager->nState == NODE_STATE_SEARCHING && handlers().stop_remote_test_search != nullptr)
        handlers().stop_remote_test_search(manager);
      return 0;
    case REQUEST_TYPE_ROOT_MASTER_NEW_GAME:
      manager->nState = NODE_STATE_IDLE;
      YBWCManager_NewGameActions(manager);
      return answer(request, "Result_InitNonRootMasterSyncNewGame", Result_InitNonRootMasterSyncNewGame);
    case REQUEST_TYPE_ROOT_MASTER_SET_OPTION:
      YBWCManager_ApplyForwardedOption(manager, request->psOptionName, request->psOptionValue);
      return answer(request, "Result_InitNonRootMasterSyncSetOption", Result_InitNonRootMasterSyncSetOption);
    case REQUEST_TYPE_ROOT_MASTER_REMOTE_TEST:
      // Without a handler, the zero-filled answer still ends the root master's wait.
      if (handlers().start_remote_test == nullptr) return answer_remote_test_unsearched(request);
      return handlers().start_remote_test(manager, request);
    case REQUEST_TYPE_ROOT_MASTER_MACHINE_INFO:
      take_machine_info(manager, request);
      return 0;
    case REQUEST_TYPE_NON_ROOT_MASTER_SYNC_AFTER_BROADCAST:
      return answer(request, "Result_InitSyncAfterBroadcast", Result_InitSyncAfterBroadcast);
    case REQUEST_TYPE_ROOT_MASTER_HEARTBEAT:
      return answer(request, "Result_InitNonRootMasterHeartbeat", Result_InitNonRootMasterHeartbeat);
    case REQUEST_TYPE_SLAVE_TRY_TO_GET_WORK:
      // Without a handler, the slave is told no work is available.
      if (handlers().try_to_get_work == nullptr) return answer_no_work(request);
      return handlers().try_to_get_work(manager, request->nSource, request->nSyncPositionId);
    case REQUEST_TYPE_MASTER_STOP:
      return handlers().master_stop != nullptr ? handlers().master_stop(manager, request) : 0;
    case REQUEST_TYPE_SLAVE_PROCESS_SEARCH_RESULT:
      return handlers().slave_result != nullptr ? handlers().slave_result(manager, request) : 0;
    case REQUEST_TYPE_MASTER_UPDATE_SEARCH_WINDOW:
      // A window update from this rank itself is logged as an error but still handed on.
      if (request->nSource == manager->nRank)
        QLOG(1, "ERROR RequestDispatcher_Dispatch(... failed self window update from source %d for rank %d received\n",
             request->nSource, manager->nRank);
      return handlers().update_search_window != nullptr ? handlers().update_search_window(manager, request) : 0;
    case REQUEST_TYPE_HASH_TABLE_REPLICATION:
      return YBWCManager_StoreHashTableChunk(manager, request);
    case REQUEST_TYPE_HISTORY_TABLE_REPLICATION:
      return YBWCManager_MergeHistoryIncrements(manager, request);
    case REQUEST_TYPE_HIST_TOT_TABLE_REPLICATION:
      return YBWCManager_MergeHistTotIncrements(manager, request);
    case REQUEST_TYPE_HASH_TABLE_BROADCAST_BUFFER:
    case REQUEST_TYPE_HISTORY_TABLE_BROADCAST_BUFFER:
    case REQUEST_TYPE_HIST_TOT_TABLE_BROADCAST_BUFFER:
      return 0;  // never on the wire: they travel as the replication they carry
    default:
      QLOG(1, "ERROR RequestDispatcher_Dispatch(... failed at switch(pRequest->nType) (default), errorcode = %d\n",
           kMessageErrorCode);
      return kMessageErrorCode;
  }
}

// The processor lines of the root master's bookkeeping.
void log_processor(const char* format, int32_t rank, int32_t count, const ProcessorHandler* handler) {
  // The count is shown out of nSize - 1, the number of ranks other than the root master.
  QLOG(0, format, rank, count, YBWCManager_GetInstance()->nSize - 1, handler->sProcessorName);
}

}  // namespace

int32_t RequestDispatcher_Dispatch(Request* request) {
  YBWCManager* manager = YBWCManager_GetInstance();
  // Parameters are read once. The flag is cleared even on failure, so a later dispatch of the same
  // request does not read them again.
  if (request->bParametersUnread) {
    const int32_t code = Request_GetParameterFromBuffer(request);
    request->bParametersUnread = 0;
    if (code != 0) {
      QLOG(1, "ERROR RequestDispatcher_Dispatch(... failed at Request_GetParamterFromBuffer(..., errorcode = %d\n",
           code);
      // The sender is still answered so its wait does not hang; the answer's own code is dropped.
      answer_refused(request);
      return kMessageErrorCode;
    }
  }
  // Only these types can be deferred; every other type is acted on at once, whatever the node's
  // state.
  if (needs_idle_or_supporting(request->nType)) {
    // Older requests of this kind go first.
    if (YBWCManager_FreeForRootRequests(manager) && manager->pDelayedRequestHead != nullptr)
      YBWCManager_DispatchDelayedRequests(manager);
    // Buffered while the node is still busy, or while queued requests remain, so this one cannot
    // overtake them.
    if (!YBWCManager_FreeForRootRequests(manager) || manager->pDelayedRequestHead != nullptr)
      return YBWCManager_BufferRequestForDelayedDispatch(manager, request);
  }
  return act_on_request(manager, request);
}

int32_t RequestDispatcher_DispatchDelayed(Request* request) {
  // Queued requests were read when first dispatched, so the reading and the deferral test are both
  // skipped.
  return act_on_request(YBWCManager_GetInstance(), request);
}

int32_t ResultDispatcher_Dispatch(Result* result) {
  YBWCManager* manager = YBWCManager_GetInstance();
  // Unlike requests, results are read on every dispatch.
  const int32_t code = Result_GetParameterFromBuffer(result);
  if (code != 0) {
    QLOG(1, "ERROR ResultDispatcher_Dispatch(... failed at Result_GetParamterFromBuffer(..., errorcode = %d\n", code);
    return kMessageErrorCode;
  }
  if (const MessageObserver* observer = YBWCManager_GetMessageObserver(); observer->result != nullptr)
    observer->result(result);

  // When the source has no handler, the bookkeeping results below are ignored; remote test and
  // work answers go to the search handlers regardless.
  ProcessorHandler* handler = ProcessorHandler_Of(result->nSource);
  switch (result->nType) {
    case RESULT_TYPE_UNDEFINED:
      QLOG(1, "ERROR ResultDispatcher_Dispatch(... failed at switch(pResult->nType) (RESULT_TYPE_UNDEFINED), errorcode = %d\n",
           kMessageErrorCode);
      return kMessageErrorCode;
    case RESULT_TYPE_NON_ROOT_MASTER_LOGON:
      if (handler == nullptr) return 0;
      handler->bLoggedOn = 1;
      std::snprintf(handler->sProcessorName, sizeof handler->sProcessorName, "%s", result->sProcessorName);
      log_processor("Processor <%d> (%d/%d) on <%s> logged on\n", result->nSource, ++manager->nLoggedOnCount, handler);
      return 0;
    case RESULT_TYPE_NON_ROOT_MASTER_LOGOFF:
      if (handler == nullptr) return 0;
      handler->bLoggedOn = 0;
      handler->nState = PROCESSOR_STATE_LOGGED_OFF;
      // The rank's node count joins the total, and the rank leaves the logged-on count.
      manager->nTotalNodesOfNonRootMasters += result->nTotalNodes;
      --manager->nLoggedOnCount;
      log_processor("Processor <%d> (%d/%d) on <%s> logged off\n", result->nSource, ++manager->nLoggedOffCount,
                    handler);
      return 0;
    case RESULT_TYPE_NON_ROOT_MASTER_SHUTDOWN:
      if (handler == nullptr) return 0;
      handler->bLoggedOn = 0;
      // This state is what YBWCManager_AllNonRootMastersShutDown checks.
      handler->nState = PROCESSOR_STATE_SHUT_DOWN;
      log_processor("Processor <%d> (%d/%d) on <%s> has shutdown\n", result->nSource, ++manager->nShutdownCount,
                    handler);
      return 0;
    case RESULT_TYPE_NON_ROOT_MASTER_REMOTE_TEST:
      return handlers().remote_test_result != nullptr ? handlers().remote_test_result(manager, result) : 0;
    case RESULT_TYPE_NON_ROOT_MASTER_SYNC_NEW_GAME:
      if (handler == nullptr) return 0;
      // Marks this rank as having acknowledged the new game.
      handler->bSyncedNewGame = 1;
      log_processor("Processor <%d> (%d/%d) on <%s> synced new game\n", result->nSource,
                    ++manager->nSyncedNewGameCount, handler);
      return 0;
    case RESULT_TYPE_NON_ROOT_MASTER_SYNC_SET_OPTION:
      if (handler == nullptr) return 0;
      handler->bSyncedSetOption = 1;
      log_processor("Processor <%d> (%d/%d) on <%s> synced set option\n", result->nSource,
                    ++manager->nSyncedSetOptionCount, handler);
      return 0;
    case RESULT_TYPE_MASTER_NO_WORK_AVAILABLE:
    case RESULT_TYPE_MASTER_WORK_AVAILABLE:
      return handlers().work_answer != nullptr ? handlers().work_answer(manager, result) : 0;
    case RESULT_TYPE_NON_ROOT_MASTER_HEARTBEAT:
      return 0;  // its arrival is the sign of life
    case RESULT_TYPE_SYNC_AFTER_BROADCAST:
      if (handler == nullptr) return 0;
      // This is the flag that YBWCManager_WaitForSyncAfterBroadcast polls.
      handler->bSyncedAfterBroadcast = 1;
      log_processor("Processor <%d> (%d/%d) on <%s> synced after broadcast\n", result->nSource,
                    ++manager->nSyncedAfterBroadcastCount, handler);
      return 0;
    default:
      QLOG(1, "ERROR ResultDispatcher_Dispatch(... failed at switch(pResult->nType) (default), errorcode = %d\n",
           kMessageErrorCode);
      return kMessageErrorCode;
  }
}
