/*
 * Installs the distributed search into two tables of function pointers: the dispatcher's handlers,
 * which route each incoming request or result type to its action here, and the search's hooks,
 * which the search calls at its message polls, stops, window updates, waits for slaves, stores,
 * iteration ends and search end. The three small functions above adapt the singleton manager to
 * hooks that take no argument.
 */
#include "distributed/distributed.h"

#include "base/ybwc_manager.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/message_service.h"
#include "cluster/processor_handler.h"
#include "cluster/root_control.h"
#include "cluster/search_handlers.h"
#include "distributed/parked_requests.h"
#include "distributed/search_ahead.h"
#include "distributed/search_control.h"
#include "distributed/item_updates.h"
#include "distributed/slave_result.h"
#include "distributed/stack_slaves.h"
#include "distributed/work_distribution.h"
#include "distributed/work_item.h"
#include "distributed/work_requests.h"
#include "search/search_hooks.h"

namespace {

// Messages are serviced first, so requests that arrive now can be parked and then served in the
// same poll; the search-ahead poll comes last and may end a search ahead or ask for work.
void poll_messages() {
  YBWCManager* manager = YBWCManager_GetInstance();
  YBWCManager_ServiceMessages(manager);
  YBWCManager_ServeParkedWorkRequests(manager);
  YBWCManager_SearchAheadPoll(manager);
}

int32_t search_ended() { return YBWCManager_SearchEnded(YBWCManager_GetInstance()); }

// What the other processes of this host last reported writing into the table they share.
uint64_t shared_table_entries_of_others() {
  const YBWCManager* manager = YBWCManager_GetInstance();
  uint64_t used = 0;
  // Bounded by both the job's size and kMaxProcessors, so the handler lookup stays in range.
  for (int rank = 0; rank < manager->nSize && rank < kMaxProcessors; ++rank) {
    const ProcessorHandler* handler = ProcessorHandler_Of(rank);
    // Only other ranks on this host count: with this rank 1 and ranks 0 and 2 on the same host
    // reporting 100 and 250 entries, the sum is 350.
    if (rank != manager->nRank && handler != nullptr && handler->bSameNode) used += handler->nTransUsed;
  }
  return used;
}

}  // namespace

void distributed_register() {
  // Value-initialized, so any handler or hook not assigned below keeps that state.
  SearchMessageHandlers handlers{};
  handlers.try_to_get_work = YBWCManager_CheckSendWorkToSlave;
  handlers.master_stop = YBWCManager_ActionsForMasterStop;
  handlers.update_search_window = YBWCManager_ActionsForUpdateSearchWindow;
  handlers.slave_result = YBWCManager_ActionsForSlaveResult;
  handlers.work_answer = YBWCManager_ActionsForWorkAnswer;
  handlers.prepare_support_search = YBWCManager_PrepareSupportSearch;
  handlers.stop_remote_test_search = YBWCManager_StopRemoteTestSearch;
  handlers.start_remote_test = YBWCManager_StartRemoteTest;
  handlers.remote_test_result = YBWCManager_ActionsForRemoteTestResult;
  handlers.stop_running_search = YBWCManager_StopRunningSearch;
  handlers.service_diagnostics = YBWCManager_WorkCycleDiagnostics;
  YBWCManager_SetSearchMessageHandlers(&handlers);

  SearchHooks hooks{};
  hooks.poll_messages = poll_messages;
  hooks.stop_entry = Stack_StopEntry;
  hooks.update_window = Stack_UpdateSearchWindowForEntry;
  hooks.wait_for_slaves = Stack_WaitForSlaves;
  hooks.stop_frame = Stack_Stop;
  hooks.broadcast_store = YBWCManager_BroadcastStoredEntry;
  hooks.broadcast_hint = YBWCManager_BroadcastMoveHint;
  // Goes through YBWCManager_SearchEnded, which answers the parked work requests before the
  // termination hook runs.
  hooks.search_ended = search_ended;
  // What an iteration found reaches the other hosts at once.
  hooks.iteration_ended = YBWCManager_FlushTableBroadcast;
  hooks.shared_table_entries_of_others = shared_table_entries_of_others;
  search_set_hooks(hooks);
}
