/*
 * Checks each result initialiser's wire order and its round trip through receive(), including how
 * a work item carries the move-ahead and killer lists. When the configuration asks for them, it
 * also carries the three history tables. Received tables replace the local ones only when the work
 * item is dispatched to a node waiting for work and every table count was read whole. The fixture
 * turns both history transmissions off, so only tests that set them attach tables. Packing beyond
 * the buffer or without a history block fails, and a result sent to the node itself arrives under
 * the result tag.
 */
#include "cluster/result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../chess/history_test_util.h"
#include "cluster/message_dispatch.h"
#include "message_test_util.h"
#include "support/wire.h"

namespace {

class ResultMessage : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    manager_->pConfiguration->bTransmitHistoryTable = 0;
    manager_->pConfiguration->bTransmitHistTotTable = 0;
  }

  // A work item with a move-ahead list and killers of the given lengths.
  int32_t init_work(Result* result, int32_t played, int32_t move_ahead_count = 3, int32_t killer_count = 4) {
    move_ahead_.assign(move_ahead_count < 0 ? 0 : move_ahead_count, 0);
    for (size_t i = 0; i < move_ahead_.size(); i++) move_ahead_[i] = static_cast<uint16_t>(100 + i);
    killers_.assign(killer_count < 0 ? 0 : killer_count, 0);
    for (size_t i = 0; i < killers_.size(); i++) killers_[i] = static_cast<uint16_t>(2000 + i);
    return Result_InitMasterWorkAvailable(result, 5, 12, 2, 230, 796, 9, 8, 4, 1, 1, played, 321, -40, 55, 7, 1,
                                          move_ahead_count, move_ahead_.data(), killer_count, killers_.data());
  }

  std::vector<uint16_t> move_ahead_;
  std::vector<uint16_t> killers_;
};

// Result types 1 to 10 have names. The values 11 and -3, beyond either end, and a record whose
// nType is 42 all give "<undefined>".
TEST_F(ResultMessage, TypeNamesAndUndefinedValues) {
  EXPECT_STREQ(result_type_name(RESULT_TYPE_UNDEFINED), "RESULT_TYPE_UNDEFINED");
  EXPECT_STREQ(result_type_name(1), "RESULT_TYPE_NON_ROOT_MASTER_LOGON");
  EXPECT_STREQ(result_type_name(7), "RESULT_TYPE_MASTER_NO_WORK_AVAILABLE");
  EXPECT_STREQ(result_type_name(8), "RESULT_TYPE_MASTER_WORK_AVAILABLE");
  EXPECT_STREQ(result_type_name(9), "RESULT_TYPE_SYNC_AFTER_BROADCAST");
  EXPECT_STREQ(result_type_name(10), "RESULT_TYPE_NON_ROOT_MASTER_HEARTBEAT");
  EXPECT_STREQ(result_type_name(11), "<undefined>");
  EXPECT_STREQ(result_type_name(-3), "<undefined>");
  Result* result = Result_Construct();
  result->nType = RESULT_TYPE_NON_ROOT_MASTER_SYNC_SET_OPTION;
  EXPECT_STREQ(Result_GetTypeName(result), "RESULT_TYPE_NON_ROOT_MASTER_SYNC_SET_OPTION");
  result->nType = 42;
  EXPECT_STREQ(Result_GetTypeName(result), "<undefined>");
  Result_Destruct(result);
}

// Each field-less result packs only its 4-byte type.
TEST_F(ResultMessage, TypesWithoutFieldsAreOnePackedInt) {
  using Init = int32_t (*)(Result*);
  const std::pair<Init, int32_t> plain[] = {
      {Result_InitNonRootMasterShutdown, 3},
      {Result_InitNonRootMasterSyncNewGame, 5},
      {Result_InitNonRootMasterSyncSetOption, 6},
      {Result_InitSyncAfterBroadcast, 9},
  };
  for (const auto& [init, type] : plain) {
    Result* sent = Result_Construct();
    ASSERT_EQ(init(sent), 0);
    EXPECT_EQ(sent->nPosition, 4) << type;
    int32_t code = -1;
    Result* received = receive(sent, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(received->nType, type);
    Result_Destruct(received);
    Result_Destruct(sent);
  }
}

// Logon carries the name MPIWrapper_Get_processor_name reports for this process. Logoff packs
// manager_->nTotalNodes at initialisation: resetting it to 0 before the receive does not change
// the 123456789000 that arrives, a value that needs more than 32 bits.
TEST_F(ResultMessage, LogonCarriesTheHostNameAndLogoffTheNodeCount) {
  char name[kProcessorNameSize];
  int32_t length = 0;
  ASSERT_EQ(MPIWrapper_Get_processor_name(name, &length), 0);
  Result* sent = Result_Construct();
  ASSERT_EQ(Result_InitNonRootMasterLogon(sent), 0);
  int32_t code = -1;
  Result* received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nType, RESULT_TYPE_NON_ROOT_MASTER_LOGON);
  EXPECT_STREQ(received->sProcessorName, name);
  Result_Destruct(received);

  manager_->nTotalNodes = int64_t{123456789} * 1000;
  ASSERT_EQ(Result_InitNonRootMasterLogoff(sent), 0);
  manager_->nTotalNodes = 0;
  received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nTotalNodes, int64_t{123456789} * 1000);
  Result_Destruct(received);
  Result_Destruct(sent);
}

