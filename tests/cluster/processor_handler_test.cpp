/*
 * Tests the queues of sent requests and results that a ProcessorHandler keeps for each peer. A
 * record is freed only once its send is done, and only from the head of the queue; a full queue
 * waits and services messages, then grows once, then refuses. PendingSend supplies a handle that
 * stays incomplete until the test calls complete, which lets a test choose when a queued record
 * counts as sent. Rank 0 is this process, and rank 1 is a peer that is not in the job, which is
 * used to make sends fail.
 */
#include "cluster/processor_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "base/timer.h"
#include "cluster/message_send.h"
#include "service_test_util.h"

namespace {

// A send that stays incomplete until the test completes it: the handle of a
// receive posted on a tag nobody else uses, completed by a message to it.
class PendingSend {
 public:
  // The receive waits for a message from rank 0, which is this process itself, on a tag that no
  // other message uses. The handle therefore stays incomplete until complete sends to that tag.
  explicit PendingSend(int tag) : tag_(tag) {
    MPI_Irecv(&value_, 1, MPI_INT, 0, tag_, MPI_COMM_WORLD, &handle_);
  }
  MPI_Request handle() const { return handle_; }
  void complete() {
    // Sends to this process's own pending receive and waits for the send to finish, which
    // completes the handle that was given out.
    static int one = 1;
    MPI_Request send;
    MPI_Isend(&one, 1, MPI_INT, 0, tag_, MPI_COMM_WORLD, &send);
    MPI_Wait(&send, MPI_STATUS_IGNORE);
  }

