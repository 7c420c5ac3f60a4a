/*
 * Applies table data received from other ranks. Hash-table chunks are stored entry by entry into
 * the local transposition table. History increments are merged only for the current sync position.
 * A work item's history tables are taken over as far as the configuration's transmit flags allow.
 * The request handlers all return 0, whatever they drop.
 */
#include "cluster/table_replication.h"

#include "base/configuration.h"
#include "base/ybwc_manager.h"
#include "chess/history.h"
#include "chess/trans.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/message_types.h"
#include "cluster/request.h"
#include "cluster/result.h"

int32_t YBWCManager_StoreHashTableChunk(YBWCManager* manager, Request* request) {
  // The receive buffer is attached to the request and given its entry count before any check, so
  // this happens even when nothing is stored.
  HashTableBuffer* received = MessageContext_GetInstance()->pReceiveHashTableBuffer;
  request->pHashTableBuffer = received;
  if (received != nullptr) received->nCount = request->nHashTableEntryCount;
  // Counted for every chunk, stored or not; only stored entries reach nEntriesStored further down.
  HashTableBuffer_Statistics().nChunksReceived++;
  // Nothing is stored before log-on, with storing switched off, or while there is no table or
  // table memory.
  if (!manager->bLoggedOn || manager->bNoTransStore || Trans == nullptr || Trans->table == nullptr) return 0;
  for (int32_t i = 0; i < request->nHashTableEntryCount; i++) {
    const HashTableEntry& entry = request->HashTableEntries[i];
    trans_store(Trans, entry.nKey, entry.nMove, entry.nDepth, entry.nFlags, entry.nValue);
  }
  HashTableBuffer_Statistics().nEntriesStored += request->nHashTableEntryCount;
  return 0;
}

int32_t YBWCManager_MergeHistoryIncrements(YBWCManager* manager, const Request* request) {
  // Increments from another sync position, or ones arriving before the history tables are ready,
  // are dropped.
  if (!manager->bLoggedOn || request->nSyncPositionId != manager->nSyncPositionId || !manager->bHistoryTablesReady) return 0;
  history_merge_received({request->HistoryTable, request->nHistoryTableCount, nullptr, 0, nullptr, 0, false});
  return 0;
}

int32_t YBWCManager_MergeHistTotIncrements(YBWCManager* manager, const Request* request) {
  // Only the position and readiness are checked here; the log-on state is not.
  if (request->nSyncPositionId != manager->nSyncPositionId || !manager->bHistoryTablesReady) return 0;
  history_merge_received({nullptr, 0, request->HistTotTable, request->nHistTotTableCount, request->HistHitTable,
                          request->nHistHitTableCount, false});
  return 0;
}

void YBWCManager_TakeOverWorkItemHistory(YBWCManager* manager, const Result* work_item) {
  const PellamConfiguration* config = manager->pConfiguration;
  // Every table starts absent, and each transmit flag fills in only its own part; with both flags
  // off, an empty set is still merged.
  history_received_t tables{nullptr, 0, nullptr, 0, nullptr, 0, true};
  if (config->bTransmitHistoryTable) {
    tables.History = work_item->HistoryTable;
    tables.nHistoryCount = work_item->nHistoryTableCount;
  }
  if (config->bTransmitHistTotTable) {
    tables.HistTot = work_item->HistTotTable;
    tables.nHistTotCount = work_item->nHistTotTableCount;
    tables.HistHit = work_item->HistHitTable;
    tables.nHistHitCount = work_item->nHistHitTableCount;
  }
  history_merge_received(tables);
}
