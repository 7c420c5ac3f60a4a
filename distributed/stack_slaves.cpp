#include "distributed/stack_slaves.h"

#include "base/idle_wait.h"
#include "base/log.h"
#include "base/time_account.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "distributed/helping.h"
#include "distributed/parked_requests.h"
#include "distributed/stop_latency.h"
#include "search/driver.h"
#include "search/search_frame.h"

namespace {

bool hands_out_moves(const StackEntry& entry) {
  return entry.nCallType == CALL_TYPE_FULL_ROOT || entry.nCallType == CALL_TYPE_FULL_SEARCH;
}


// The wait-for-slave dump timer is only consulted while its rate is positive.
void restart_wait_timer(YBWCManager* manager) {
  if (manager->pConfiguration->nDebugWaitForSlaveRate <= 0) return;
  if (Timer* timer = manager->pDumpTimers[0]) Timer_Restart(timer);
}

void wait_timer_step(YBWCManager* manager) {
  if (manager->pConfiguration->nDebugWaitForSlaveRate <= 0) return;
  if (Timer* timer = manager->pDumpTimers[0]; timer != nullptr && !Timer_IsRunning(timer)) Timer_Restart(timer);
}

// A round of a wait that took no message pauses; one that took some starts
// the next pause from spinning again.
void pause_unless_taken(IdleWait& idle, int64_t taken_before) {
  if (YBWCManager_MessagesTaken() == taken_before)
    idle.pause();
  else
    idle.reset();
}

}  // namespace

int32_t Stack_StopEntry(StackEntry& entry) {
  Stack_MarkStopped(entry);
  if (!hands_out_moves(entry) || !entry.bWorkSentToSlave) return 0;

  YBWCManager* manager = YBWCManager_GetInstance();
  int32_t first_error = 0;
  for (int i = 0; i < entry.nMoveCount; ++i) {
    if (!Stack_MoveIsHeld(entry, i)) continue;
    const int64_t work_id = entry.nWorkIdList[i];
    ++manager->nTotalWorkAbortSendCount;
    const int32_t code = send_request(entry.nSlaveRankList[i], "Stack_StopEntry", "Request_InitMasterStop",
                                      [work_id](Request* request) { return Request_InitMasterStop(request, work_id); });
    // Timed from the send's end (a send can take in the answer already: then it is not timed).
    if (code == 0 && Stack_MoveIsHeld(entry, i)) YBWCManager_NoteStopSent(work_id);
    if (code != 0 && first_error == 0) first_error = code;
  }
  if (manager->pConfiguration->bUseSynchronizedStackStopEntry) {
    restart_wait_timer(manager);
    // Every stopped slave answers with a result, which marks its move done.
    IdleWait idle;
    while (Stack_AnyMoveHeld(entry)) {
      const int64_t taken = YBWCManager_MessagesTaken();
      YBWCManager_ServiceMessages(manager);
      pause_unless_taken(idle, taken);
    }
  }
  return first_error;
}

int32_t Stack_Stop() {
  YBWCManager* manager = YBWCManager_GetInstance();
  manager->bStackStopgActive = 1;
  int32_t first_error = 0;
  for (int i = CurrentFrame->nStackBase; i < search_frame_end(*CurrentFrame); ++i) {
    const int32_t error = Stack_StopEntry(Stack.entries[i]);
    if (error != 0) {
      QLOG(1, "ERROR Stack_StopEntry(... failed at Stack_StopEntry(..., errorcode = %d\n", error);
      if (first_error == 0) first_error = error;
    }
  }
  manager->bStackStopgActive = 0;
  return first_error;
}

int32_t Stack_UpdateSearchWindowForEntry(StackEntry& entry, int alpha, int beta) {
  if (!entry.bWorkSentToSlave) return 0;
  ++Stack.nUpdateSearchWindowRecursionLevel;
  if (Stack.nUpdateSearchWindowRecursionLevel > 1)
    QLOG(3, "WARNING Stack_UpdateSearchWindowForEntry(... potential reentrant problem, recursion level = %d\n",
         Stack.nUpdateSearchWindowRecursionLevel);
  int32_t first_error = 0;
  if (hands_out_moves(entry) && !entry.bStopped) {
    YBWCManager* manager = YBWCManager_GetInstance();
    // A send services messages, which may end the entry: it is looked at again before every move.
    for (int i = 0; i < entry.nMoveCount && entry.bAlive; ++i) {
      if (!Stack_MoveIsHeld(entry, i)) continue;
      const int64_t work_id = entry.nWorkIdList[i];
      ++manager->nTotalUpdateSearchWindowSendCount;
      const int32_t code = send_request(entry.nSlaveRankList[i], "Stack_UpdateSearchWindowForEntry",
                                        "Request_InitMasterUpdateSearchWindow", [=](Request* request) {
                                          return Request_InitMasterUpdateSearchWindow(request, work_id, alpha, beta);
                                        });
      if (code != 0 && first_error == 0) first_error = code;
    }
  }
  --Stack.nUpdateSearchWindowRecursionLevel;
  return first_error;
}

void Stack_WaitForSlaves(StackEntry& entry) {
  if (!entry.bWorkSentToSlave) return;
  YBWCManager* manager = YBWCManager_GetInstance();
  const TimeAccountScope share(TimeShare::WaitingForSlaves);
  HelpWaitScope help(entry);
  IdleWait idle;
  while (entry.bAlive && Stack_AnyMoveHeld(entry)) {
    wait_timer_step(manager);
    const int64_t taken = YBWCManager_MessagesTaken();
    // A help item that arrives here is searched inside this call.
    help.begin_service();
    YBWCManager_ServiceMessages(manager);
    help.end_service();
    YBWCManager_ServeParkedWorkRequests(manager);
    // Leaves with the search (it does not return) when the search is abandoned.
    search_check();
    YBWCManager_AskForHelpWork(manager, entry);
    pause_unless_taken(idle, taken);
  }
}
