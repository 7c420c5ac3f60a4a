// The table broadcasts as one rank of a job of two hosts sees them: this
// process plays rank 2 on host B (ranks 2 and 3), and host A holds ranks 0
// and 1. Rank 0 is the real process itself, so what is sent to it arrives and
// is acted on; ranks 1 and 3 do not exist, and a send to them fails, which
// shows any message that was not meant for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "../chess/history_test_util.h"
#include "base/option.h"
#include "chess/board.h"
#include "chess/move.h"
#include "chess/trans.h"
#include "cluster/broadcast_send.h"
#include "cluster/hash_table_buffer.h"
#include "search/search_hooks.h"
#include "cluster/history_broadcast.h"
#include "cluster/host_topology.h"
#include "cluster/mpi_wrapper.h"
#include "service_test_util.h"
#include "sharing/table_memory.h"

namespace {

// Two hosts with two ranks each: ServiceTest builds the handlers of ranks 0 and 1, and this
// fixture adds ranks 2 and 3.
constexpr int kRanks = 4;
// A packed INT is 4 bytes and a UINT64 8: the header of a chunk and one entry.
constexpr int32_t kChunkHeaderBytes = 8;
// One entry is a UINT64 key and four INTs (the four int arguments after the key in each add call),
// so 24 bytes. A chunk of three entries is therefore 8 + 3 * 24 = 80 bytes.
constexpr int32_t kEntryBytes = 8 + 4 * 4;

class TableBroadcast : public ServiceTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first: it builds handlers 0 and 1 and sets a size of two, which the next
    // lines widen to four.
    ServiceTest::SetUp();
    option_reset_all();
    manager_->nSize = kRanks;
    for (int rank = 2; rank < kRanks; rank++) manager_->pProcessorHandlers[rank] = ProcessorHandler_Construct(rank);
    const char* hosts[kRanks] = {"A", "A", "B", "B"};
    // The host names and nRank must be in place before the topology analysis below reads them.
    for (int rank = 0; rank < kRanks; rank++)
      std::snprintf(manager_->pProcessorHandlers[rank]->sProcessorName, kProcessorNameSize, "%s", hosts[rank]);
    std::snprintf(manager_->sLocalProcessorName, sizeof manager_->sLocalProcessorName, "B");
    PellamConfiguration* config = manager_->pConfiguration;
    config->bBroadcastTranspositionTable = 1;
    config->bUseSharedMemoryTranspositionTable = 1;
    config->bBroadcastHistoryTable = 1;
    config->bUseSharedMemoryHistoryTable = 1;
    // With two hosts the minimum store depth stays at this value: a store of depth 3 is left out
    // and one of depth 4 is added.
    config->nMinimumTransDepthForBroadcast = 4;
    manager_->nRank = 2;
    YBWCManager_AnalyzeHostTopology(manager_);
    // Rank 0's handler is the own process's queue: it is a peer here.
    handler0_->nState = PROCESSOR_STATE_PEER;
    manager_->pProcessorHandlers[2]->nState = PROCESSOR_STATE_OWN_RANK;
    manager_->bLoggedOn = 1;
    manager_->bNoTransStore = 0;
    manager_->nSyncPositionId = 5;
    // Both buffer pointers are cleared so that the construct call below builds them from nothing.
    manager_->pHashTableSendBuffer = nullptr;
    manager_->pHashTableReceiveBuffer = nullptr;
    // The statistics are shared by all tests, so each test's counts of chunks, messages, bytes and
    // stored entries start at zero.
    HashTableBuffer_Statistics() = {};
    YBWCManager_ConstructBroadcastBuffers(manager_);

