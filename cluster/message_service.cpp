/*
 * Receives and dispatches the cluster's requests and results, and runs the periodic cleanup, timer
 * and diagnostic actions before each receive. YBWCManager_ServiceMessages gates the work on one
 * cheap probe and on a nesting depth kept in ServiceDepth, then runs receive_all for requests and
 * after that for results. receive_all first dispatches held messages whose simulated delivery time
 * has passed, then probes and receives fresh ones, holding those from another host when a latency
 * is set. A request marked as buffered belongs to the manager's linked FIFO until
 * YBWCManager_DispatchDelayedRequests takes it, in order, while the node is free for it. The held
 * deques and the delayed list each have their own release call.
 */
#include "cluster/message_service.h"

#include <deque>

#include "base/configuration.h"
#include "base/log.h"
#include "base/time_account.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/message_dispatch.h"
#include "cluster/message_types.h"
#include "cluster/mpi_wrapper.h"
#include "cluster/peer_watch.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "cluster/search_handlers.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// Installed by YBWCManager_SetKeepAliveWriter; while it is null, the timer actions write nothing.
void (*KeepAliveWriter)() = nullptr;
// Count of YBWCManager_ServiceMessages calls now inside receive_all; it rises before the receives
// and falls after them, so a dispatch that services again sees the outer call counted.
int32_t ServiceDepth = 0;
// Grows by one for each dispatched message, held ones included, whether or not the dispatch
// succeeded.
int64_t MessagesTaken = 0;

// QUORREL_SIMULATED_LATENCY_US: every message from a rank of another host is
// held this long after it arrived before it is dispatched, as a network of
// that latency would deliver it. 0 (unset): no message is held.
const int64_t SimulatedLatencyNs =
    static_cast<int64_t>(platform_environment_int("QUORREL_SIMULATED_LATENCY_US", 0)) * 1000;

// False for this rank's own messages and for a rank without a handler, so only a known peer on
// another node is ever held back.
bool from_other_host(const YBWCManager* manager, int32_t source) {
  const ProcessorHandler* handler = ProcessorHandler_Of(source);
  return source != manager->nRank && handler != nullptr && !handler->bSameNode;
}

// Received messages held for their delivery time, in the order they came.
template <typename Record>
struct Held {
  Record* record;
  // Tick time in nanoseconds at which the message may be dispatched: its arrival plus
  // SimulatedLatencyNs. For example, a setting of 250 microseconds gives 250000 nanoseconds.
  int64_t due_ns;
};
std::deque<Held<Request>> HeldRequests;
std::deque<Held<Result>> HeldResults;
// Selects the deque of one record type, so that receive_all can be written once for both tags.
template <typename Record>
std::deque<Held<Record>>& held();
template <>
std::deque<Held<Request>>& held<Request>() {
  return HeldRequests;
}
template <>
std::deque<Held<Result>>& held<Result>() {
  return HeldResults;
}
// Lets YBWCManager_ServiceMessages go on to receive_all even when the probe finds nothing, because
// held messages may have come due.
bool any_held() { return !held<Request>().empty() || !held<Result>().empty(); }
MessageObserver Observer{};

// Indexes into manager->pDumpTimers; a slot may be null, which run_out treats as not run out.
enum DumpTimer { kWaitForSlave = 0, kWaitForWork = 1, kAtWork = 2, kAwaitingResult = 3 };

// A dump timer that has run out; a timer that was never created has not.
bool run_out(YBWCManager* manager, DumpTimer which) {
  Timer* timer = manager->pDumpTimers[which];
  return timer != nullptr && !Timer_IsRunning(timer);
}

// Called only after run_out has returned true for the same slot, so the timer pointer is not null
// here.
void restart(YBWCManager* manager, DumpTimer which) { Timer_Restart(manager->pDumpTimers[which]); }

// The diagnostics a non root master writes while it waits for work or works.
void non_root_master_lines(YBWCManager* manager) {
  const PellamConfiguration* config = manager->pConfiguration;
  // Keeps the highest number of consecutive no-work answers seen, and logs each new record.
  if (manager->nNoWorkAvailableInARow > manager->nNoWorkAvailableInARowMax) {
    manager->nNoWorkAvailableInARowMax = manager->nNoWorkAvailableInARow;
    QLOG(5, "YBWCManager_ServiceMessages(... nNoWorkAvailableInARowMax = %d\n", manager->nNoWorkAvailableInARowMax);
  }
  const bool at_work = manager->nState == NODE_STATE_SEARCHING && manager->bSearchingSubproblem;
  // The wait line is written at most once per run of the kWaitForWork timer, and only while the
  // node is waiting rather than searching a subproblem.
  if (config->nDebugWaitForWorkRate > 0 && !at_work && manager->nNoWorkAvailableInARow > 0 &&
      run_out(manager, kWaitForWork)) {
    QLOG(0, "waiting for work, no work available in a row = %d\n", manager->nNoWorkAvailableInARow);
    restart(manager, kWaitForWork);
  }
  if (const auto diagnostics = YBWCManager_SearchMessageHandlers().service_diagnostics) diagnostics(manager);
}

