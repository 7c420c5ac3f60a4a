/*
 * Tests how YBWCManager_ServiceMessages takes waiting messages and how the dispatchers act on
 * them, in a one-process MPI job. Each test posts messages with the fixture's post_request or
 * post, services them with one or more calls or with drain, and checks the request types acted on
 * through requests_. The hooks on_request_ and on_result_ let a test run code inside a dispatch or
 * see the answers sent back. The tests cover bounds on one call and on nesting, requests delayed
 * until the node's state fits, periodic timer actions, the answers the dispatchers send, and
 * refused input.
 */
#include "cluster/message_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/timer.h"
#include "cluster/message_send.h"
#include "cluster/mpi_wrapper.h"
#include "search/search_records.h"
#include "service_test_util.h"
#include "support/wire.h"

namespace {

using MessageService = ServiceTest;

// Builds a root-master idle invitation, the request the servicing tests post most often; the log
// check in the next test names it as type 4.
int32_t init_idle(Request* r) { return Request_InitRootMasterIdleInvitation(r); }

TEST_F(MessageService, OneProcessReturnsAtOnceWithoutProbing) {
  post_request(init_idle);
  // With one process the call returns before looking for messages, so the request posted just
  // before is left untouched.
  manager_->nSize = 1;
  EXPECT_EQ(YBWCManager_ServiceMessages(manager_), 0);
  EXPECT_TRUE(requests_.empty());
  int flag = 0;
  // Requests are posted on tag 1 (the raw posts below pass 1 for requests and 2 for results), so a
  // set flag shows the request is still waiting to be received.
  MPI_Iprobe(MPI_ANY_SOURCE, 1, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
  EXPECT_EQ(flag, 1);  // still waiting
  manager_->nSize = 2;
}

TEST_F(MessageService, WaitingRequestsAreTakenInOneCallWithTheCounterLineAndTheHighWaterMark) {
  for (int i = 0; i < 3; i++) post_request(init_idle);
  {
    LogCapture log(6);
    // One call takes all three waiting requests; log level 6 is high enough to capture the counter
    // line and the line for each received request.
    EXPECT_EQ(YBWCManager_ServiceMessages(manager_), 0);
    EXPECT_NE(log.text().find("YBWCManager_ServiceRequests(... nRequestCounter = 3 \n"), std::string::npos);
    EXPECT_NE(log.text().find("Request received from processor <0>, Type = 4 <REQUEST_TYPE_ROOT_MASTER_IDLE_INVITATION>"),
              std::string::npos);
  }
  EXPECT_EQ(requests_.size(), 3u);
  // The longest run of requests serviced in one call is kept as a high-water mark.
  EXPECT_EQ(manager_->nServicedRequestInARowMax, 3);
  post_request(init_idle);
  YBWCManager_ServiceMessages(manager_);
  // A later call that takes a single request leaves the mark at 3, because a shorter run never
  // lowers it.
  EXPECT_EQ(manager_->nServicedRequestInARowMax, 3);
}

TEST_F(MessageService, ReceivedMessagesAndTheirBytesReachTheTrafficStatistics) {
  const MessageTraffic before = MPIWrapper_Traffic();
  for (int i = 0; i < 2; i++) post_request(init_idle);
  YBWCManager_ServiceMessages(manager_);
  const MessageTraffic& after = MPIWrapper_Traffic();
  EXPECT_EQ(after.nReceived - before.nReceived, 2);
  // Both posts build the same idle invitation, so they have the same size, and the byte count
  // grows by twice the size of the last one.
  EXPECT_EQ(after.nBytesReceived - before.nBytesReceived, static_cast<int64_t>(2 * posted_.back().size()));
  // Receiving sends nothing, so the sent count must not change.
  EXPECT_EQ(after.nSent, before.nSent);
}

TEST_F(MessageService, OneCallTakesABoundedNumberOfMessages) {
  // A flood of messages must not keep a search from running.
  for (int i = 0; i < kMaxMessagesPerService + 8; i++)
    post_request([i](Request* r) { return Request_InitMasterStop(r, i); });
  // The first call stops at kMaxMessagesPerService and leaves the 8 extra messages waiting.
  YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(requests_.size(), static_cast<size_t>(kMaxMessagesPerService));
  YBWCManager_ServiceMessages(manager_);
  // requests_ accumulates across calls, so the second call must have taken exactly the 8 that were
  // left.
  EXPECT_EQ(requests_.size(), static_cast<size_t>(kMaxMessagesPerService + 8));
}

TEST_F(MessageService, NestedCallsStopTakingMessagesAtTheNestingLimit) {
  // Every dispatch services again (as a send's wait does): without a bound
  // the stack would grow with every message waiting.
  int deepest = 0;
  on_request_ = [&](const Request*) {
    // Records the nesting depth reached inside each dispatch; every dispatch then services again,
    // which is what drives the depth upward.
    deepest = std::max(deepest, YBWCManager_ServiceMessagesDepth());
    YBWCManager_ServiceMessages(manager_);
  };
  for (int i = 0; i < 3 * kMaxServiceNesting; i++)
    post_request([i](Request* r) { return Request_InitMasterStop(r, i); });
  YBWCManager_ServiceMessages(manager_);
  // The depth reaches the limit but never goes past it, because calls at the limit take no
  // messages.
  EXPECT_EQ(deepest, kMaxServiceNesting);
  on_request_ = nullptr;
  // With the hook removed, drain takes the messages the nested calls left behind; every posted
  // request is then acted on exactly once, and the depth is back to 0.
  drain();
  EXPECT_EQ(requests_.size(), static_cast<size_t>(3 * kMaxServiceNesting));
  EXPECT_EQ(YBWCManager_ServiceMessagesDepth(), 0);
}

TEST_F(MessageService, RequestsForAnotherStateAreActedOnLaterInOrderExactlyOnce) {
  // While searching, the idle invitation, the position sync and the support-search request are
  // kept for later; the stop request is acted on at once.
  manager_->nState = NODE_STATE_SEARCHING;
  post_request([](Request* r) { return Request_InitRootMasterIdleInvitation(r); });
  post_request([](Request* r) {
    // The sync position is built while the node's id is 7; the id is then set to 3, so reading 7
    // again after the delayed run can only come from the kept request.
    YBWCManager_GetInstance()->nSyncPositionId = 7;
    return Request_InitRootMasterSyncPosition(r, "position startpos");
  });
  post_request([](Request* r) { return Request_InitMasterStop(r, 5); });  // acted on at once
  post_request([](Request* r) { return Request_InitRootMasterSupportSearch(r); });
  manager_->nSyncPositionId = 3;
  YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(requests_, (std::vector<int32_t>{REQUEST_TYPE_MASTER_STOP}));
  EXPECT_EQ(manager_->nBufferedDelayedRequestCount, 3);
  EXPECT_EQ(manager_->nState, NODE_STATE_SEARCHING);

  // Back to supporting the search: the kept requests run in arrival order.
  manager_->nState = NODE_STATE_SUPPORT_SEARCH;
  // The kept requests run in the order they arrived, after the stop request that had already run.
  EXPECT_EQ(YBWCManager_DispatchDelayedRequests(manager_), 0);
  EXPECT_EQ(requests_, (std::vector<int32_t>{REQUEST_TYPE_MASTER_STOP, REQUEST_TYPE_ROOT_MASTER_IDLE_INVITATION,
                                             REQUEST_TYPE_ROOT_MASTER_SYNC_POSITION,
                                             REQUEST_TYPE_ROOT_MASTER_SUPPORT_SEARCH}));
  EXPECT_EQ(manager_->nSyncPositionId, 7);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
  EXPECT_EQ(manager_->nBufferedDelayedRequestCount, 0);
  EXPECT_EQ(manager_->pDelayedRequestHead, nullptr);
  // The largest number of delayed requests held at once stays 3 after the list is emptied.
  EXPECT_EQ(manager_->nBufferedDelayedRequestCountMax, 3);
  // A second run over an empty list dispatches nothing; the request count stays at 4.
  EXPECT_EQ(YBWCManager_DispatchDelayedRequests(manager_), 0);
  EXPECT_EQ(requests_.size(), 4u);
}

TEST_F(MessageService, ANewRequestDoesNotOvertakeOlderDelayedOnes) {
  manager_->nState = NODE_STATE_SEARCHING;
  post_request([](Request* r) { return Request_InitRootMasterSupportSearch(r); });
  // The support-search request is kept, because the node is searching.
  YBWCManager_ServiceMessages(manager_);
  // The state changes without the delayed list being run; the next request
  // of the same kind still comes after the older one.
  manager_->nState = NODE_STATE_IDLE;
  post_request([](Request* r) { return Request_InitRootMasterIdleInvitation(r); });
  // Once the state allows it, this call runs the older kept request before the new one, and it
  // does so without a separate call to DispatchDelayedRequests.
  YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(requests_, (std::vector<int32_t>{REQUEST_TYPE_ROOT_MASTER_SUPPORT_SEARCH,
                                             REQUEST_TYPE_ROOT_MASTER_IDLE_INVITATION}));
  EXPECT_EQ(manager_->nState, NODE_STATE_IDLE);
  EXPECT_EQ(manager_->nBufferedDelayedRequestCount, 0);
}

TEST_F(MessageService, ADispatchThatRunsTheDelayedListAgainNeverSeesItsOwnRecord) {
  // A delayed remote test runs the delayed list again when its search ends.
  manager_->nState = NODE_STATE_SEARCHING;
  for (int i = 0; i < 4; i++) post_request([](Request* r) { return Request_InitRootMasterIdleInvitation(r); });
  YBWCManager_ServiceMessages(manager_);
  ASSERT_EQ(manager_->nBufferedDelayedRequestCount, 4);
  std::vector<const Request*> seen;
  on_request_ = [&](const Request* request) {
    seen.push_back(request);
    // Only the first dispatch runs the delayed list again, from inside a dispatch that is still
    // running. The outer run has already taken that record off the list, so the inner run must not
    // hand it out a second time.
    if (seen.size() == 1) YBWCManager_DispatchDelayedRequests(manager_);
  };
  manager_->nState = NODE_STATE_IDLE;
  YBWCManager_DispatchDelayedRequests(manager_);
  ASSERT_EQ(seen.size(), 4u);
  // Four distinct pointers mean no record was dispatched twice and none was skipped.
  for (size_t i = 0; i < seen.size(); i++)
    for (size_t j = i + 1; j < seen.size(); j++) EXPECT_NE(seen[i], seen[j]);
  EXPECT_EQ(manager_->nBufferedDelayedRequestCount, 0);
}

TEST_F(MessageService, KeepAliveOnEveryNthCallOfTheRootMasterOnly) {
  // Static, because the writer is a lambda with no capture and can only reach a variable with
  // static storage; it is reset here because its value lasts across repeated runs of the test.
  static int lines = 0;
  lines = 0;
  YBWCManager_SetKeepAliveWriter([] { ++lines; });
  manager_->pConfiguration->nTimerActionsInterval01 = 3;
  manager_->pConfiguration->bSendKeepAliveChars = 1;
  manager_->nTimerActionsCounter = 0;
  manager_->bRootMaster = 1;
  // With an interval of 3 and the counter starting at 0, nine calls write three keep-alive lines:
  // one on every third call.
  for (int i = 0; i < 9; i++) YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(lines, 3);
  manager_->bRootMaster = 0;
  for (int i = 0; i < 9; i++) YBWCManager_ServiceMessages(manager_);
  // A node that is not the root master writes none, however many calls it makes.
  EXPECT_EQ(lines, 3);
  manager_->bRootMaster = 1;
  manager_->pConfiguration->bSendKeepAliveChars = 0;
  for (int i = 0; i < 9; i++) YBWCManager_ServiceMessages(manager_);
  // With the keep-alive flag off, even the root master writes none.
  EXPECT_EQ(lines, 3);
  // Clears the writer so that no later test increments this counter.
  YBWCManager_SetKeepAliveWriter(nullptr);
}

TEST_F(MessageService, PeriodicCleanupFreesCancelledRecords) {
  manager_->pConfiguration->nCleanupActionsInterval = 4;
  manager_->nCleanupActionsCounter = 0;
  Request* cancelled = ProcessorHandler_CreateRequest(handler0_);
  cancelled->bSendCancelled = 1;
  // With an interval of 4, the first three calls leave the cancelled record queued.
  for (int i = 0; i < 3; i++) YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(handler0_->nBufferedRequestCount, 1);
  // The fourth call runs the cleanup, which frees the cancelled record.
  YBWCManager_ServiceMessages(manager_);
  EXPECT_EQ(handler0_->nBufferedRequestCount, 0);
}

TEST_F(MessageService, WaitingForWorkLineOnEveryCallOnceItsRateIsSet) {
  // The timers keep the interval of start-up (0), so a rate set later writes
  // the line on every call.
  Timer* timers[4];
  // Each of the four timers is created with interval 0 and put into pDumpTimers, so none of them
  // holds back the waiting-for-work line.
  for (int i = 0; i < 4; i++) manager_->pDumpTimers[i] = timers[i] = Timer_Create(0);
  manager_->pConfiguration->nDebugWaitForWorkRate = 100;
  manager_->nNoWorkAvailableInARow = 2;
  manager_->nState = NODE_STATE_SUPPORT_SEARCH;
  {
    LogCapture log(0);
    YBWCManager_ServiceMessages(manager_);
    YBWCManager_ServiceMessages(manager_);
    const std::string text = log.text();
    const std::string line = "waiting for work, no work available in a row = 2\n";
    ASSERT_NE(text.find(line), std::string::npos);
    // The second search starts one character past the first match, so success shows the line was
    // written by both calls.
    EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos);
  }
  manager_->pConfiguration->nDebugWaitForWorkRate = 0;
  for (Timer* timer : timers) Timer_Destruct(timer);
  // The pointers are cleared after the timers are destroyed, so the manager holds no pointer to
  // freed timers.
  for (Timer*& timer : manager_->pDumpTimers) timer = nullptr;
}

// ---- Dispatch -------------------------------------------------------------------------------

TEST_F(MessageService, AnswersComeBackAndAreCountedOnTheSendersHandler) {
  // This process is rank 0, so each invitation's answer comes back to it and is recorded on
  // handler0_, the handler for the rank that sent the request.
  manager_->nSize = 2;
  manager_->bRootMaster = 1;
  post_request([](Request* r) { return Request_InitRootMasterLogonInvitation(r); });
  post_request([](Request* r) { return Request_InitRootMasterNewGame(r); });
  post_request([](Request* r) { return Request_InitRootMasterSetOption(r, "Hash", "16"); });
  post_request([](Request* r) { return Request_InitNonRootMasterSyncAfterBroadcast(r); });
  {
    LogCapture log(0);
    drain();
    const std::string text = log.text();
    EXPECT_NE(text.find("Processor <0> (1/1) on <"), std::string::npos);
    EXPECT_NE(text.find("> logged on\n"), std::string::npos);
    EXPECT_NE(text.find("> synced new game\n"), std::string::npos);
    EXPECT_NE(text.find("> synced set option\n"), std::string::npos);
    EXPECT_NE(text.find("> synced after broadcast\n"), std::string::npos);
  }
  EXPECT_EQ(manager_->bLoggedOn, 1);
  EXPECT_EQ(handler0_->bLoggedOn, 1);
  EXPECT_STRNE(handler0_->sProcessorName, "");
  EXPECT_EQ(handler0_->bSyncedNewGame, 1);
  EXPECT_EQ(handler0_->bSyncedSetOption, 1);
  EXPECT_EQ(handler0_->bSyncedAfterBroadcast, 1);
  EXPECT_EQ(manager_->nLoggedOnCount, 1);
  EXPECT_EQ(manager_->nSyncedNewGameCount, 1);
  EXPECT_EQ(manager_->nSyncedSetOptionCount, 1);
  EXPECT_EQ(manager_->nSyncedAfterBroadcastCount, 1);
  // Once everything has been drained, no sent record is left queued on the handler.
  EXPECT_EQ(handler0_->nBufferedRequestCount + handler0_->nBufferedResultCount, 0);

  // Log-off and shutdown: the peer's node count and final states.
  manager_->nTotalNodes = 12345;
  // The non-root total starts at 0, so reading 12345 after log-off shows that the peer's node
  // count, taken from nTotalNodes, was added to it.
  manager_->nTotalNodesOfNonRootMasters = 0;
  post_request([](Request* r) { return Request_InitRootMasterLogoffInvitation(r); });
  drain();
  EXPECT_EQ(handler0_->nState, PROCESSOR_STATE_LOGGED_OFF);
  EXPECT_EQ(manager_->nTotalNodesOfNonRootMasters, 12345);
  EXPECT_EQ(manager_->nLoggedOffCount, 1);
  // Logging off moves the peer from the logged-on count to the logged-off count.
  EXPECT_EQ(manager_->nLoggedOnCount, 0);
  post_request([](Request* r) { return Request_InitRootMasterShutdown(r); });
  drain();
  EXPECT_EQ(handler0_->nState, PROCESSOR_STATE_SHUT_DOWN);
  EXPECT_EQ(manager_->nShutdownCount, 1);
  EXPECT_EQ(manager_->nState, NODE_STATE_SHUTDOWN);
}

TEST_F(MessageService, WorkAnswersActOnlyOnANodeWaitingForWork) {
  manager_->nSyncPositionId = 4;
  manager_->nNoWorkAvailableInARow = 0;
  auto post_no_work = [] {
    Result* r = Result_Construct();
    ASSERT_EQ(Result_InitMasterNoWorkAvailable(r, 4), 0);
    post(r);
    Result_Destruct(r);
  };
  // The answer carries id 4, which matches the node's id, but a node that is not waiting for work
  // ignores it.
  manager_->nState = NODE_STATE_SUPPORT_SEARCH;  // after a state change: ignored
  post_no_work();
  drain();
  EXPECT_EQ(manager_->nNoWorkAvailableInARow, 0);

  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  manager_->nMasterId = 1;
  post_no_work();
  drain();
  // A node that is waiting for work and gets no work goes back to supporting the search, drops its
  // master, and counts one more fruitless request.
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
  EXPECT_EQ(manager_->nMasterId, -1);
  EXPECT_EQ(manager_->nNoWorkAvailableInARow, 1);

  // A work item for an older position is dropped and the node asks again.
  const uint16_t none[1] = {0};
  // The item is built while the node's id is 3 and read after the id becomes 4, so it belongs to
  // an older position.
  manager_->nSyncPositionId = 3;
  Result* item = Result_Construct();
  ASSERT_EQ(Result_InitMasterWorkAvailable(item, 1, 2, 2, 230, 796, 5, 4, 2, 0, 0, 1, 0, -10, 10, 1, 0, 0, none, 0, none),
            0);
  post(item);
  Result_Destruct(item);
  manager_->nSyncPositionId = 4;
  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  drain();
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
  // The stale item is dropped, the node is back to supporting the search, and the no-work count
  // reads 0.
  EXPECT_EQ(manager_->nNoWorkAvailableInARow, 0);
}

TEST_F(MessageService, AWorkRequestIsAnsweredNoWorkAvailableWithTheAskingId) {
  std::vector<int32_t> ids;
  on_result_ = [&](const Result* result) {
    if (result->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE) ids.push_back(result->nSyncPositionId);
  };
  // The request asks with id 21, and the no-work answer must echo that same id.
  post_request([](Request* r) { return Request_InitSlaveTryToGetWork(r, 21); });
  drain();
  EXPECT_EQ(ids, (std::vector<int32_t>{21}));
}

TEST_F(MessageService, ASlaveResultCountsItsNodesForTheCurrentSearch) {
  const int64_t before = SearchCurrent->node_nb;
  post_request([](Request* r) {
    return Request_InitSlaveProcessSearchResult(r, 1, 0, 0, 0, 0, 0, 1, 1, 0, nullptr, 0, 0, 0, 0, 777, 0);
  });
  drain();
  // The 777 nodes reported by the slave are added to the current search's node count.
  EXPECT_EQ(SearchCurrent->node_nb, before + 777);
  // The node count is put back by hand, so later tests start from the same value.
  SearchCurrent->node_nb = before;
}

// ---- Malformed input ------------------------------------------------------------------------

TEST_F(MessageService, RefusedRequestsAreLoggedAndStillAnsweredWhereTheSenderWaits) {
  std::vector<int32_t> answers;
  on_result_ = [&](const Result* result) { answers.push_back(result->nType); };
  RawMessage option;  // a name longer than its field
  option.Int(REQUEST_TYPE_ROOT_MASTER_SET_OPTION);
  option.Str(std::string(1025, 'n'));
  option.Str("1");
  RawMessage work;  // the position id is missing
  work.Int(REQUEST_TYPE_SLAVE_TRY_TO_GET_WORK);
  RawMessage remote;  // go commands longer than their field
  remote.Int(REQUEST_TYPE_ROOT_MASTER_REMOTE_TEST);
  remote.Str(std::string(1500, 'g'));
  LogCapture log(1);
  // All three are posted as requests on tag 1. The type-checked post_request is not used here, so
  // raw bytes that cannot be read can still be sent.
  post(option.buffer, option.position, 1);
  post(work.buffer, work.position, 1);
  post(remote.buffer, remote.position, 1);
  drain();
  const std::string text = log.text();
  // No refused request is acted on. Each one is still answered with the result its sender waits
  // for, in the order the requests were posted.
  EXPECT_TRUE(requests_.empty());  // none acted on
  EXPECT_EQ(answers, (std::vector<int32_t>{RESULT_TYPE_NON_ROOT_MASTER_SYNC_SET_OPTION,
                                           RESULT_TYPE_MASTER_NO_WORK_AVAILABLE,
                                           RESULT_TYPE_NON_ROOT_MASTER_REMOTE_TEST}));
  EXPECT_NE(text.find("ERROR RequestDispatcher_Dispatch(... failed at Request_GetParamterFromBuffer("),
            std::string::npos);
  size_t refusals = 0;
  // Counts every match by starting each search one character past the previous match, so all three
  // refusals must be logged separately.
  for (size_t at = 0; (at = text.find("failed at RequestDispatcher_Dispatch(..., errorcode = 15\n", at)) !=
                      std::string::npos;
       ++at)
    ++refusals;
  EXPECT_EQ(refusals, 3u);
}

TEST_F(MessageService, UnknownAndUndefinedTypesReachTheirDispatcherBranches) {
  RawMessage unknown_request;
  // 99 lies outside the known request types, and 0 is the type that the log line below names
  // REQUEST_TYPE_UNDEFINED.
  unknown_request.Int(99);
  RawMessage undefined_request;
  undefined_request.Int(0);
  RawMessage unknown_result;
  unknown_result.Int(42);
  LogCapture log(1);
  post(unknown_request.buffer, unknown_request.position, 1);
  post(undefined_request.buffer, undefined_request.position, 1);
  // Posted on tag 2, the result tag, so it reaches the result dispatcher.
  post(unknown_result.buffer, unknown_result.position, 2);
  drain();
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR RequestDispatcher_Dispatch(... failed at switch(pRequest->nType) (default), errorcode = 15\n"),
            std::string::npos);
  EXPECT_NE(text.find("ERROR RequestDispatcher_Dispatch(... failed at switch(pRequest->nType) (REQUEST_TYPE_UNDEFINED), "
                      "errorcode = 15\n"),
            std::string::npos);
  EXPECT_NE(text.find("ERROR ResultDispatcher_Dispatch(... failed at switch(pResult->nType) (default), errorcode = 15\n"),
            std::string::npos);
}

}  // namespace
