// Asking for work in one process: the back-off after refusals and the
// choice of the rank to ask.
#include "distributed/work_requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "base/option.h"
#include "base/protocol_flags.h"
#include "base/return_position.h"
#include "chess/move.h"
#include "chess/value.h"
#include "chess/make.h"
#include "cluster/host_topology.h"
#include "cluster/message_types.h"
#include "cluster/processor_handler.h"
#include "distributed/distributed_state.h"
#include "search/driver.h"
#include "search/stack.h"
#include "../search/search_test_util.h"
#include "../cluster/service_test_util.h"

namespace {

using BackOff = ServiceTest;

// Calls of the back-off until it lets a request go, the granting call included.
int calls_until_request(YBWCManager* manager) {
  for (int calls = 1; calls < 100000; calls++)
    if (YBWCManager_IsTimeToRequestWork(manager)) return calls;
  return -1;
}

TEST_F(BackOff, WaitsDoubleWithTheRefusalsUpToTheLimit) {
  PellamConfiguration* config = manager_->pConfiguration;
  config->nRequestForWorkRepeatBlockFactor = 2;
  config->nRequestForWorkWaitCounterToDouble = 10;
  config->nRequestForWorkWaitCounterLimit = 1000;
  struct Case {
    int refusals;
    int calls;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 11}, Case{3, 11}, Case{4, 21}, Case{6, 41}, Case{15, 641},
                       Case{16, 1001}, Case{200, 1001}}) {
    manager_->nNoWorkAvailableInARow = c.refusals;
    manager_->nRequestForWorkWaitCounter = 0;
    calls_until_request(manager_);  // the counter starts from a request
    EXPECT_EQ(calls_until_request(manager_), c.calls) << c.refusals << " refusals";
  }
  // A factor below 1 counts as 1: two refusals are two doublings' worth.
  config->nRequestForWorkRepeatBlockFactor = 0;
  manager_->nNoWorkAvailableInARow = 2;
  manager_->nRequestForWorkWaitCounter = 0;
  calls_until_request(manager_);
  EXPECT_EQ(calls_until_request(manager_), 21);
}

TEST_F(BackOff, TargetIsNeverTheOwnRankAndRootOnlyWhenConfigured) {
  manager_->nRank = 1;
  manager_->bSeedRandom = 1;
  for (int i = 0; i < 50; i++) EXPECT_EQ(YBWCManager_ChooseWorkTarget(manager_), 0);  // two processes
  manager_->nSize = 4;
  manager_->nRank = 2;
  std::vector<int> seen(4, 0);
  for (int i = 0; i < 400; i++) ++seen.at(YBWCManager_ChooseWorkTarget(manager_));
  EXPECT_EQ(seen[2], 0);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);  // the draws of rank 2 itself go to rank 1
  EXPECT_GT(seen[3], 0);
  manager_->pConfiguration->bOnlyDistributeWorkOfRootMaster = 1;
  EXPECT_EQ(YBWCManager_ChooseWorkTarget(manager_), 0);
  manager_->nSize = 2;
}

TEST_F(BackOff, TheMasterOfTheLastItemIsAskedOnceAndOnlyForItsPosition) {
  manager_->nSize = 8;
  manager_->nRank = 2;
  manager_->bSeedRandom = 1;
  const int32_t configured = manager_->pConfiguration->bAskLastMasterFirst;
  manager_->pConfiguration->bAskLastMasterFirst = 1;
  const auto after_item_from = [this](int32_t master, int32_t position) {
    distributed_state().nLastMaster = master;
    distributed_state().nLastMasterPosition = position;
    return YBWCManager_ChooseWorkTarget(manager_);
  };
  EXPECT_EQ(after_item_from(5, manager_->nSyncPositionId), 5);
  // Refused or not, the request after is drawn: a run of draws is not all rank 5.
  std::vector<int> seen(8, 0);
  for (int i = 0; i < 100; i++) ++seen.at(YBWCManager_ChooseWorkTarget(manager_));
  EXPECT_LT(seen[5], 100);
  // An item of an earlier position says nothing about this one's tree.
  int others = 0;
  for (int i = 0; i < 100; i++) others += after_item_from(5, manager_->nSyncPositionId - 1) != 5 ? 1 : 0;
  EXPECT_GT(others, 0);
  // A master on another host is asked first only while requests there come
  // back fast enough; one on this host always is.
  ProcessorHandler* master = manager_->pProcessorHandlers[1];
  const int32_t same_node = master->bSameNode;
  const int32_t limit = manager_->pConfiguration->nLastRemoteMasterRoundTripUs;
  manager_->pConfiguration->nLastRemoteMasterRoundTripUs = 50;
  master->bSameNode = 0;
  distributed_state().nOtherHostRoundTripMinNs = 49000;
  EXPECT_EQ(after_item_from(1, manager_->nSyncPositionId), 1);
  distributed_state().nOtherHostRoundTripMinNs = 50000;
  others = 0;
  for (int i = 0; i < 100; i++) others += after_item_from(1, manager_->nSyncPositionId) != 1 ? 1 : 0;
  EXPECT_GT(others, 0);
  master->bSameNode = 1;
  EXPECT_EQ(after_item_from(1, manager_->nSyncPositionId), 1);
  master->bSameNode = same_node;
  manager_->pConfiguration->nLastRemoteMasterRoundTripUs = limit;
  distributed_state().nOtherHostRoundTripMinNs = -1;
  manager_->pConfiguration->bAskLastMasterFirst = 0;
  others = 0;
  for (int i = 0; i < 100; i++) others += after_item_from(5, manager_->nSyncPositionId) != 5 ? 1 : 0;
  EXPECT_GT(others, 0);
  manager_->pConfiguration->bAskLastMasterFirst = configured;
  manager_->nSize = 2;
  manager_->nRank = 0;
}

TEST_F(BackOff, RanksThatStandByAreNeitherAskedNorAsking) {
  // Four ranks on one host that searches with two: ranks 2 and 3 stand by.
  for (int rank = 2; rank < 4; rank++) manager_->pProcessorHandlers[rank] = ProcessorHandler_Construct(rank);
  for (int rank = 0; rank < 4; rank++) std::snprintf(manager_->pProcessorHandlers[rank]->sProcessorName, 4, "A");
  std::snprintf(manager_->sLocalProcessorName, sizeof manager_->sLocalProcessorName, "A");
  manager_->nSize = 4;
  manager_->pConfiguration->nSearchingProcessesPerHost = 2;
  YBWCManager_AnalyzeHostTopology(manager_);
  manager_->nRank = 1;
  manager_->bSeedRandom = 1;
  for (int i = 0; i < 100; i++) EXPECT_EQ(YBWCManager_ChooseWorkTarget(manager_), 0);
  manager_->nRank = 3;
  manager_->bLoggedOn = 1;
  manager_->nState = NODE_STATE_SUPPORT_SEARCH;
  EXPECT_EQ(YBWCManager_CheckSendRequestForWork(manager_), 0);
  EXPECT_EQ(manager_->nTotalWorkRequestedCount, 0);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);

  manager_->nState = NODE_STATE_IDLE;
  manager_->nRank = 0;
  manager_->nSize = 2;
  for (int rank = 2; rank < 4; rank++) {
    ProcessorHandler_Destruct(manager_->pProcessorHandlers[rank]);
    manager_->pProcessorHandlers[rank] = nullptr;
  }
}

}  // namespace
