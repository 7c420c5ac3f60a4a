// A slave's result on the master: refused unless it belongs to the current
// position, entry and work item (before anything is written), merged into a
// full-search or root entry like the entry's own move, a raised alpha sent to
// the entry's other slaves and up the stack, a value at beta cutting the
// entry off, and a result without a searched move given back to the entry.
#include <gtest/gtest.h>

#include "chess/trans.h"
#include "distribution_test_util.h"
#include "search/report.h"

namespace {

// The tests build the stack with the DistributionTest helpers and hand one slave result to
// YBWCManager_ProcessSlaveResult; this fixture adds the Cut node they share.
class SlaveResult : public DistributionTest {
 protected:
  // A Cut node at depth 6, window (-50, 50), its move 0 searched (value 10),
  // move 1 searched locally now, moves 2 and 3 held by the slave (work ids 41
  // and 42).
  StackEntry& cut_node_with_two_slaves() {
    StackEntry& e = entry_searching(1, 6, NODE_CUT, RETURN_POSITION_FULL_SEARCH_06, START_FEN, 2);
    FullSearchDat& d = e.localData.fullSearchDat;
    d.best_value = 10;
    d.best_move = e.nMoveList[0];
    // Move 0's value 10 has raised the entry's alpha, so the locally searched child at entries[1]
    // runs with the negated window (-50, -10).
    e.parameters.fullSearchPar.alpha = 10;
    Stack.entries[1].parameters.fullSearchPar.alpha = -50;
    Stack.entries[1].parameters.fullSearchPar.beta = -10;
    hold(e, 2, 41);
    hold(e, 3, 42);
    // -7 is a mark no real result writes, so a test can see that a refused result left every
    // move's nodes and value untouched.
    for (int k = 0; k < 4; ++k) e.nNodesList[k] = e.nValueList[k] = -7;
    return e;
  }