// The receive loop of one tag. Each round works only on the record it has
// just received: a dispatch may service messages again.
template <typename Record>
struct Receiving;

template <>
struct Receiving<Request> {
  static constexpr int32_t kTag = MESSAGE_TAG_REQUEST;
  static constexpr const char* kName = "YBWCManager_ServiceRequests";
  static constexpr const char* kDispatcher = "RequestDispatcher_Dispatch";
  static constexpr const char* kCounterLine = "YBWCManager_ServiceRequests(... nRequestCounter = %d \n";
  static constexpr const char* kMaxLine = "YBWCManager_ServiceRequests(... nServicedRequestInARowMax = %d \n";
  // A reference, so that receive_all can both compare against the per-tag record and raise it.
  static int32_t& in_a_row_max(YBWCManager* m) { return m->nServicedRequestInARowMax; }
  static Request* construct() { return Request_Construct(); }
  static int32_t dispatch(Request* r) { return RequestDispatcher_Dispatch(r); }
  // A request kept for delayed dispatch now belongs to the delayed list.
  static void release(Request* r) {
    // A dispatch that buffered the request has handed it to the delayed list, which frees it
    // later; destructing it here would leave a dangling list entry.
    if (!r->bBufferedForDelayedDispatch) Request_Destruct(r);
  }
};

template <>
struct Receiving<Result> {
  static constexpr int32_t kTag = MESSAGE_TAG_RESULT;
  static constexpr const char* kName = "YBWCManager_ServiceResults";
  static constexpr const char* kDispatcher = "ResultDispatcher_Dispatch";
  static constexpr const char* kCounterLine = "YBWCManager_ServiceResults(... nResultCounter = %d \n";
  static constexpr const char* kMaxLine = "YBWCManager_ServiceResults(... nServicedResultsInARowMax = %d \n";
  static int32_t& in_a_row_max(YBWCManager* m) { return m->nServicedResultsInARowMax; }
  static Result* construct() { return Result_Construct(); }
  static int32_t dispatch(Result* r) { return ResultDispatcher_Dispatch(r); }
  static void release(Result* r) { Result_Destruct(r); }
};

template <typename Record>
void dispatch(Record* record) {
  using R = Receiving<Record>;
  ++MessagesTaken;
  // Charges the dispatch time to the message share for as long as the scope lives.
  const TimeAccountScope share(TimeShare::Messages);
  const int32_t dispatch_code = R::dispatch(record);
  if (dispatch_code != 0)
    QLOG(1, "ERROR %s(... failed at %s(..., errorcode = %d\n", R::kName, R::kDispatcher, dispatch_code);
  // Runs even when the dispatch failed, so a received record is never leaked.
  R::release(record);
}