    trans_alloc(&table_, 4, 0, false);
    // Received chunks are stored through the global Trans, so it points at this test's own table
    // until TearDown restores it.
    saved_trans_ = Trans;
    Trans = &table_;
    history_ = std::make_unique<HistoryBlockScope>();
    // Without this flag, received history increments are not merged (see the test on resets
    // below).
    manager_->bHistoryTablesReady = 1;
  }

  void TearDown() override {
    // Messages still in flight to rank 0 are acted on first, while the table, history tables and
    // buffers they are stored into still exist.
    drain();
    history_.reset();
    // Trans is restored before the table is released, so it never points at freed memory.
    Trans = saved_trans_;
    trans_release(&table_);
    YBWCManager_DestructBroadcastBuffers(manager_);
    for (int rank = 2; rank < kRanks; rank++) {
      ProcessorHandler_Destruct(manager_->pProcessorHandlers[rank]);
      manager_->pProcessorHandlers[rank] = nullptr;
    }
    // The base TearDown runs last; it drains again, detaches the observer and destructs handlers 0
    // and 1.
    ServiceTest::TearDown();
  }

  // A chunk size of its own for a test (the manager's buffer keeps the
  // start-up size).
  void use_chunk_size(int32_t size) {
    // Replaces the send buffer made by the construct call in SetUp with one that flushes after
    // `size` entries.
    HashTableBuffer_Destruct(manager_->pHashTableSendBuffer);
    manager_->pHashTableSendBuffer = HashTableBuffer_Construct(size);
  }

  bool stored(uint64_t key, int expected_move) {
    entry_t* entry = nullptr;
    int move = 0, depth = 0, bound = 0, value = 0;
    // True only if the key is found and the stored move matches, so an entry that was merely sent
    // does not count.
    return trans_probe(&table_, key, &entry, &move, &depth, &bound, &value) && move == expected_move;
  }

  // i + 1 keeps key_of(0) nonzero, and multiplying by an odd constant modulo 2^64 gives distinct
  // keys for distinct i.
  static uint64_t key_of(int i) { return 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1); }

  trans_t table_{};
  trans_t* saved_trans_ = nullptr;
  std::unique_ptr<HistoryBlockScope> history_;
};

// ---- Transposition-table chunks ------------------------------------------------------------

TEST_F(TableBroadcast, ChunkSizeIsLimitedToOneUpTo256) {
  // Sizes below 1 become 1 and sizes above 256 become 256; nMaxSize is 256 whatever is asked.
  for (const auto& [asked, got] : {std::pair{0, 1}, {-7, 1}, {1, 1}, {64, 64}, {256, 256}, {1000, 256}}) {
    HashTableBuffer* buffer = HashTableBuffer_Construct(asked);
    EXPECT_EQ(buffer->nChunkSizeForFlush, got) << asked;
    EXPECT_EQ(buffer->nMaxSize, 256);
    EXPECT_EQ(buffer->nCount, 0);
    EXPECT_EQ(buffer->pBroadcastRequest, nullptr);
    HashTableBuffer_Destruct(buffer);
  }
}

TEST_F(TableBroadcast, FullChunkGoesOnlyToTheLowestRankOfTheOtherHostAndIsStoredThere) {
  // With three entries per chunk, the third add is the one that sends.
  use_chunk_size(3);
  HashTableBuffer* buffer = manager_->pHashTableSendBuffer;
  for (int i = 0; i < 2; i++) EXPECT_EQ(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(i), 100 + i, 6, 2, i), 0);
  // Packed straight into the open chunk, nothing sent yet.
  ASSERT_NE(buffer->pBroadcastRequest, nullptr);
  EXPECT_EQ(buffer->nCount, 2);
  // Two entries make 8 + 2 * 24 = 56 bytes.
  EXPECT_EQ(buffer->pBroadcastRequest->nPosition, kChunkHeaderBytes + 2 * kEntryBytes);
  EXPECT_EQ(HashTableBuffer_Statistics().nMessagesSent, 0);

  // The third entry fills it: rank 0 alone gets it (a send to rank 1 or 3
  // would fail), and it is stored there on arrival.
  EXPECT_EQ(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(2), 102, 6, 2, 2), 0);
  drain();
  EXPECT_EQ(buffer->pBroadcastRequest, nullptr);
  EXPECT_EQ(buffer->nCount, 0);
  EXPECT_EQ(HashTableBuffer_Statistics().nChunksSent, 1);
  EXPECT_EQ(HashTableBuffer_Statistics().nMessagesSent, 1);
  // Three entries make 8 + 3 * 24 = 80 bytes.
  EXPECT_EQ(HashTableBuffer_Statistics().nBytesSent, kChunkHeaderBytes + 3 * kEntryBytes);
  EXPECT_EQ(HashTableBuffer_Statistics().nChunksReceived, 1);
  EXPECT_EQ(HashTableBuffer_Statistics().nEntriesStored, 3);
  EXPECT_EQ(manager_->pHashTableReceiveBuffer->nCount, 3);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(stored(key_of(i), 100 + i)) << i;
}

