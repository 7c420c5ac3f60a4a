#include "cluster/hash_table_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "base/configuration.h"
#include "base/fatal.h"
#include "base/log.h"
#include "cluster/broadcast_send.h"
#include "cluster/mpi_wrapper.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "platform/clock.h"

namespace {

constexpr const char* kAdd = "HashTableBuffer_AddEntryAndCheckBroadcast";

HashTableBroadcastStatistics Statistics{};

// How the broadcast keeps up with the network. A chunk's sends wait until
// every target has taken it: a slow send means the way to another host is
// full, a quick one that it has room. While sends are slow the depth an entry
// needs rises (fewer, more valuable entries) and chunks grow (fewer
// messages); as they get quick again both go back to the options' values.
constexpr int64_t kSlowSendNs = 200000;
constexpr int64_t kQuickSendNs = 50000;
constexpr int32_t kDepthRiseLimit = 6;
constexpr int32_t kQuickSendsPerStepBack = 8;
int32_t DepthRise = 0;
int32_t QuickSends = 0;

// Where a chunk's entry count lies in its packed header (after its type).
int32_t count_position() {
  static const int32_t position = [] {
    char scratch[16];
    int32_t at = 0;
    MPIWrapper_Pack_INT(REQUEST_TYPE_HASH_TABLE_REPLICATION, scratch, &at);
    return at;
  }();
  return position;
}

void adapt_to_send_time(HashTableBuffer* buffer, int64_t send_ns) {
  const int32_t configured = YBWCManager_GetInstance()->pConfiguration->nBroadcastTranspositionTableChunkSize;
  const int32_t base_size = configured < 1 ? 1 : configured > kHashTableChunkMaxSize ? kHashTableChunkMaxSize : configured;
  if (send_ns >= kSlowSendNs) {
    QuickSends = 0;
    if (DepthRise < kDepthRiseLimit) ++DepthRise;
    buffer->nChunkSizeForFlush = std::min(kHashTableChunkMaxSize, buffer->nChunkSizeForFlush * 2);
  } else if (send_ns <= kQuickSendNs && (DepthRise > 0 || buffer->nChunkSizeForFlush > base_size) &&
             ++QuickSends >= kQuickSendsPerStepBack) {
    QuickSends = 0;
    if (DepthRise > 0) --DepthRise;
    buffer->nChunkSizeForFlush = std::max(base_size, buffer->nChunkSizeForFlush / 2);
  }
}

bool shares_table_with_its_host(const ProcessorHandler& handler) { return handler.bHashTableBroadcastTarget != 0; }

// Opens a chunk: its header (type 17 and the entry count) is packed at once.
int32_t open_chunk(HashTableBuffer* buffer) {
  Request* chunk = Request_Construct();
  const int32_t code = Request_InitHashTableBroadcastBuffer(chunk, buffer);
  if (code != 0) {
    QLOG(1, "ERROR %s(... failed at Request_InitHashTableBroadcastBuffer(..., errorcode = %d\n", kAdd, code);
    Request_Destruct(chunk);
    return code;
  }
  buffer->pBroadcastRequest = chunk;
  return 0;
}

// Packs one entry after the chunk's last one; on failure the chunk is cut
// back to where the entry began, so that it holds whole entries only.
int32_t append_entry(Request* chunk, uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value) {
  const int32_t start = chunk->nPosition;
  int32_t code = MPIWrapper_Pack_UINT64(key, chunk->buffer, &chunk->nPosition);
  const char* failed = "failed MPIWrapper_Pack_UINT64(... nKey...";
  if (code == 0) {
    code = MPIWrapper_Pack_INT(move, chunk->buffer, &chunk->nPosition);
    failed = "failed MPIWrapper_Pack_INT(... nMove...";
  }
  if (code == 0) {
    code = MPIWrapper_Pack_INT(depth, chunk->buffer, &chunk->nPosition);
    failed = "failed MPIWrapper_Pack_INT(... nDepth...";
  }
  if (code == 0) {
    code = MPIWrapper_Pack_INT(flags, chunk->buffer, &chunk->nPosition);
    failed = "failed MPIWrapper_Pack_INT(... nFlags...";
  }
  if (code == 0) {
    code = MPIWrapper_Pack_INT(value, chunk->buffer, &chunk->nPosition);
    failed = "failed at MPIWrapper_Pack_INT(... nValue...";
  }
  if (code == 0) return 0;
  QLOG(1, "ERROR %s(... %s, errorcode = %d\n", kAdd, failed, code);
  chunk->nPosition = start;
  return code;
}

}  // namespace

HashTableBroadcastStatistics& HashTableBuffer_Statistics() { return Statistics; }

void HashTableBuffer_ResetAdaptation() {
  DepthRise = 0;
  QuickSends = 0;
}

HashTableBuffer* HashTableBuffer_Construct(int32_t chunk_size) {
  auto* buffer = static_cast<HashTableBuffer*>(my_malloc(sizeof(HashTableBuffer)));
  buffer->nMaxSize = kHashTableChunkMaxSize;
  buffer->nCount = 0;
  buffer->nChunkSizeForFlush = chunk_size < 1 ? 1 : chunk_size > kHashTableChunkMaxSize ? kHashTableChunkMaxSize : chunk_size;
  buffer->pBroadcastRequest = nullptr;
  return buffer;
}

void HashTableBuffer_Destruct(HashTableBuffer* buffer) {
  if (buffer == nullptr) return;
  HashTableBuffer_Reset(buffer);
  std::free(buffer);
}

void HashTableBuffer_Reset(HashTableBuffer* buffer) {
  Request* chunk = buffer->pBroadcastRequest;
  buffer->pBroadcastRequest = nullptr;
  buffer->nCount = 0;
  // A chunk whose sends still run is freed by its broadcast or its last send.
  if (chunk != nullptr && chunk->nReferenceCount <= 0 && !chunk->bBroadcastInProgress) Request_Destruct(chunk);
}

