/*
 * Keeps, for each peer rank, two singly linked FIFO queues, one of request records and one of
 * result records, whose non-blocking sends may still be running. The generic create and cleanup
 * serve both queues through the Queue traits. create appends at the tail; when the queue is at its
 * configured maximum, it first alternates cleanup with message service for up to the full-queue
 * wait. cleanup frees head records in order and stops at the first pending one. The wait functions
 * loop cleanup and service until both queues are empty, bounded by a deadline or a timer. The
 * file-wide Waits values are reachable through ProcessorHandlerWaits_GetInstance.
 */
#include "cluster/processor_handler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/configuration.h"
#include "base/fatal.h"
#include "base/idle_wait.h"
#include "base/log.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/message_service.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "platform/clock.h"

namespace {

// In field order: a 5000 ms full-queue wait and a 10000 ms destruction wait.
ProcessorHandlerWaits Waits{5000, 10000};


// A wait round that finds nothing completed services messages and then
// waits without taking the processor: a send that takes a while must not make
// the process spin at full speed, nor stall it for longer than it takes.
class WaitPacer {
 public:
  // A round counts as progress when the process-wide count of taken messages moved since the last
  // round; only a round without progress pauses.
  void after_round() {
    if (YBWCManager_MessagesTaken() != taken_) {
      taken_ = YBWCManager_MessagesTaken();
      idle_.reset();
    } else {
      idle_.pause();
    }
  }