  // The request is taken by value so tests can pass temporaries; a refused result still returns 0,
  // so only the stack's state tells refusal from acceptance.
  void process(Request r) { EXPECT_EQ(YBWCManager_ProcessSlaveResult(manager_, &r), 0); }
};

// Each request differs from a good one in one field: an older position id, an entry index of -1 or
// Stack.nCount, a move index of -1 or nMoveCount, work id 40 instead of 41, or move 0, which no
// slave holds.
TEST_F(SlaveResult, ResultsForAnotherPositionEntryMoveOrWorkItemAreRefusedBeforeAnythingIsWritten) {
  StackEntry& e = cut_node_with_two_slaves();
  const int move = e.nMoveList[2];
  Request stale = slave_result(0, 2, 41, move, 30);
  stale.nSyncPositionId = kPosition - 1;
  Request below = slave_result(-1, 2, 41, move, 30);
  Request above = slave_result(Stack.nCount, 2, 41, move, 30);
  Request negative_move = slave_result(0, -1, 41, move, 30);
  Request beyond_table = slave_result(0, e.nMoveCount, 41, move, 30);
  Request old_work = slave_result(0, 2, 40, move, 30);
  Request not_held = slave_result(0, 0, -1, move, 30);
  for (Request* r : {&stale, &below, &above, &negative_move, &beyond_table, &old_work, &not_held}) {
    SearchControl->nSlaveNodesReceived = 0;
    process(*r);
    EXPECT_EQ(SearchControl->nSlaveNodesReceived, 1000) << "kept out of the running root move's count";
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(e.nNodesList[k], -7);
    EXPECT_EQ(e.nValueList[k], -7);
  }
  EXPECT_FALSE(e.bMoveDoneList[2]);
  EXPECT_EQ(e.nSlaveRankList[2], kSlave);
  EXPECT_EQ(e.localData.fullSearchDat.best_value, 10);
  EXPECT_EQ(e.parameters.fullSearchPar.alpha, 10);
  EXPECT_EQ(manager_->pProcessorHandlers[kSlave]->nTransUsed, 0u);
  drain();
  EXPECT_TRUE(updates_.empty());
}

TEST_F(SlaveResult, ARaisedAlphaGoesToTheEntrysOtherSlavesAndNarrowsTheEntriesAbove) {
  StackEntry& e = cut_node_with_two_slaves();
  const int64_t sent_before = manager_->nTotalUpdateSearchWindowSendCount;
  // A slave of the entry above, which hears of its own narrower window only.
  StackEntry& above = Stack.entries[1];
  // The child gets its own moves and hands move 1 to the slave as work id 77, so a window narrowed
  // by its parent must reach that slave as well.
  generate(above, 2);
  hold(above, 1, 77);
  const int move = e.nMoveList[2];
  Request r = slave_result(0, 2, 41, move, 30);
  // A two-move PV ended by MOVE_NONE; the entry's pv should read as the held move followed by the
  // slave's line.
  r.nPVLength = 2;
  r.PV[1] = 0x123;
  r.PV[2] = MOVE_NONE;
  process(r);
  drain();
  const FullSearchPar& p = e.parameters.fullSearchPar;
  const FullSearchDat& d = e.localData.fullSearchDat;
  EXPECT_TRUE(e.bMoveDoneList[2]);
  EXPECT_EQ(e.nNodesList[2], 1000);
  EXPECT_EQ(e.nValueList[2], 30);
  EXPECT_EQ(d.best_value, 30);
  EXPECT_EQ(d.best_move, move);
  // Trace: 30 is above the entry's alpha 10, so 30 becomes best value and alpha, and the move
  // joins the played list.
  EXPECT_EQ(p.alpha, 30);
  EXPECT_EQ(p.pv[0], move);
  EXPECT_EQ(p.pv[1], 0x123);
  EXPECT_EQ(d.played[d.played_nb - 1], move);
  EXPECT_EQ(p.node_type, NODE_ALL) << "a Cut node whose move failed low becomes an All node";
  EXPECT_EQ(manager_->pProcessorHandlers[kSlave]->nTransUsed, 123u);
  EXPECT_EQ(SearchCurrent->max_depth, 7 + 3);
  ASSERT_EQ(updates_.size(), 2u) << "the other slave of the entry, then the slave above";
  EXPECT_EQ(updates_[0].work_id, 42);
  EXPECT_EQ(updates_[0].alpha, 30);
  EXPECT_EQ(updates_[0].beta, 50);
  // Trace: the child's window is the negated parent window, so the parent's alpha 30 becomes the
  // child's beta -30 while its alpha -50 stays.
  EXPECT_EQ(above.parameters.fullSearchPar.beta, -30) << "the child's window follows its parent's alpha";
  EXPECT_EQ(above.parameters.fullSearchPar.alpha, -50);
  EXPECT_EQ(updates_[1].work_id, 77);
  EXPECT_EQ(updates_[1].alpha, -50);
  EXPECT_EQ(updates_[1].beta, -30);
  EXPECT_EQ(manager_->nTotalUpdateSearchWindowSendCount, sent_before + 2);
  EXPECT_TRUE(above.bAlive);
}

// The slave's 60 reaches the entry's beta 50, which cuts the entry off and ends every entry of the
// stack, the child above included.
TEST_F(SlaveResult, AValueAtBetaCutsTheEntryOffAndItEndsWithTheSlavesMove) {
  StackEntry& e = cut_node_with_two_slaves();
  const int move = e.nMoveList[3];
  process(slave_result(0, 3, 42, move, 60));
  EXPECT_TRUE(e.bCutOffBySlave);
  for (int k = 0; k < Stack.nCount; ++k) EXPECT_FALSE(Stack.entries[k].bAlive) << k;

  // The search resumes the entry when its child has unwound.
  Stack.nCount = 1;
  // ValueNone stands for the unwound child's missing value; the step must take the slave's 60
  // instead of it.
  e.nResult = ValueNone;
  // The table is wiped and switched on so the probe below can find only what this step stored.
  trans_wipe(Trans, true);
  SearchParameters->bUseTranspositionTable = true;
  const uint64_t key = SearchCurrent->board.hash_key;  // still after the entry's own move
  const int value = full_search_step(e, RETURN_POSITION_FULL_SEARCH_06);
  drain();
  EXPECT_EQ(value, 60);
  EXPECT_NE(SearchCurrent->board.hash_key, key) << "the entry took its own move back";
  EXPECT_TRUE(e.bStopped);
  // Only work id 41 is stopped, because work id 42 has already answered with the cut-off.
  EXPECT_EQ(stops_, (std::vector<int64_t>{41})) << "the other slave is stopped";
  entry_t* found = nullptr;
  int trans_move = 0, depth = 0, flags = 0, trans_value = 0;
  ASSERT_TRUE(trans_probe(Trans, SearchCurrent->board.hash_key, &found, &trans_move, &depth, &flags, &trans_value));
  EXPECT_EQ(trans_move, move);
  EXPECT_EQ(depth, 6);
  // A value at or above beta is only a lower bound, so it is stored as such at the entry's depth
  // 6.
  EXPECT_EQ(flags, TRANS_BOUND_LOWER);
  EXPECT_EQ(trans_value, 60);
}

// Even 60, above beta 50, neither sets a value nor cuts off once the entry is stopped; the move is
// only counted as answered.
TEST_F(SlaveResult, AStoppedEntryOnlyMarksTheMoveDone) {
  StackEntry& e = cut_node_with_two_slaves();
  e.bStopped = true;
  process(slave_result(0, 2, 41, e.nMoveList[2], 60));
  EXPECT_TRUE(e.bMoveDoneList[2]);
  EXPECT_EQ(e.localData.fullSearchDat.best_value, 10);
  EXPECT_FALSE(e.bCutOffBySlave);
  EXPECT_TRUE(e.bAlive);
}

// Flags 0 mean the slave searched nothing, so the move goes back to the entry: rank and work id
// are reset to -1 and Stack_FirstFreeMove offers move 2 again.
TEST_F(SlaveResult, AResultWithoutASearchedMoveGivesTheMoveBackInsteadOfAValue) {
  StackEntry& e = cut_node_with_two_slaves();
  Request nothing = slave_result(0, 2, 41, e.nMoveList[2], 0);
  nothing.nFlags = 0;  // stopped before it searched anything
  process(nothing);
  EXPECT_FALSE(e.bMoveDoneList[2]);
  EXPECT_EQ(e.nSlaveRankList[2], -1);
  EXPECT_EQ(e.nWorkIdList[2], -1);
  EXPECT_EQ(e.localData.fullSearchDat.best_value, 10) << "no value 0 for a move nobody searched";
  EXPECT_EQ(Stack_FirstFreeMove(e), 2);

  // In the stopped entry, a result without a move still marks move 3 done, since nothing will
  // search it again.
  Request no_move = slave_result(0, 3, 42, MOVE_NONE, 0);
  e.bStopped = true;
  process(no_move);
  EXPECT_TRUE(e.bMoveDoneList[3]) << "a stopped entry only waits for the answer";
  EXPECT_EQ(e.localData.fullSearchDat.best_value, 10);
}

// The callbacks are captureless lambdas, so what they report is kept in static members that SetUp
// clears before each test.
class RootSlaveResult : public SlaveResult {
 protected:
  void SetUp() override {
    SlaveResult::SetUp();
    // With the additional UCI info switched on, a root result is expected to come with a postmove
    // report.
    manager_->pConfiguration->bSendAdditionalUCIInfo = 1;
    saved_callbacks_ = SearchCallbacks{};
    SearchCallbacks callbacks{};
    callbacks.on_postmove = [](const postmove_report_t& report) { Postmoves.push_back(report); };
    callbacks.on_best_lines = [](const best_lines_report_t&) { ++BestLines; };
    search_set_callbacks(callbacks);
    Postmoves.clear();
    BestLines = 0;
  }
  void TearDown() override {
    search_set_callbacks(SearchCallbacks{});
    SlaveResult::TearDown();
  }