TEST_F(TableBroadcast, AChunkSentBeforeItIsFullSaysHowManyEntriesItCarries) {
  use_chunk_size(64);
  HashTableBuffer* buffer = manager_->pHashTableSendBuffer;
  ASSERT_TRUE(manager_->bDoBroadcastTranspositionTable);
  // A flush with no open chunk leaves the sent count at zero.
  YBWCManager_FlushTableBroadcast();  // nothing open: nothing sent
  EXPECT_EQ(HashTableBuffer_Statistics().nChunksSent, 0);
  for (int i = 0; i < 2; i++) EXPECT_EQ(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(i), 100 + i, 6, 2, i), 0);
  YBWCManager_FlushTableBroadcast();
  drain();
  EXPECT_EQ(buffer->pBroadcastRequest, nullptr);
  EXPECT_EQ(buffer->nCount, 0);
  // The early flush sends only what was packed: 8 + 2 * 24 = 56 bytes, not a full chunk of 64
  // entries.
  EXPECT_EQ(HashTableBuffer_Statistics().nBytesSent, kChunkHeaderBytes + 2 * kEntryBytes);
  EXPECT_EQ(HashTableBuffer_Statistics().nEntriesStored, 2);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(stored(key_of(i), 100 + i)) << i;
  // The next entry opens a new chunk.
  EXPECT_EQ(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(5), 105, 6, 2, 5), 0);
  EXPECT_EQ(buffer->nCount, 1);
}

TEST_F(TableBroadcast, WithoutSharedTablesAChunkGoesToEveryOtherRank) {
  manager_->pConfiguration->bUseSharedMemoryTranspositionTable = 0;
  use_chunk_size(1);
  LogCapture log(1);
  // Chunks of one entry go at once: to rank 0, and to ranks 1 and 3, which
  // do not exist here.
  EXPECT_NE(HashTableBuffer_AddEntryAndCheckBroadcast(manager_->pHashTableSendBuffer, key_of(0), 77, 5, 1, 0), 0);
  drain();
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR HashTableBuffer_Broadcast(... failed at Request_SendBroadcastBuffer(..., errorcode = "),
            std::string::npos)
      << text;
  // Only the send to rank 0 is counted, not the two that failed.
  EXPECT_EQ(HashTableBuffer_Statistics().nMessagesSent, 1);
  EXPECT_TRUE(stored(key_of(0), 77));
}

TEST_F(TableBroadcast, SearchStoresAreAddedFromTheMinimumDepthAndMoveHintsAlways) {
  use_chunk_size(64);
  manager_->bDoBroadcastTranspositionTable = 1;
  ASSERT_TRUE(search_broadcasts_table());
  // Depth 3 is below the minimum of 4, so nothing is added; depth 4 is added, and the move hint
  // below is added despite its depth of -127, giving two entries.
  YBWCManager_BroadcastStoredEntry(key_of(0), 1, 3, 2, 0);
  EXPECT_EQ(manager_->pHashTableSendBuffer->nCount, 0);
  YBWCManager_BroadcastStoredEntry(key_of(0), 1, 4, 2, 0);
  YBWCManager_BroadcastMoveHint(key_of(1), 2, -127, 0, -30000);
  EXPECT_EQ(manager_->pHashTableSendBuffer->nCount, 2);
  manager_->bDoBroadcastTranspositionTable = 0;
  EXPECT_FALSE(search_broadcasts_table());
}

TEST_F(TableBroadcast, TheDepthRisesWithTheHostsFromSixteenOn) {
  EXPECT_EQ(manager_->nHostCount, 2);  // hosts A and B
  struct Case {
    int32_t hosts;
    int32_t rise;
  };
  // From sixteen hosts on, the rise is log2(hosts) - 3, rounded down: 16 gives 1, 31 gives 1, 32
  // gives 2 and 2^20 gives 17.
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{15, 0}, Case{16, 1}, Case{31, 1}, Case{32, 2}, Case{64, 3},
                       Case{128, 4}, Case{1 << 20, 17}})
    EXPECT_EQ(YBWCManager_BroadcastDepthRiseForHosts(c.hosts), c.rise) << c.hosts << " hosts";
  PellamConfiguration* config = manager_->pConfiguration;
  config->bBroadcastDepthGrowsWithHosts = 1;
  EXPECT_EQ(YBWCManager_TableBroadcastMinDepth(), 4);
  manager_->nHostCount = 32;
  // With growth on, 32 hosts give 4 + 2 = 6.
  EXPECT_EQ(YBWCManager_TableBroadcastMinDepth(), 6);
  config->bBroadcastDepthGrowsWithHosts = 0;
  EXPECT_EQ(YBWCManager_TableBroadcastMinDepth(), 4);
  // Restores the host count of the two-host layout for the rest of the fixture.
  manager_->nHostCount = 2;
}