// A remote-test result starts with type 4, the best move and the value, and arrives with a 0 after
// its 2 moves. A 300-move pv is refused on reading with MPI_ERR_TRUNCATE, leaving nPVLength at 0.
TEST_F(ResultMessage, RemoteTestResultRoundTripsWithATerminatedPV) {
  const uint16_t pv[] = {796, 3380};
  Result* sent = Result_Construct();
  ASSERT_EQ(Result_InitNonRootMasterRemoteTest(sent, 796, 29990, 3, 12, 20, 2, pv, 1, 3.25, 1.0e6, 0.5, 987654321),
            0);
  WireReader wire(sent->buffer);
  EXPECT_EQ(wire.Int(), 4);
  EXPECT_EQ(wire.Int(), 796);
  EXPECT_EQ(wire.Int(), 29990);

  int32_t code = -1;
  Result* received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nBestMove, 796);
  EXPECT_EQ(received->nBestValue, 29990);
  EXPECT_EQ(received->nFlags, 3);
  EXPECT_EQ(received->nDepth, 12);
  EXPECT_EQ(received->nMaxDepth, 20);
  EXPECT_EQ(received->nPVLength, 2);
  EXPECT_EQ(received->PV[1], 3380);
  EXPECT_EQ(received->PV[2], 0);
  EXPECT_EQ(received->bPonderMoveOk, 1);
  EXPECT_EQ(received->dTime, 3.25);
  EXPECT_EQ(received->dSpeed, 1.0e6);
  EXPECT_EQ(received->dCPU, 0.5);
  EXPECT_EQ(received->nNodes, 987654321);
  Result_Destruct(received);

  std::vector<uint16_t> long_pv(300, 796);
  ASSERT_EQ(Result_InitNonRootMasterRemoteTest(sent, 1, 0, 0, 1, 1, 300, long_pv.data(), 0, 0, 0, 0, 0), 0);
  received = receive(sent, &code);
  EXPECT_EQ(code, MPI_ERR_TRUNCATE);
  EXPECT_EQ(received->nPVLength, 0);
  Result_Destruct(received);
  Result_Destruct(sent);
}

// The id sent is the argument 48, not the manager's current 50.
TEST_F(ResultMessage, NoWorkAvailableAnswersWithTheAskingPositionId) {
  manager_->nSyncPositionId = 50;
  Result* sent = Result_Construct();
  ASSERT_EQ(Result_InitMasterNoWorkAvailable(sent, 48), 0);
  int32_t code = -1;
  Result* received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nType, RESULT_TYPE_MASTER_NO_WORK_AVAILABLE);
  EXPECT_EQ(received->nSyncPositionId, 48);
  Result_Destruct(received);
  Result_Destruct(sent);
}