// Returns the last probe's code, 0 when every probe succeeded. The held messages and the fresh
// receives share one budget of kMaxMessagesPerService. For example, 5 due held messages leave room
// for at most 27 fresh ones.
template <typename Record>
int32_t receive_all(YBWCManager* manager) {
  using R = Receiving<Record>;
  int32_t counter = 0;
  int32_t probe_code = 0;
  // Held messages whose time has come go first: they arrived before the rest.
  std::deque<Held<Record>>& waiting = held<Record>();
  if (!waiting.empty()) {
    const int64_t now = platform_tick_ns();
    // The deque is in arrival order with equal latency, so due times rise along it; the first
    // message not yet due ends the loop.
    while (!waiting.empty() && waiting.front().due_ns <= now && counter < kMaxMessagesPerService) {
      Record* record = waiting.front().record;
      // The record is popped before its dispatch, because a nested service call may take from the
      // same deque.
      waiting.pop_front();
      ++counter;
      dispatch(record);
    }
  }
  const int64_t latency = SimulatedLatencyNs;
  // The count starts at the number of held messages already dispatched.
  for (int32_t taken = counter; taken < kMaxMessagesPerService; taken++) {
    int32_t flag = 0;
    MPI_Status status;
    probe_code = MPIWrapper_Iprobe(R::kTag, &flag, &status);
    // A failed probe ends the loop the same way as an empty one; its code is logged below.
    if (probe_code != 0 || !flag) break;
    Record* record = R::construct();
    record->nSource = status.MPI_SOURCE;
    // Receives from the probed source and tag only, so the message taken is the one the probe saw.
    const int32_t code = MPIWrapper_Recv(record->buffer, record->nSource, R::kTag, &status);
    if (code == 0) {
      // Only a successful receive counts as hearing from the peer.
      PeerWatch_Heard(record->nSource);
      int32_t length = kPackBufferSize;
      // The length stays at the whole buffer size when the count cannot be read.
      if (MPIWrapper_Get_count(&status, &length) == 0) record->nReceivedLength = length;
      ++counter;
      // A held message counts against this call's budget, although its dispatch comes in a later
      // call.
      if (latency > 0 && from_other_host(manager, record->nSource)) {
        waiting.push_back(Held<Record>{record, platform_tick_ns() + latency});
        continue;
      }
      dispatch(record);
    } else {
      QLOG(1, "ERROR %s(... failed at MPIWrapper_Recv(..., errorcode = %d\n", R::kName, code);
      // A record whose receive failed is released without a dispatch.
      R::release(record);
    }
  }
  if (probe_code != 0) QLOG(1, "ERROR %s(... failed at MPIWrapper_Iprobe(..., errorcode = %d\n", R::kName, probe_code);
  if (counter > 1) QLOG(6, R::kCounterLine, counter);
  // The per-tag record is kept in the manager and logged each time it is beaten.
  if (counter > R::in_a_row_max(manager)) {
    R::in_a_row_max(manager) = counter;
    QLOG(5, R::kMaxLine, counter);
  }
  return probe_code;
}

}  // namespace

int32_t YBWCManager_ServiceMessages(YBWCManager* manager) {
  // A job of one process has no peers, so it skips every action, the periodic ones included.
  if (manager->nSize <= 1) return 0;
  const PellamConfiguration* config = manager->pConfiguration;
  if (!manager->bRootMaster) non_root_master_lines(manager);
  // Only restarts the awaiting-result timer when it has run out; nothing is written here.
  if (config->nDebugAwaitingResultRate > 0 && run_out(manager, kAwaitingResult)) restart(manager, kAwaitingResult);
  YBWCManager_TimerActions(manager);
  PeerWatch_Tick(manager);
  // A cleanup failure returns before any message is taken.
  const int32_t cleanup_code = YBWCManager_CleanupActions(manager);
  if (cleanup_code != 0) {
    QLOG(1, "ERROR YBWCManager_ServiceMessages(... failed at YBWCManager_CleanupActions(..., errorcode = %d\n",
         cleanup_code);
    return cleanup_code;
  }

  // One probe for either tag keeps the call cheap when nothing has arrived.
  int32_t flag = 0;
  MPI_Status status;
  // A failed probe does not return here; the per-tag loops probe again and log the failure.
  if (MPIWrapper_Iprobe(MESSAGE_TAG_ANY, &flag, &status) == 0 && !flag && !any_held()) return 0;

  // With kMaxServiceNesting at 16, the seventeenth nested call only runs each handler's send
  // cleanup and returns 0 without taking a message.
  if (ServiceDepth >= kMaxServiceNesting) {
    // The outer calls take the messages once the nested sends are through;
    // the pending sends still progress through the handlers' cleanup.
    for (int32_t rank = 0; rank < manager->nSize && rank < kMaxProcessors; rank++)
      if (manager->pProcessorHandlers[rank] != nullptr)
        ProcessorHandler_CleanupForCompletedSends(manager->pProcessorHandlers[rank]);
    return 0;
  }
  ++ServiceDepth;
  // The requests' code is not checked; only the results' code is returned.
  YBWCManager_ServiceRequests(manager);
  const int32_t code = YBWCManager_ServiceResults(manager);
  --ServiceDepth;
  if (code != 0)
    QLOG(1, "ERROR YBWCManager_ServiceMessages(... failed at YBWCManager_ServiceResults(..., errorcode = %d\n", code);
  return code;
}

int32_t YBWCManager_ServiceMessagesDepth() { return ServiceDepth; }

int64_t YBWCManager_MessagesTaken() { return MessagesTaken; }

// Always returns 0; a probe failure has already been logged by receive_all.
int32_t YBWCManager_ServiceRequests(YBWCManager* manager) {
  receive_all<Request>(manager);
  return 0;
}

int32_t YBWCManager_ServiceResults(YBWCManager* manager) { return receive_all<Result>(manager); }