TEST_F(TableBroadcast, EntryThatCannotBePackedIsNotCountedAndLeavesTheChunkWhole) {
  use_chunk_size(64);
  HashTableBuffer* buffer = manager_->pHashTableSendBuffer;
  ASSERT_EQ(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(0), 1, 6, 2, 0), 0);
  Request* chunk = buffer->pBroadcastRequest;
  // Room for the key but not for the rest of the entry.
  chunk->nPosition = kPackBufferSize - 10;
  LogCapture log(1);
  EXPECT_NE(HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key_of(1), 2, 6, 2, 0), 0);
  EXPECT_NE(log.text().find("ERROR HashTableBuffer_AddEntryAndCheckBroadcast(... failed MPIWrapper_Pack_INT(... nMove"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(buffer->nCount, 1);
  // The failed entry is rolled back: the position is where it was before the add, the count stays
  // 1 and the pack code is cleared.
  EXPECT_EQ(chunk->nPosition, kPackBufferSize - 10);
  EXPECT_EQ(chunk->nPackCode, 0);
  // The position is set back to a consistent header plus one entry before the reset discards the
  // chunk; nMessagesSent stays 0, so the reset sends nothing.
  chunk->nPosition = kChunkHeaderBytes + kEntryBytes;
  HashTableBuffer_Reset(buffer);
  EXPECT_EQ(buffer->pBroadcastRequest, nullptr);
  EXPECT_EQ(buffer->nCount, 0);
  EXPECT_EQ(HashTableBuffer_Statistics().nMessagesSent, 0);
}

// ---- History increments ----------------------------------------------------------------------

TEST_F(TableBroadcast, HistoryIncrementsAreHalvedTogetherAndSentAfterTheConfiguredUpdates) {
  manager_->pConfiguration->nHistoryTableUpdatesToTriggerBroadcast = 3;
  // With a trigger of 3, the first two updates only accumulate.
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(10, 10000), 0);
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(11, 7), 0);
  // 20000 passes 16383: every increment is halved once.
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(10, 10000), 0);
  drain();
  // The third update sent them (to rank 0, this process) and restarted them.
  EXPECT_EQ(manager_->nHistoryTableUpdates, 0);
  EXPECT_EQ(manager_->HistoryTableBuffer[10], 0);
  EXPECT_EQ(gpHistory->History[10], 10000);
  // The 7 at index 11 ends up as 4 after the halving.
  EXPECT_EQ(gpHistory->History[11], 4);
  // After the send, the history broadcast buffer is no longer held.
  EXPECT_EQ(manager_->pHistoryTableBroadcastBuffer, nullptr);
}

TEST_F(TableBroadcast, EveryUpdateBroadcastsWithATriggerOfOne) {
  manager_->pConfiguration->nHistoryTableUpdatesToTriggerBroadcast = 1;
  // With both triggers at one, each of the five calls sends a message of its own.
  manager_->pConfiguration->nHistTotTableUpdatesToTriggerBroadcast = 1;
  int messages = 0;
  on_request_ = [&](const Request* request) {
    messages += request->nType == REQUEST_TYPE_HISTORY_TABLE_REPLICATION ||
                request->nType == REQUEST_TYPE_HIST_TOT_TABLE_REPLICATION;
  };
  for (int i = 0; i < 3; i++) EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(20, 4), 0);
  EXPECT_EQ(YBWCManager_AccumulateHistTotUpdate(21, true), 0);
  EXPECT_EQ(YBWCManager_AccumulateHistTotUpdate(21, false), 0);
  drain();
  EXPECT_EQ(messages, 5);
  // Three increments of 4 arrive and are merged: 12.
  EXPECT_EQ(gpHistory->History[20], 12);
  // The true call counts a hit and a total, the false call only a total, so the hit entry gains 1
  // and the total entry 2 over the starting 1 in the expectations.
  EXPECT_EQ(gpHistory->HistHit[21], 1 + 1);
  EXPECT_EQ(gpHistory->HistTot[21], 1 + 2);
}