// A work item packs type 8, the manager's position id, the int64 work id, sixteen ints, then the
// move-ahead and killer arrays. With no tables attached the reader ends at nPosition, and
// nHistoryTableCount arrives as -1.
TEST_F(ResultMessage, WorkItemInWireOrderAndBack) {
  manager_->nSyncPositionId = 17;
  Result* sent = Result_Construct();
  ASSERT_EQ(init_work(sent, 3), 0);
  const int32_t expected_ints[] = {8, 17};
  WireReader wire(sent->buffer);
  for (int32_t v : expected_ints) EXPECT_EQ(wire.Int(), v);
  EXPECT_EQ(wire.Int64(), sent->nWorkId);
  // nStackIndex .. bGoodCap.
  const int32_t fields[] = {5, 12, 2, 230, 796, 9, 8, 4, 1, 1, 3, 321, -40, 55, 7, 1};
  for (int32_t v : fields) EXPECT_EQ(wire.Int(), v);
  EXPECT_EQ(wire.Array(), move_ahead_);
  EXPECT_EQ(wire.Array(), killers_);
  EXPECT_EQ(wire.position(), sent->nPosition);  // no tables attached

  int32_t code = -1;
  Result* received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nSyncPositionId, 17);
  EXPECT_EQ(received->nWorkId, sent->nWorkId);
  EXPECT_EQ(received->nStackIndex, 5);
  EXPECT_EQ(received->nMoveListIndex, 12);
  EXPECT_EQ(received->nCallType, 2);
  EXPECT_EQ(received->nReturnPosition, 230);
  EXPECT_EQ(received->nMove, 796);
  EXPECT_EQ(received->nDepth, 9);
  EXPECT_EQ(received->nNewDepth, 8);
  EXPECT_EQ(received->nHeight, 4);
  EXPECT_EQ(received->bExtended, 1);
  EXPECT_EQ(received->bInPV, 1);
  EXPECT_EQ(received->nPlayedNb, 3);
  EXPECT_EQ(received->bNoMovePlayedYet, 0);
  EXPECT_EQ(received->nHistoryValue, 321);
  EXPECT_EQ(received->nAlpha, -40);
  EXPECT_EQ(received->nBeta, 55);
  EXPECT_EQ(received->nTransDate, 7);
  EXPECT_EQ(received->bGoodCap, 1);
  EXPECT_EQ(received->nMoveAheadListCount, 3);
  EXPECT_EQ(received->MoveAheadList[2], 102);
  EXPECT_EQ(received->nKillerListCount, 4);
  EXPECT_EQ(received->KillerList[3], 2003);
  EXPECT_EQ(received->nHistoryTableCount, -1);
  Result_Destruct(received);

  // bNoMovePlayedYet is not an argument. It is derived from the played count: 0 when 3 moves were
  // played above, and 1 when none were.
  ASSERT_EQ(init_work(sent, 0), 0);
  received = receive(sent, &code);
  EXPECT_EQ(received->bNoMovePlayedYet, 1);
  Result_Destruct(received);
  Result_Destruct(sent);
}

// Work ids come from MessageContext's nWorkIdCounter, whatever the destination: the two items get
// 1 and 2, and the counter holds the last id it gave out.
TEST_F(ResultMessage, WorkIdsCountUpFromOneAcrossAllWorkItems) {
  Result* first = Result_Construct();
  Result* second = Result_Construct();
  ASSERT_EQ(init_work(first, 1), 0);
  first->nDestination = 1;
  ASSERT_EQ(init_work(second, 1), 0);
  second->nDestination = 2;
  EXPECT_EQ(first->nWorkId, 1);
  EXPECT_EQ(second->nWorkId, 2);
  EXPECT_EQ(MessageContext_GetInstance()->nWorkIdCounter, 2);
  Result_Destruct(first);
  Result_Destruct(second);
}