 private:
  // Starts from the count at construction, so a first round that takes nothing already pauses.
  int64_t taken_ = YBWCManager_MessagesTaken();
  IdleWait idle_;
};

// The two queues differ only in their record type and their texts.
template <typename Record>
struct Queue;

template <>
struct Queue<Request> {
  // The accessors return references, so the generic code changes the handler's own fields
  // directly.
  static Request*& head(ProcessorHandler* h) { return h->pHeadRequest; }
  static Request*& tail(ProcessorHandler* h) { return h->pTailRequest; }
  static int32_t& count(ProcessorHandler* h) { return h->nBufferedRequestCount; }
  static int32_t& count_max(ProcessorHandler* h) { return h->nBufferedRequestCountMax; }
  static int32_t configured_max(const PellamConfiguration* c) { return c->nMaxBufferedRequestCount; }
  static Request* construct() { return Request_Construct(); }
  static void destruct(Request* r) { Request_Destruct(r); }
  static bool pending(Request* r) { return Request_IsSendPending(r); }
  static constexpr const char* kCreate = "ProcessorHandler_CreateRequest";
  static constexpr const char* kFullLine =
      "WARNING ProcessorHandler <%d> pThis->nBufferedRequestCount (%d) >= MAX_BUFFERED_REQUEST_COUNT (%d)\n";
  static constexpr const char* kMaxLine = "WARNING ProcessorHandler <%d> pThis->nBufferedRequestCountMax = %d\n";
  static constexpr const char* kPendingLine = "WARNING ProcessorHandler <%d> transmission of pHeadRequest is pending\n";
  static constexpr const char* kHead = "pHeadRequest";
};

template <>
struct Queue<Result> {
  static Result*& head(ProcessorHandler* h) { return h->pHeadResult; }
  static Result*& tail(ProcessorHandler* h) { return h->pTailResult; }
  static int32_t& count(ProcessorHandler* h) { return h->nBufferedResultCount; }
  static int32_t& count_max(ProcessorHandler* h) { return h->nBufferedResultCountMax; }
  static int32_t configured_max(const PellamConfiguration* c) { return c->nMaxBufferedResultCount; }
  static Result* construct() { return Result_Construct(); }
  static void destruct(Result* r) { Result_Destruct(r); }
  static bool pending(Result* r) { return Result_IsSendPending(r); }
  static constexpr const char* kCreate = "ProcessorHandler_CreateResult";
  static constexpr const char* kFullLine =
      "WARNING ProcessorHandler <%d> pThis->nBufferedResultCount (%d) >= MAX_BUFFERED_RESULT_COUNT (%d)\n";
  static constexpr const char* kMaxLine = "WARNING ProcessorHandler <%d> pThis->nBufferedResultCountMax = %d\n";
  static constexpr const char* kPendingLine = "WARNING ProcessorHandler <%d> transmission of pHeadResult is pending\n";
  static constexpr const char* kHead = "pHeadResult";
};

template <typename Record>
void cleanup(ProcessorHandler* handler) {
  using Q = Queue<Record>;
  // Stops when the queue is empty or at the first head still pending.
  while (Record* head = Q::head(handler)) {
    // A cancelled record is excluded here even though it may have no MPI request, so only the
    // pending check decides about it.
    if (!head->bSendCancelled && head->mpiRequest == MPI_REQUEST_NULL) {
      // Nothing is serviced between creating a record and issuing its send,
      // so a head without a send here was abandoned: waiting for it would
      // hold up the queue for ever.
      QLOG(1, "ERROR ProcessorHandler <%d> transmission of %s was never issued, dropped\n", handler->nProcessorId,
           Q::kHead);
    } else if (Q::pending(head)) {
      QLOG(4, Q::kPendingLine, handler->nProcessorId);
      return;
    }
    Q::head(handler) = head->pNext;
    // The tail is cleared with the last record, so create links the next record in as the head.
    if (Q::head(handler) == nullptr) Q::tail(handler) = nullptr;
    Q::destruct(head);
    --Q::count(handler);
  }
}

template <typename Record>
Record* create(ProcessorHandler* handler) {
  using Q = Queue<Record>;
  YBWCManager* manager = YBWCManager_GetInstance();
  int32_t maximum = Q::configured_max(manager->pConfiguration);
  // A configured maximum below 1 counts as 1.
  if (maximum < 1) maximum = 1;
  if (Q::count(handler) >= maximum) {
    QLOG(3, Q::kFullLine, handler->nProcessorId, Q::count(handler), maximum);
    Timer timer{Timer_Now(), Waits.nFullQueueMs, 1, 0};
    WaitPacer pacer;
    do {
      cleanup<Record>(handler);
      // Leaves the wait as soon as one slot is free.
      if (Q::count(handler) < maximum) break;
      const int32_t code = YBWCManager_ServiceMessages(manager);
      if (code != 0)
        QLOG(1, "ERROR %s(... failed at YBWCManager_ServiceMessages(..., errorcode = %d\n", Q::kCreate, code);
      pacer.after_round();
    } while (Timer_IsRunning(&timer));
    // Example: with a maximum of 100, a queue still holding 150 records gets a 151st, while one
    // holding 200 refuses the record.
    if (Q::count(handler) >= kQueueHardLimitFactor * maximum) {
      QLOG(1, "ERROR %s(... queue of processor <%d> still holds %d records after %u ms, message refused, errorcode = %d\n",
           Q::kCreate, handler->nProcessorId, Q::count(handler), Waits.nFullQueueMs, kMessageErrorCode);
      return nullptr;
    }
  }
  Record* record = Q::construct();
  if (Q::tail(handler) != nullptr)
    Q::tail(handler)->pNext = record;
  else
    Q::head(handler) = record;
  Q::tail(handler) = record;
  // count_max is the high-water mark and is logged each time it rises.
  if (++Q::count(handler) > Q::count_max(handler)) {
    Q::count_max(handler) = Q::count(handler);
    QLOG(3, Q::kMaxLine, handler->nProcessorId, Q::count_max(handler));
  }
  // The destination is set here, so the record's send goes to this handler's rank.
  record->nDestination = handler->nProcessorId;
  return record;
}

bool queues_empty(const ProcessorHandler* handler) {
  // create and cleanup keep the counts in step with the lists, so zero counts mean empty lists.
  return handler->nBufferedRequestCount == 0 && handler->nBufferedResultCount == 0;
}

}  // namespace

ProcessorHandlerWaits* ProcessorHandlerWaits_GetInstance() { return &Waits; }