int32_t HashTableBuffer_AddEntryAndCheckBroadcast(HashTableBuffer* buffer, uint64_t key, int32_t move, int32_t depth,
                                                  int32_t flags, int32_t value) {
  if (buffer->nCount >= buffer->nMaxSize) {
    QLOG(1, "ERROR %s(... pThis->nCount (%d) >= pThis->nMaxSize (%d)\n", kAdd, buffer->nCount, buffer->nMaxSize);
    HashTableBuffer_Broadcast(buffer);
    if (buffer->nCount >= buffer->nMaxSize) {
      QLOG(1, "ERROR %s(... still pThis->nCount (%d) >= pThis->nMaxSize (%d)\n", kAdd, buffer->nCount,
           buffer->nMaxSize);
      return 0;
    }
  }
  // (A chunk under way has left the buffer: an entry stored meanwhile, by a
  // message serviced during its sends, goes into the next one.)
  if (buffer->pBroadcastRequest == nullptr) {
    const int32_t code = open_chunk(buffer);
    if (code != 0) return code;
  }
  const int32_t code = append_entry(buffer->pBroadcastRequest, key, move, depth, flags, value);
  if (code != 0) return code;
  // The broadcast empties the buffer itself; what its sends stored meanwhile
  // is counted in the next chunk and must keep its count.
  if (++buffer->nCount >= buffer->nChunkSizeForFlush) return HashTableBuffer_Broadcast(buffer);
  return 0;
}

int32_t HashTableBuffer_Broadcast(HashTableBuffer* buffer) {
  Request* chunk = buffer->pBroadcastRequest;
  const int32_t entries = buffer->nCount;
  // The chunk leaves the buffer before its sends: entries stored while they
  // run open the next chunk instead of being dropped.
  buffer->pBroadcastRequest = nullptr;
  buffer->nCount = 0;
  if (chunk == nullptr) return 0;
  if (entries == 0) {
    Request_Destruct(chunk);
    return 0;
  }
  // A chunk sent before it is full says how many entries it carries.
  if (entries != chunk->nHashTableEntryCount) {
    int32_t at = count_position();
    MPIWrapper_Pack_INT(entries, chunk->buffer, &at);
    chunk->nHashTableEntryCount = entries;
  }
  YBWCManager* manager = YBWCManager_GetInstance();
  const bool shared_tables = manager->pConfiguration->bUseSharedMemoryTranspositionTable != 0;
  const int32_t bytes = chunk->nPosition;
  HashTableBuffer in_flight{buffer->nMaxSize, entries, buffer->nChunkSizeForFlush, chunk};
  const int64_t start = platform_tick_ns();
  const BroadcastOutcome outcome = YBWCManager_SendBroadcast(
      manager, chunk, shared_tables ? shares_table_with_its_host : nullptr, "HashTableBuffer_Broadcast",
      "Request_InitHashTableReplication", [&in_flight, buffer](Request* peer) {
        // Each peer's record refers to the chunk as it left the buffer.
        const int32_t code = Request_InitHashTableReplication(peer, &in_flight);
        peer->pHashTableBuffer = buffer;
        return code;
      });
  adapt_to_send_time(buffer, platform_tick_ns() - start);
  Statistics.nChunksSent++;
  Statistics.nMessagesSent += outcome.nSent;
  Statistics.nBytesSent += static_cast<int64_t>(outcome.nSent) * bytes;
  return outcome.nFirstCode;
}

int32_t YBWCManager_BroadcastDepthRiseForHosts(int32_t hosts) {
  // One ply per doubling from 16 hosts on: 0 up to 15 hosts, 1 at 16-31, 2 at 32-63, 3 at 64-127 ...
  int32_t rise = 0;
  for (int64_t limit = 16; limit <= hosts; limit *= 2) ++rise;
  return rise;
}

void YBWCManager_BroadcastStoredEntry(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value) {
  if (depth < YBWCManager_TableBroadcastMinDepth()) return;
  YBWCManager_BroadcastMoveHint(key, move, depth, flags, value);
}

void YBWCManager_BroadcastMoveHint(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value) {
  HashTableBuffer* buffer = YBWCManager_GetInstance()->pHashTableSendBuffer;
  if (buffer == nullptr) return;
  const int32_t code = HashTableBuffer_AddEntryAndCheckBroadcast(buffer, key, move, depth, flags, value);
  if (code != 0)
    QLOG(1, "ERROR fullSearch(... failed at HashTableBuffer_AddEntryAndCheckBroadcast(..., errorcode = %d\n", code);
}

void YBWCManager_FlushTableBroadcast() {
  const YBWCManager* manager = g_pYBWCManagerInstance;
  if (manager == nullptr || !manager->bDoBroadcastTranspositionTable || manager->pHashTableSendBuffer == nullptr) return;
  if (manager->pHashTableSendBuffer->nCount <= 0) return;
  const int32_t code = HashTableBuffer_Broadcast(manager->pHashTableSendBuffer);
  if (code != 0) QLOG(1, "ERROR YBWCManager_FlushTableBroadcast(... failed at HashTableBuffer_Broadcast(..., errorcode = %d\n", code);
}

int32_t YBWCManager_TableBroadcastMinDepth() {
  const YBWCManager* manager = YBWCManager_GetInstance();
  const int32_t hosts_rise =
      manager->pConfiguration->bBroadcastDepthGrowsWithHosts ? YBWCManager_BroadcastDepthRiseForHosts(manager->nHostCount) : 0;
  return manager->pConfiguration->nMinimumTransDepthForBroadcast + DepthRise + hosts_rise;
}