TEST_F(ResultMessage, WorkItemReplacesTheHistoryTablesOnlyWhenAllArriveWhole) {
  HistoryBlockScope scope;
  // With both transmissions on, the largest work item, 256 move-ahead entries and 512 killers plus
  // the three tables, must still fit in kPackBufferSize.
  manager_->pConfiguration->bTransmitHistoryTable = 1;
  manager_->pConfiguration->bTransmitHistTotTable = 1;
  for (int i = 0; i < HistorySize; i++) {
    gpHistory->History[i] = static_cast<uint16_t>(i);
    gpHistory->HistTot[i] = static_cast<uint16_t>(3 * i + 1);
    gpHistory->HistHit[i] = static_cast<uint16_t>(i / 2);
  }
  const history_block_t sender = *gpHistory;
  Result* sent = Result_Construct();
  ASSERT_EQ(init_work(sent, 1, 256, 512), 0);  // the largest work item still fits
  EXPECT_LE(sent->nPosition, kPackBufferSize);

  // The local tables are overwritten with 9, so any later match with the sender's values can only
  // come from the message.
  for (int i = 0; i < HistorySize; i++) gpHistory->History[i] = gpHistory->HistTot[i] = gpHistory->HistHit[i] = 9;
  int32_t code = -1;
  Result* received = receive(sent, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received->nHistoryTableCount, HistorySize);
  EXPECT_EQ(received->nHistHitTableCount, HistorySize);
  EXPECT_EQ(received->HistTotTable[5], sender.HistTot[5]);
  EXPECT_EQ(gpHistory->History[5], 9);  // reading replaces nothing
  // Taken over when the work item is dispatched to a node waiting for work.
  // (The item itself does not fit the position here: it is refused and
  // answered, to a sender this test's world does not have.)
  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  // Dispatch in NODE_STATE_WAITING_FOR_WORK copies all three received tables into gpHistory, even
  // though the item itself is refused.
  ResultDispatcher_Dispatch(received);
  EXPECT_EQ(std::memcmp(gpHistory->History, sender.History, sizeof sender.History), 0);
  EXPECT_EQ(std::memcmp(gpHistory->HistTot, sender.HistTot, sizeof sender.HistTot), 0);
  EXPECT_EQ(std::memcmp(gpHistory->HistHit, sender.HistHit, sizeof sender.HistHit), 0);
  Result_Destruct(received);

  // The total table's count is damaged: nothing is replaced, not even History.
  WireReader wire(sent->buffer);
  for (int field = 0; field < 2 + 2 + 16; field++) wire.Int();  // type, id, work id (two ints' worth), the int fields
  // The three arrays are move-ahead, killers and the History table, which comes before the totals,
  // so the next int overwritten is the total table's count.
  for (int array = 0; array < 3; array++) wire.Array();
  int32_t damaged = wire.position();
  ASSERT_EQ(MPIWrapper_Pack_INT(HistorySize + 1, sent->buffer, &damaged), 0);
  for (int i = 0; i < HistorySize; i++) gpHistory->History[i] = 9;
  received = receive(sent, &code);
  EXPECT_EQ(code, MPI_ERR_TRUNCATE);
  manager_->nState = NODE_STATE_WAITING_FOR_WORK;
  // Reading fails with MPI_ERR_TRUNCATE and dispatch returns 15. History was read before the
  // damaged count, yet it is still all 9, so no table is taken over in part.
  EXPECT_EQ(ResultDispatcher_Dispatch(received), 15);
  for (int i = 0; i < HistorySize; i++) ASSERT_EQ(gpHistory->History[i], 9) << i;
  Result_Destruct(received);
  Result_Destruct(sent);
}

// 4100 killers overflow the buffer, so the initialiser returns MPI_ERR_TRUNCATE. Send returns the
// same code, starts no request and marks the record cancelled, so it is never pending.
TEST_F(ResultMessage, OversizedWorkItemIsNotPackedAndNotSent) {
  Result* sent = Result_Construct();
  sent->nDestination = 0;
  EXPECT_EQ(init_work(sent, 1, 3, 4100), MPI_ERR_TRUNCATE);
  EXPECT_EQ(Result_Send(sent), MPI_ERR_TRUNCATE);
  EXPECT_EQ(sent->mpiRequest, MPI_REQUEST_NULL);
  EXPECT_EQ(sent->bSendCancelled, 1);
  EXPECT_FALSE(Result_IsSendPending(sent));
  Result_Destruct(sent);

  // With the history tables attached but no history block there is nothing to send.
  manager_->pConfiguration->bTransmitHistoryTable = 1;
  history_block_t* block = gpHistory;
  gpHistory = nullptr;
  sent = Result_Construct();
  // With gpHistory null the initialiser returns 15. The block is put back right after, so the rest
  // of the process sees it again.
  EXPECT_EQ(init_work(sent, 1), 15);
  gpHistory = block;
  Result_Destruct(sent);
}

// A result sent to its own rank 0 arrives only under MESSAGE_TAG_RESULT, and the send is complete
// once it has been received.
TEST_F(ResultMessage, SentToItselfArrivesWithTagTwo) {
  Result* sent = Result_Construct();
  sent->nDestination = 0;
  ASSERT_EQ(Result_InitMasterNoWorkAvailable(sent, 33), 0);
  ASSERT_EQ(Result_Send(sent), 0);
  int32_t flag = 0;
  MPI_Status status;
  ASSERT_EQ(MPIWrapper_Iprobe(MESSAGE_TAG_REQUEST, &flag, &status), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(MPIWrapper_Iprobe(MESSAGE_TAG_RESULT, &flag, &status), 0);
  ASSERT_EQ(flag, 1);
  Result* received = Result_Construct();
  ASSERT_EQ(MPIWrapper_Recv(received->buffer, status.MPI_SOURCE, MESSAGE_TAG_RESULT, &status), 0);
  ASSERT_EQ(Result_GetParameterFromBuffer(received), 0);
  EXPECT_EQ(received->nType, RESULT_TYPE_MASTER_NO_WORK_AVAILABLE);
  EXPECT_EQ(received->nSyncPositionId, 33);
  EXPECT_FALSE(Result_IsSendPending(sent));
  Result_Destruct(received);
  Result_Destruct(sent);
}

}  // namespace
