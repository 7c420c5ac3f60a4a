#pragma once
// The transposition-table broadcast. Entries the search stores are packed
// straight into the buffer of the open chunk (a request record of type 18
// that goes out as type 17); a chunk that holds nChunkSizeForFlush entries
// is sent to the broadcast targets and a new one is opened with the next
// entry. A chunk is also sent before it is full (before a result goes out and
// at the end of an iteration, so that the other hosts learn what a finished
// search found); its header's entry count is then set to what it carries.
// While sends to other hosts are slow, entries need more depth and chunks
// grow (up to kHashTableChunkMaxSize); both return as sends get quick.
#include <cstdint>

#include "base/ybwc_manager.h"
#include "cluster/message_types.h"

// What the broadcast sent and received, for the statistics at the end.
struct HashTableBroadcastStatistics {
  int64_t nChunksSent;
  int64_t nMessagesSent;
  int64_t nBytesSent;
  int64_t nChunksReceived;
  int64_t nEntriesStored;
};
HashTableBroadcastStatistics& HashTableBuffer_Statistics();

// The broadcast's adaptation to slow sends starts afresh (at start-up).
void HashTableBuffer_ResetAdaptation();

// Chunk sizes are limited to 1 .. kHashTableChunkMaxSize entries.
HashTableBuffer* HashTableBuffer_Construct(int32_t chunk_size);
// Drops the open chunk and frees the buffer.
void HashTableBuffer_Destruct(HashTableBuffer* buffer);
// Appends an entry to the open chunk (opening one if needed) and broadcasts
// the chunk once it is full. An entry that cannot be packed is not counted
// and leaves the chunk as it was. Returns 0 or the first failure.
int32_t HashTableBuffer_AddEntryAndCheckBroadcast(HashTableBuffer* buffer, uint64_t key, int32_t move, int32_t depth,
                                                  int32_t flags, int32_t value);
// Sends the open chunk to every other rank, or with "Share Hash Table" only
// to the broadcast targets (the lowest rank of each other host, whose host
// shares its table); no chunk is open afterwards.
int32_t HashTableBuffer_Broadcast(HashTableBuffer* buffer);
// Drops the open chunk (a send still under way frees it when it ends).
void HashTableBuffer_Reset(HashTableBuffer* buffer);

// ---- The search's side (its table-broadcast store hook) ------------------------------------

// An entry stored at the end of a node: added when its depth reaches
// "Broadcast Min Depth of Hash Table" (raised while sends are slow).
[[gnu::cold]] void YBWCManager_BroadcastStoredEntry(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value);
// Sends the open chunk now, whatever it holds (nothing when it is empty or
// no broadcast runs).
void YBWCManager_FlushTableBroadcast();
// The depth a stored entry needs now to be broadcast.
int32_t YBWCManager_TableBroadcastMinDepth();
// The plies the broadcast's depth rises in a job of `hosts` hosts ("Broadcast
// Depth Grows With Hosts"): the entries sent fall about as fast as the hosts
// receiving them grow.
int32_t YBWCManager_BroadcastDepthRiseForHosts(int32_t hosts);
// A move hint of the principal variation: always added.
[[gnu::cold]] void YBWCManager_BroadcastMoveHint(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value);
