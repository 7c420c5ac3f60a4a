#pragma once
// The few places where the single-process search meets the processes around
// it. The distributed search installs the hooks (frame/seams.cpp says where);
// a search without them (one process, a tool, a unit test) runs the same
// nodes and simply hands nothing out, takes no messages and broadcasts
// nothing.
#include <cstdint>

#include "base/ybwc_manager.h"
#include "search/stack.h"

struct SearchHooks {
  // Message poll: takes the other processes' messages; called every
  // nCheckIncMPIPoll nodes and from the waits.
  void (*poll_messages)();
  // The slaves of an entry that handed out moves (only called for such an
  // entry): stop them as the entry ends, tell them a raised window, wait for
  // their results at the end of the move loop, and stop every slave of the
  // current frame when its search is abandoned.
  int32_t (*stop_entry)(StackEntry& entry);
  int32_t (*update_window)(StackEntry& entry, int alpha, int beta);
  void (*wait_for_slaves)(StackEntry& entry);
  int32_t (*stop_frame)();
  // Table-broadcast store hook: an entry stored at the end of a node, and a
  // move hint of the principal variation (only called while the job
  // broadcasts its table, see search_broadcasts_table).
  void (*broadcast_store)(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value);
  void (*broadcast_hint)(uint64_t key, int32_t move, int32_t depth, int32_t flags, int32_t value);
  // Search-ended hook: a root master's search has reported its best move.
  int32_t (*search_ended)();
  // An iteration of the current search has ended.
  void (*iteration_ended)();
  // Entries the other processes of this host wrote into a table they share
  // with this one (for the table's fullness).
  uint64_t (*shared_table_entries_of_others)();
};

extern SearchHooks SearchHookTable;
// Replaces every hook (a null one does nothing).
void search_set_hooks(const SearchHooks& hooks);

// The one test on the store path of a job on one host or of a single process.
inline bool search_broadcasts_table() {
  return g_pYBWCManagerInstance != nullptr && g_pYBWCManagerInstance->bDoBroadcastTranspositionTable != 0;
}

// Ends an entry (Stack_StopEntry for an entry whose moves went out).
inline int32_t search_end_entry(StackEntry& entry) {
  if (entry.bWorkSentToSlave && SearchHookTable.stop_entry != nullptr) return SearchHookTable.stop_entry(entry);
  Stack_MarkStopped(entry);
  return 0;
}

// A raised alpha reaches the slaves of the entry's moves.
inline int32_t search_update_window(StackEntry& entry, int alpha, int beta) {
  if (!entry.bWorkSentToSlave || SearchHookTable.update_window == nullptr) return 0;
  return SearchHookTable.update_window(entry, alpha, beta);
}

// The end of an entry's move loop waits for the moves its slaves still hold.
inline void search_wait_for_slaves(StackEntry& entry) {
  if (entry.bWorkSentToSlave && SearchHookTable.wait_for_slaves != nullptr) SearchHookTable.wait_for_slaves(entry);
}