  // The root at depth 5 with its first move searched (value 10), move 1
  // searched locally, move 3 held by the slave (work id 7).
  StackEntry& root_with_a_slave() {
    StackEntry& root = push_root(START_FEN, 5);
    FullRootDat& d = root.localData.fullRootDat;
    root.bMoveDoneList[0] = true;
    d.best_value[0] = 10;
    root.parameters.fullRootPar.alpha = 10;
    SearchBest[0].move = root.nMoveList[0];
    SearchBest[0].value = 10;
    // The previous iteration's value 0 lies below any better root value here, so such a value is
    // reported as a best line at once.
    SearchBestLast[0].value = 0;
    search_locally(root, 1);
    StackEntry& scout = push_leaf(RETURN_POSITION_FULL_ROOT_02);
    // The scout of local move 1 has the null window (-11, -10) around the root's alpha 10, which
    // any higher alpha invalidates.
    scout.parameters.fullSearchPar.alpha = -11;
    scout.parameters.fullSearchPar.beta = -10;
    hold(root, 3, 7);
    return root;
  }

  static inline std::vector<postmove_report_t> Postmoves;
  static inline int BestLines = 0;
  SearchCallbacks saved_callbacks_{};
};

// Trace: 25 beats the root's best 10, so move 3 becomes SearchBest[0] with an exact value; its
// postmove line counts moves from 1, so index 3 is reported as move 4.
TEST_F(RootSlaveResult, ABetterRootMoveBecomesTheBestLineAndIsReportedWithItsPostmoveLine) {
  StackEntry& root = root_with_a_slave();
  const int move = root.nMoveList[3];
  SearchControl->nSlaveNodesReceived = 0;
  process(slave_result(0, 3, 7, move, 25, 5000));
  EXPECT_EQ(SearchBest[0].move, move);
  EXPECT_EQ(SearchBest[0].value, 25);
  EXPECT_EQ(SearchBest[0].flags, SEARCH_FLAGS_EXACT);
  EXPECT_EQ(SearchBest[0].pv[0], move);
  EXPECT_EQ(root.localData.fullRootDat.best_value[0], 25);
  EXPECT_EQ(root.parameters.fullRootPar.alpha, 25);
  EXPECT_EQ(root_list_.scores[3], 25);
  EXPECT_EQ(BestLines, 1) << "above the previous iteration's value: reported at once";
  ASSERT_EQ(Postmoves.size(), 1u);
  EXPECT_EQ(Postmoves[0].move, move);
  EXPECT_EQ(Postmoves[0].move_number, 4);
  EXPECT_EQ(Postmoves[0].processor_id, kSlave);
  EXPECT_EQ(Postmoves[0].nodes, 5000);
  EXPECT_EQ(Postmoves[0].value, 25);
  EXPECT_EQ(SearchControl->nSlaveNodesReceived, 5000) << "not nodes of the root move searched here";
  EXPECT_FALSE(Stack.entries[1].bAlive) << "the scout of the local move asked the wrong question now";
}

// Beta is lowered to 20 so the slave's 40 reaches it and cuts off the root, whose best value still
// records 40.
TEST_F(RootSlaveResult, ARootValueAtBetaEndsTheRootAndEverythingAbove) {
  StackEntry& root = root_with_a_slave();
  root.parameters.fullRootPar.beta = 20;
  process(slave_result(0, 3, 7, root.nMoveList[3], 40));
  EXPECT_TRUE(root.bCutOffBySlave);
  EXPECT_FALSE(root.bAlive);
  EXPECT_FALSE(Stack.entries[1].bAlive);
  EXPECT_EQ(root.localData.fullRootDat.best_value[0], 40);
}

}  // namespace