ProcessorHandler* ProcessorHandler_Construct(int32_t processor_id) {
  // Zeroing leaves both queues empty with null pointers and zero counts; only the two
  // broadcast-target flags start at 1.
  auto* handler = static_cast<ProcessorHandler*>(my_malloc(sizeof(ProcessorHandler)));
  std::memset(handler, 0, sizeof *handler);
  handler->nProcessorId = processor_id;
  handler->bHashTableBroadcastTarget = 1;
  handler->bHistoryTableBroadcastTarget = 1;
  return handler;
}

void ProcessorHandler_Destruct(ProcessorHandler* handler) {
  if (handler == nullptr) return;
  // The handler is freed only after the bounded wait; records still queued afterwards are not
  // freed here.
  ProcessorHandler_WaitForAllSendsCompleted(handler);
  std::free(handler);
}

Request* ProcessorHandler_CreateRequest(ProcessorHandler* handler) { return create<Request>(handler); }

Result* ProcessorHandler_CreateResult(ProcessorHandler* handler) { return create<Result>(handler); }

int32_t ProcessorHandler_CleanupForCompletedSends(ProcessorHandler* handler) {
  cleanup<Request>(handler);
  cleanup<Result>(handler);
  // Always returns 0; a dropped or pending record is only logged.
  return 0;
}

int32_t ProcessorHandler_ForcedWaitForAllSendsCompleted(ProcessorHandler* handler) {
  // A limit of 0 means no deadline.
  return ProcessorHandler_WaitForAllSendsCompletedUpTo(handler, 0);
}

int32_t ProcessorHandler_WaitForAllSendsCompletedUpTo(ProcessorHandler* handler, int32_t limit_us) {
  YBWCManager* manager = YBWCManager_GetInstance();
  int32_t first_code = 0;
  WaitPacer pacer;
  // Example: limit_us 2000 puts the deadline 2'000'000 ns after now.
  const int64_t deadline_ns = limit_us > 0 ? platform_tick_ns() + int64_t{limit_us} * 1000 : INT64_MAX;
  while (!queues_empty(handler)) {
    ProcessorHandler_CleanupForCompletedSends(handler);
    // The check comes after the cleanup, so at least one cleanup always runs and no message is
    // serviced once the queues are empty.
    if (queues_empty(handler) || platform_tick_ns() >= deadline_ns) break;
    const int32_t code = YBWCManager_ServiceMessages(manager);
    if (code != 0) {
      QLOG(1, "ERROR ProcessorHandler_WaitForAllSendsCompleted(... failed at YBWCManager_ServiceMessages(..., errorcode = %d\n",
           code);
      // Only the first failure is returned; later ones are logged and the loop goes on.
      if (first_code == 0) first_code = code;
    }
    pacer.after_round();
  }
  return first_code;
}

int32_t ProcessorHandler_WaitForAllSendsCompleted(ProcessorHandler* handler) {
  YBWCManager* manager = YBWCManager_GetInstance();
  int32_t first_code = 0;
  Timer limit{Timer_Now(), Waits.nDestructMs, 1, 0};
  // Paces the rounds at one per 10 ms.
  Timer round{Timer_Now(), 10, 1, 0};
  while (!queues_empty(handler)) {
    ProcessorHandler_CleanupForCompletedSends(handler);
    if (queues_empty(handler)) break;
    const int32_t code = YBWCManager_ServiceMessages(manager);
    if (code != 0) {
      QLOG(1, "ERROR ProcessorHandler_WaitForAllSendsCompleted(... failed at YBWCManager_ServiceMessages(..., errorcode = %d\n",
           code);
      if (first_code == 0) first_code = code;
    }
    // The limit is checked after the service, so each call services messages at least once while
    // the queues are not empty.
    if (!Timer_IsRunning(&limit)) {
      QLOG(4, "WARNING WaitForRealEngineResultWaitSendCompletedQueue(... time out\n");
      break;
    }
    Timer_WaitForInterval(&round);
  }
  return first_code;
}

ProcessorHandler* ProcessorHandler_Of(int32_t rank) {
  // Rejects any rank outside the handler array before it is indexed.
  if (rank < 0 || rank >= kMaxProcessors) return nullptr;
  return YBWCManager_GetInstance()->pProcessorHandlers[rank];
}