TEST_F(TableBroadcast, HitAndTotalIncrementsHalveOnlyTheirIndex) {
  manager_->pConfiguration->nHistTotTableUpdatesToTriggerBroadcast = 100000;
  manager_->HistTotTableBuffer[7] = 16383;
  manager_->HistHitTableBuffer[7] = 9;
  manager_->HistTotTableBuffer[8] = 30;
  // 16383 + 1 passes 16383, so index 7's total halves to 8192 and its hit count goes from 9 + 1 to
  // 5; index 8 keeps its 30.
  EXPECT_EQ(YBWCManager_AccumulateHistTotUpdate(7, true), 0);
  EXPECT_EQ(manager_->HistTotTableBuffer[7], 8192);
  EXPECT_EQ(manager_->HistHitTableBuffer[7], 5);
  EXPECT_EQ(manager_->HistTotTableBuffer[8], 30);
  EXPECT_EQ(manager_->nHistTotTableUpdates, 1);
  // Indexes outside the tables are not counted.
  EXPECT_EQ(YBWCManager_AccumulateHistTotUpdate(HistorySize, true), 0);
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(-1, 5), 0);
  EXPECT_EQ(manager_->nHistTotTableUpdates, 1);
  EXPECT_EQ(manager_->nHistoryTableUpdates, 0);
}

TEST_F(TableBroadcast, IncrementsWithSharedHistoryGoOnlyToTheLowestRankOfTheOtherHost) {
  manager_->pConfiguration->nHistoryTableUpdatesToTriggerBroadcast = 1;
  // Shared history: rank 0 alone, and every send succeeds.
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(30, 1), 0);
  drain();
  EXPECT_EQ(gpHistory->History[30], 1);
  // Private history: every other rank, so the sends to ranks 1 and 3 fail.
  manager_->pConfiguration->bUseSharedMemoryHistoryTable = 0;
  LogCapture log(1);
  // The nonzero return comes from the failed sends; rank 0 still receives the increment, so index
  // 30 reaches 2.
  EXPECT_NE(YBWCManager_AccumulateHistoryUpdate(30, 1), 0);
  drain();
  EXPECT_NE(log.text().find("ERROR YBWCManager_BroadcastHistoryTable(... failed at Request_SendBroadcastBuffer("),
            std::string::npos);
  EXPECT_EQ(gpHistory->History[30], 2);
}

TEST_F(TableBroadcast, IncrementsAreMergedOnlyOnceTheTablesWereReset) {
  manager_->pConfiguration->nHistoryTableUpdatesToTriggerBroadcast = 1;
  manager_->bHistoryTablesReady = 0;
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(40, 9), 0);
  drain();
  // While the tables are not ready, the arriving increment is dropped, not merged.
  EXPECT_EQ(gpHistory->History[40], 0);
  // The first reset of an allocated block marks the tables ready.
  YBWCManager_AllocHistoryTables(manager_);
  // Allocation alone does not mark the tables ready; the block reset does.
  EXPECT_EQ(manager_->bHistoryTablesReady, 0);
  history_block_reset();
  EXPECT_EQ(manager_->bHistoryTablesReady, 1);
  EXPECT_EQ(YBWCManager_AccumulateHistoryUpdate(40, 9), 0);
  drain();
  EXPECT_EQ(gpHistory->History[40], 9);
}

TEST_F(TableBroadcast, AccumulationIsHookedOnlyWhileTheBroadcastIsOn) {
  // The triggers are high enough that nothing is sent, so the accumulated counts stay visible.
  manager_->pConfiguration->nHistoryTableUpdatesToTriggerBroadcast = 1000;
  manager_->pConfiguration->nHistTotTableUpdatesToTriggerBroadcast = 1000;
  manager_->pConfiguration->bUseSharedMemoryHistoryTable = 0;
  YBWCManager_SetHistoryAccumulation(YBWCManager_AccumulateHistoryUpdate, YBWCManager_AccumulateHistTotUpdate);
  auto board_storage = std::make_unique<board_state_t>();
  board_state_t& board = *board_storage;
  board_from_fen(board, "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1");
  const int move = move_from_text("g1f3", board);
  const int index = history_index(move, board);
  // With the broadcast off, allocation leaves good_move unhooked, and no update is counted.
  manager_->bDoBroadcastHistoryTable = 0;
  YBWCManager_AllocHistoryTables(manager_);
  good_move(move, board, 5, 1);
  EXPECT_EQ(manager_->nHistoryTableUpdates, 0);
  manager_->bDoBroadcastHistoryTable = 1;
  YBWCManager_AllocHistoryTables(manager_);
  good_move(move, board, 5, 1);
  history_bad(move, board);
  EXPECT_EQ(manager_->nHistoryTableUpdates, 1);
  // good_move at depth 5 accumulates 25 at the move's index; history_bad counts one total update.
  EXPECT_EQ(manager_->HistoryTableBuffer[index], 25);
  EXPECT_EQ(manager_->nHistTotTableUpdates, 1);
  // The hooks are removed so they do not outlive this test's manager state.
  YBWCManager_SetHistoryAccumulation(nullptr, nullptr);
}

}  // namespace
