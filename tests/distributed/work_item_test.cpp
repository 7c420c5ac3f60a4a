// Work items run through the real dispatch in one process (the item and its
// answer travel to the own rank): an item whose move-ahead list does not fit
// is refused and answered without a value, and an item is searched to its
// own depth whatever "Search Depth" says. A stop that overtakes its item
// (requests are taken before results) ends the item before it is searched.
#include "distributed/work_item.h"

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
#include "search/driver.h"
#include "search/stack.h"
#include "../search/search_test_util.h"
#include "../cluster/service_test_util.h"

namespace {

class WorkItem : public ServiceTest {
 protected:
  void SetUp() override {
    search_test_setup();
    ServiceTest::SetUp();
    saved_input_ = search_input_board();
    search_set_input_fen(START_FEN);
    manager_->bLoggedOn = 1;
    manager_->nSyncPositionId = 9;
    manager_->nState = NODE_STATE_WAITING_FOR_WORK;
    manager_->nMasterId = 0;
    config_search_depth_ = option_get("Search Depth");
  }
  void TearDown() override {
    option_set_value("Search Depth", config_search_depth_.c_str());
    search_input_board() = saved_input_;
    SearchControl->pWorkItem = nullptr;
    ServiceTest::TearDown();
  }

  // A work item from the own rank: move-ahead list, move, depth; the
  // answers come back to this rank and are kept.
  void post_item(std::vector<uint16_t> move_ahead, int move, int depth) {
    on_request_ = [this](const Request* r) { requests_seen_.push_back(*r); };
    Result* item = Result_Construct();
    ASSERT_EQ(Result_InitMasterWorkAvailable(item, 1, 0, CALL_TYPE_FULL_ROOT, RETURN_POSITION_FULL_ROOT_01, move,
                                             depth, depth - 1, 1, 0, 1, 0, 0, -ValueInf, ValueInf, 1, 0,
                                             static_cast<int32_t>(move_ahead.size()), move_ahead.data(), 0, nullptr),
              0);
    post(item);
    Result_Destruct(item);
    drain();
  }

  // The slave's results that came back.
  std::vector<const Request*> results() const {
    std::vector<const Request*> found;
    for (const Request& r : requests_seen_)
      if (r.nType == REQUEST_TYPE_SLAVE_PROCESS_SEARCH_RESULT) found.push_back(&r);
    return found;
  }

  static int move_of(const char* text) {
    board_state_t board = search_input_board();
    return move_from_text(text, board);
  }

  board_state_t saved_input_{};
  std::string config_search_depth_;
  std::vector<Request> requests_seen_;
};

TEST_F(WorkItem, AnIllegalMoveAheadListIsRefusedAndAnsweredWithoutAValue) {
  // e2e5 is no move of the start position.
  const uint16_t e2e4 = static_cast<uint16_t>(move_of("e2e4"));
  post_item({static_cast<uint16_t>(e2e4 + 8)}, move_of("e7e5"), 3);
  ASSERT_EQ(results().size(), 1u);
  const Request& answer = *results()[0];
  EXPECT_EQ(answer.nFlags, kSlaveResultFlagsNoValue);
  EXPECT_EQ(answer.nBestValue, ValueNone);
  EXPECT_EQ(answer.nPVLength, 0);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
  EXPECT_EQ(manager_->nTotalWorkStartedCount, 0);
  EXPECT_EQ(manager_->nMasterId, -1);

  // A null move for a side in check is no legal list either.
  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  search_set_input_fen("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  post_item({MOVE_NULL}, move_of("e1e2"), 3);
  ASSERT_EQ(results().size(), 2u);
  EXPECT_EQ(results()[1]->nFlags, kSlaveResultFlagsNoValue);
}

TEST_F(WorkItem, ANodeHoldingABestMoveBackAnswersInsteadOfDroppingTheItem) {
  Delay = true;
  post_item({static_cast<uint16_t>(move_of("e2e4"))}, move_of("e2e4"), 3);
  Delay = false;
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]->nFlags, kSlaveResultFlagsNoValue);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
}

TEST_F(WorkItem, IsSearchedToItsOwnDepthAndAnswered) {
  option_set_value("Search Depth", "2");
  PellamConfiguration_ReadFromOptions(manager_->pConfiguration);
  manager_->pConfiguration->bUseEvent = 0;
  const int64_t started = manager_->nTotalWorkStartedCount;
  const int64_t finished = manager_->nTotalWorkFinishedCount;
  const int slot = manager_->nReturnPositionValueToIndex[RETURN_POSITION_FULL_ROOT_01];
  const int64_t items = manager_->returnPositionStatistics[slot].nWorkItems;
  const int e7e5 = [] {
    board_state_t board = search_input_board();
    undo_record_t undo;
    move_make(board, move_from_text("e2e4", board), undo);
    return move_from_text("e7e5", board);
  }();
  post_item({static_cast<uint16_t>(move_of("e2e4"))}, e7e5, 4);
  ASSERT_EQ(results().size(), 1u);
  const Request& answer = *results()[0];
  EXPECT_EQ(answer.nBestMove, e7e5);
  EXPECT_EQ(answer.nDepth, 4);
  EXPECT_GE(answer.nFlags, 1);
  EXPECT_NE(answer.nBestValue, ValueNone);
  EXPECT_GE(answer.nPVLength, 1);
  EXPECT_EQ(answer.PV[0], e7e5);
  EXPECT_EQ(manager_->nTotalWorkStartedCount, started + 1);
  EXPECT_EQ(manager_->nTotalWorkFinishedCount, finished + 1);
  EXPECT_EQ(manager_->returnPositionStatistics[slot].nWorkItems, items + 1);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);
  EXPECT_FALSE(SearchRunning);
  EXPECT_EQ(SearchControl->pWorkItem, nullptr);
}

TEST_F(WorkItem, AStopThatOvertakesItsItemEndsTheItemUnsearched) {
  const int64_t started = manager_->nTotalWorkStartedCount;
  const int64_t finished = manager_->nTotalWorkFinishedCount;
  const int64_t aborted = manager_->nTotalWorkAbortedCount;
  // The master stopped the item it had just sent: its stop is taken first.
  const int64_t next_work_id = MessageContext_GetInstance()->nWorkIdCounter + 1;
  post_request([next_work_id](Request* r) { return Request_InitMasterStop(r, next_work_id); });
  post_item({static_cast<uint16_t>(move_of("e2e4"))}, [] {
    board_state_t board = search_input_board();
    undo_record_t undo;
    move_make(board, move_from_text("e2e4", board), undo);
    return move_from_text("e7e5", board);
  }(), 4);
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0]->nWorkId, next_work_id);
  EXPECT_EQ(results()[0]->nFlags, kSlaveResultFlagsNoValue) << "searched for a master that has moved on";
  EXPECT_EQ(manager_->nTotalWorkStartedCount, started + 1);
  EXPECT_EQ(manager_->nTotalWorkAbortedCount, aborted + 1);
  EXPECT_EQ(manager_->nTotalWorkFinishedCount, finished);
  EXPECT_EQ(manager_->nState, NODE_STATE_SUPPORT_SEARCH);

  // A stop kept for one item never ends the next one.
  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  post_item({}, move_of("e2e4"), 3);
  ASSERT_EQ(results().size(), 2u);
  EXPECT_NE(results()[1]->nFlags, kSlaveResultFlagsNoValue);
}

}  // namespace