 private:
  int tag_;
  int value_ = 0;
  MPI_Request handle_ = MPI_REQUEST_NULL;
};

using ProcessorHandlerQueues = ServiceTest;

TEST_F(ProcessorHandlerQueues, ASendToAnIdlePeerIsFreedBeforeItReturns) {
  // With nothing queued ahead of it, the record is freed before the call returns; the maximum of 1
  // shows it was queued meanwhile.
  EXPECT_EQ(send_request(0, "test", "Request_InitMasterStop", [](Request* r) { return Request_InitMasterStop(r, 3); }),
            0);
  EXPECT_EQ(handler0_->nBufferedRequestCount, 0);
  EXPECT_EQ(handler0_->nBufferedResultCount, 0);
  EXPECT_EQ(handler0_->pHeadRequest, nullptr);
  EXPECT_EQ(handler0_->nBufferedRequestCountMax, 1);
  drain();
  EXPECT_EQ(requests_, (std::vector<int32_t>{REQUEST_TYPE_MASTER_STOP}));
}

TEST_F(ProcessorHandlerQueues, OnlyTheHeadIsTestedSoRecordsAreFreedInOrder) {
  PendingSend pending(71);
  Request* first = ProcessorHandler_CreateRequest(handler0_);
  first->mpiRequest = pending.handle();
  Request* second = ProcessorHandler_CreateRequest(handler0_);
  // The second record counts as complete without a test, but it sits behind the pending head.
  second->bSendCancelled = 1;  // complete, without a test
  ProcessorHandler_CleanupForCompletedSends(handler0_);
  // Cleanup tests only the head, so the second record stays queued while the head is pending.
  EXPECT_EQ(handler0_->nBufferedRequestCount, 2);
  EXPECT_EQ(handler0_->pHeadRequest, first);
  pending.complete();
  // After the head completes, one cleanup frees both records in queue order and leaves the queue
  // empty.
  ProcessorHandler_CleanupForCompletedSends(handler0_);
  EXPECT_EQ(handler0_->nBufferedRequestCount, 0);
  EXPECT_EQ(handler0_->pTailRequest, nullptr);
}

TEST_F(ProcessorHandlerQueues, ASendThatWasNeverIssuedIsDroppedAndTheQueueMovesOn) {
  // Rank 1 is not in this MPI job: its sends fail at once.
  ProcessorHandler* absent = manager_->pProcessorHandlers[1];
  LogCapture log(1);
  // The send fails, so the call returns nonzero and logs the failure.
  EXPECT_NE(send_request(1, "test", "Request_InitMasterStop", [](Request* r) { return Request_InitMasterStop(r, 1); }),
            0);
  ProcessorHandler_CleanupForCompletedSends(absent);
  EXPECT_EQ(absent->nBufferedRequestCount, 0);
  // A record created and then abandoned without a send does not block either.
  Request* abandoned = ProcessorHandler_CreateRequest(absent);
  ASSERT_NE(abandoned, nullptr);
  // The record was never sent, so the forced wait drops it instead of waiting on it forever.
  EXPECT_EQ(ProcessorHandler_ForcedWaitForAllSendsCompleted(absent), 0);
  EXPECT_EQ(absent->nBufferedRequestCount, 0);
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR Request_Send(... failed at MPIWrapper_Isend(..., errorcode = "), std::string::npos);
  EXPECT_NE(text.find("not sent, dropped from its queue\n"), std::string::npos);
  EXPECT_NE(text.find("ERROR ProcessorHandler <1> transmission of pHeadRequest was never issued, dropped\n"),
            std::string::npos);
}

TEST_F(ProcessorHandlerQueues, AFullQueueWaitsServicingThenGrowsOnceThenRefuses) {
  ProcessorHandlerWaits_GetInstance()->nFullQueueMs = 150;
  manager_->pConfiguration->nMaxBufferedResultCount = 1;
  manager_->nCleanupActionsCounter = 0;
  PendingSend pending(72);
  // With a maximum of 1, this pending head alone fills the result queue.
  Result* head = ProcessorHandler_CreateResult(handler0_);
  head->mpiRequest = pending.handle();
  // Messages that arrive meanwhile are serviced while the queue is full.
  post_request([](Request* r) { return Request_InitMasterStop(r, 8); });

  LogCapture log(3);
  const double wall_before = Timer_Now();
  // The queue is full, so this call services messages while it waits; the stop request posted
  // above is dispatched during the wait.
  Result* beyond = ProcessorHandler_CreateResult(handler0_);
  const double wall = Timer_Now() - wall_before;
  ASSERT_NE(beyond, nullptr);  // after the wait: appended beyond the maximum
  EXPECT_EQ(requests_, (std::vector<int32_t>{REQUEST_TYPE_MASTER_STOP}));
  EXPECT_EQ(handler0_->nBufferedResultCount, 2);
  EXPECT_EQ(handler0_->nBufferedResultCountMax, 2);
  // The wait lasts the full 150 ms; the check allows 10 ms less for timer resolution.
  EXPECT_GE(wall, 0.14);  // it waited the full time for room
  // Marked cancelled so that, unlike the pending head, it does not hold up the forced wait at the
  // end.
  beyond->bSendCancelled = 1;

  // The queue has already grown past its maximum once, so the next record is refused outright
  // instead of waiting again.
  EXPECT_EQ(ProcessorHandler_CreateResult(handler0_), nullptr);  // the hard limit
  EXPECT_EQ(handler0_->nBufferedResultCount, 2);
  const std::string text = log.text();
  EXPECT_NE(text.find("WARNING ProcessorHandler <0> pThis->nBufferedResultCount (1) >= MAX_BUFFERED_RESULT_COUNT (1)\n"),
            std::string::npos);
  EXPECT_NE(text.find("WARNING ProcessorHandler <0> pThis->nBufferedResultCountMax = 2\n"), std::string::npos);
  EXPECT_NE(text.find("ERROR ProcessorHandler_CreateResult(... queue of processor <0> still holds 2 records after 150 ms, "
                      "message refused, errorcode = 15\n"),
            std::string::npos);

  pending.complete();
  // Once the head completes, the forced wait empties the queue, which frees the cancelled record
  // as well.
  EXPECT_EQ(ProcessorHandler_ForcedWaitForAllSendsCompleted(handler0_), 0);
  EXPECT_EQ(handler0_->nBufferedResultCount, 0);
}

TEST_F(ProcessorHandlerQueues, DestructionWaitsOnlyForItsTimeLimit) {
  ProcessorHandlerWaits_GetInstance()->nDestructMs = 50;
  PendingSend pending(73);
  ProcessorHandler* handler = ProcessorHandler_Construct(0);
  Request* stuck = ProcessorHandler_CreateRequest(handler);
  stuck->mpiRequest = pending.handle();
  LogCapture log(4);
  const double start = Timer_Now();
  // The wait gives up after 50 ms and still returns 0, and the stuck record stays queued.
  EXPECT_EQ(ProcessorHandler_WaitForAllSendsCompleted(handler), 0);
  EXPECT_LT(Timer_Now() - start, 5.0);
  EXPECT_NE(log.text().find("WARNING WaitForRealEngineResultWaitSendCompletedQueue(... time out\n"), std::string::npos);
  EXPECT_EQ(handler->nBufferedRequestCount, 1);
  // Completes the handle before destruction, so the stuck record's send is done when the handler
  // is destroyed.
  pending.complete();
  ProcessorHandler_Destruct(handler);
}

}  // namespace