int32_t YBWCManager_BufferRequestForDelayedDispatch(YBWCManager* manager, Request* request) {
  // The tail's link is cleared first, so the list always ends in null.
  request->pNext = nullptr;
  if (manager->pDelayedRequestTail != nullptr)
    manager->pDelayedRequestTail->pNext = request;
  else
    manager->pDelayedRequestHead = request;
  manager->pDelayedRequestTail = request;
  // Logs only when the number now waiting beats the previous record.
  if (++manager->nBufferedDelayedRequestCount > manager->nBufferedDelayedRequestCountMax) {
    manager->nBufferedDelayedRequestCountMax = manager->nBufferedDelayedRequestCount;
    QLOG(3, "WARNING YBWCManager_BufferRequestForDelayedDispatch(... nBufferedDelayedRequestCountMax = %d\n",
         manager->nBufferedDelayedRequestCountMax);
  }
  // This flag tells the dispatch and receive paths not to destruct the request.
  request->bBufferedForDelayedDispatch = 1;
  return 0;
}

bool YBWCManager_FreeForRootRequests(const YBWCManager* manager) {
  return !manager->bSearchingAhead && (manager->nState == NODE_STATE_SUPPORT_SEARCH || manager->nState == NODE_STATE_IDLE);
}

// Returns 0 when nothing was dispatched.
int32_t YBWCManager_DispatchDelayedRequests(YBWCManager* manager) {
  int32_t code = 0;
  // The loop stops as soon as the node leaves the free states, and the remaining requests stay
  // queued in order.
  while (manager->pDelayedRequestHead != nullptr && YBWCManager_FreeForRootRequests(manager)) {
    Request* request = manager->pDelayedRequestHead;
    manager->pDelayedRequestHead = request->pNext;
    // Emptying the list clears the tail too, so the next append starts a new head.
    if (manager->pDelayedRequestHead == nullptr) manager->pDelayedRequestTail = nullptr;
    request->pNext = nullptr;
    // The flag is cleared before the dispatch. If the dispatch buffers the request again, the flag
    // is set again and the request stays in the list instead of being destructed below.
    request->bBufferedForDelayedDispatch = 0;
    --manager->nBufferedDelayedRequestCount;
    code = RequestDispatcher_DispatchDelayed(request);
    if (code != 0)
      QLOG(1, "ERROR YBWCManager_DispatchDelayedRequests(... failed at RequestDispatcher_Dispatch(..., errorcode = %d\n",
           code);
    if (!request->bBufferedForDelayedDispatch) Request_Destruct(request);
  }
  return code;
}

void YBWCManager_ReleaseHeldMessages() {
  for (const Held<Request>& message : held<Request>()) Request_Destruct(message.record);
  for (const Held<Result>& message : held<Result>()) Result_Destruct(message.record);
  // Cleared after the destruction, so a later call cannot free the same records twice.
  held<Request>().clear();
  held<Result>().clear();
}

void YBWCManager_ReleaseDelayedRequests(YBWCManager* manager) {
  while (Request* request = manager->pDelayedRequestHead) {
    manager->pDelayedRequestHead = request->pNext;
    Request_Destruct(request);
  }
  // Resets the tail and the count together with the emptied head, keeping all three consistent for
  // any later buffering.
  manager->pDelayedRequestTail = nullptr;
  manager->nBufferedDelayedRequestCount = 0;
}

int32_t YBWCManager_CleanupActions(YBWCManager* manager) {
  // Counts calls. With an interval of 100, the cleanup runs on every hundredth call and the
  // counter restarts at 0.
  if (++manager->nCleanupActionsCounter < manager->pConfiguration->nCleanupActionsInterval) return 0;
  manager->nCleanupActionsCounter = 0;
  for (int32_t rank = 0; rank < manager->nSize && rank < kMaxProcessors; rank++)
    if (manager->pProcessorHandlers[rank] != nullptr)
      ProcessorHandler_CleanupForCompletedSends(manager->pProcessorHandlers[rank]);
  return 0;
}

void YBWCManager_TimerActions(YBWCManager* manager) {
  // Also counts calls. The keep-alive writer runs only on the root master, only when
  // bSendKeepAliveChars is set, and only when a writer has been installed.
  if (++manager->nTimerActionsCounter < manager->pConfiguration->nTimerActionsInterval01) return;
  manager->nTimerActionsCounter = 0;
  if (manager->bRootMaster && manager->pConfiguration->bSendKeepAliveChars && KeepAliveWriter != nullptr)
    KeepAliveWriter();
}

void YBWCManager_SetKeepAliveWriter(void (*writer)()) { KeepAliveWriter = writer; }

void YBWCManager_SetMessageObserver(const MessageObserver* observer) {
  // A null argument installs an observer whose members are all null.
  Observer = observer != nullptr ? *observer : MessageObserver{};
}

// Returns a pointer to the stored copy, which stays valid for the whole run.
const MessageObserver* YBWCManager_GetMessageObserver() { return &Observer; }
