// The help of a waiting master, in one process whose "slave" is itself: a
// help item that comes when the wait is over is answered once, without a
// value; a help item is searched in a frame of its own and answered once,
// with its value when its search finished and without one when the master's
// own search was stopped meanwhile, which ends the help first.
#include "distributed/helping.h"

#include <gtest/gtest.h>

#include "distribution_test_util.h"
#include "distributed/work_item.h"
#include "distributed/work_requests.h"
#include "search/driver.h"
#include "search/search_frame.h"

namespace {

class Helping : public DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    manager_->pConfiguration->bHelpSlavesWhileWaiting = 1;
    on_request_ = [this](const Request* r) {
      if (r->nType == REQUEST_TYPE_SLAVE_PROCESS_SEARCH_RESULT) answers_.push_back(*r);
    };
  }
  void TearDown() override {
    search_set_input_poll(nullptr);
    DistributionTest::TearDown();
  }

  // A work item of the slave for the first move of the start position.
  static Result help_item(int64_t work_id, int depth) {
    Result r{};
    r.nSource = kSlave;
    r.nType = RESULT_TYPE_MASTER_WORK_AVAILABLE;
    r.nSyncPositionId = kPosition;
    r.nWorkId = work_id;
    r.nStackIndex = 3;
    r.nMoveListIndex = 1;
    r.nCallType = CALL_TYPE_FULL_SEARCH;
    r.nReturnPosition = RETURN_POSITION_FULL_SEARCH_06;
    r.nMove = move_from_text_in(START_FEN, "e2e4");
    r.nDepth = depth;
    r.nHeight = 3;
    r.nAlpha = -ValueInf;
    r.nBeta = ValueInf;
    return r;
  }

  static int move_from_text_in(const char* fen, const char* text) {
    board_state_t board;
    board_from_fen(board, fen);
    move_list_t list{};
    movegen_legal(list, board);
    char buffer[8];
    for (int k = 0; k < list.count; ++k)
      if (std::string(move_to_text(list.moves[k], buffer)) == text) return list.moves[k];
    return MOVE_NONE;
  }

  std::vector<Request> answers_;
};

TEST_F(Helping, AnItemThatComesWhenTheWaitIsOverIsAnsweredOnceWithoutAValue) {
  StackEntry& e = entry_searching(1);
  generate(e, 1);
  hold(e, 2, 41);
  YBWCManager_AskForHelpWork(manager_, e);  // no wait runs: the item cannot be taken
  Result item = help_item(77, 6);
  ASSERT_TRUE(YBWCManager_IsHelpAnswer(&item));
  EXPECT_EQ(YBWCManager_ActionsForWorkAnswer(manager_, &item), 0);
  EXPECT_FALSE(YBWCManager_IsHelpAnswer(&item)) << "one answer per request";
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].nWorkId, 77);
  EXPECT_EQ(answers_[0].nFlags, kSlaveResultFlagsNoValue);
  EXPECT_EQ(answers_[0].nBestValue, ValueNone);
  EXPECT_EQ(search_frame_count(), 1);
}

TEST_F(Helping, AnItemIsSearchedInAFrameOfItsOwnAndAnsweredWithItsValue) {
  Result item = help_item(78, 3);
  bool ended = true;
  EXPECT_EQ(YBWCManager_SearchHelpItem(manager_, &item, &ended), 0);
  EXPECT_FALSE(ended);
  EXPECT_EQ(search_frame_count(), 1);
  EXPECT_EQ(CurrentFrame, &search_bottom_frame());
  // (The answer comes back to this process here, which then counts its nodes.)
  EXPECT_EQ(search_bottom_frame().current->node_nb, 0) << "the help's nodes go to its master only";
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].nWorkId, 78);
  EXPECT_NE(answers_[0].nFlags, kSlaveResultFlagsNoValue);
  EXPECT_GT(answers_[0].nNodes, 0);
}

// The input poll stands for the GUI's "stop" that arrives while the master helps.
int PollsUntilStop = 0;
void stop_after_a_few_polls() {
  if (--PollsUntilStop == 0) search_set_stop_request();
}

TEST_F(Helping, AStopOfTheOwnSearchEndsTheHelpFirstAndTheItemIsAnsweredWithoutAValue) {
  manager_->pConfiguration->bUseEvent = 1;
  manager_->pConfiguration->nCheckNb = 200;
  manager_->pConfiguration->nCheckInc = 200;
  PollsUntilStop = 3;
  search_set_input_poll(stop_after_a_few_polls);
  search_bottom_frame().info->stop = false;
  Result item = help_item(79, 12);
  bool ended = false;
  EXPECT_EQ(YBWCManager_SearchHelpItem(manager_, &item, &ended), 0);
  EXPECT_TRUE(ended);
  EXPECT_LE(PollsUntilStop, 0) << "the stop came during the help";
  EXPECT_EQ(search_frame_count(), 1);
  EXPECT_TRUE(search_stop_requested()) << "the own search ends next";
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].nWorkId, 79);
  EXPECT_EQ(answers_[0].nFlags, kSlaveResultFlagsNoValue);
  search_bottom_frame().info->stop = false;
}

}  // namespace
