#pragma once
// Running one work item on a slave: the item's node rebuilt from its
// move-ahead list on the synchronised position, its search (again with a
// better window when its master raises alpha) and its one result back to the
// master, after which the process supports the job's search again.
//
// A result that carries no value: an item whose search produced no move (it
// was stopped before its first move had been searched), or an item this
// process could not take (a move-ahead list that is not legal here, a best
// move still held back) is answered with the item's own move, flags 0, value
// ValueNone and no principal variation. Its master must not take that value
// for a result of the move.
#include <cstdint>

#include "search/search_frame.h"

struct YBWCManager;
struct Result;
struct board_state_t;

// Flags of a result that carries no value.
constexpr int32_t kSlaveResultFlagsNoValue = 0;

// Runs a work item for the current position to its end (the answer to this
// process's work request, work_requests.cpp, hands it over).
int32_t pellam_actions_for_work_available_received(YBWCManager* manager, Result* work_item);
// Notes how far the search of the current run has come (the highest move
// count of the second stack entry), which decides whether a window update
// still makes the item run again.
void YBWCManager_NoteWorkProgress(YBWCManager* manager);
// The "at work for master" diagnostic line of the work item being searched.
void YBWCManager_LogAtWork(YBWCManager* manager);
// The dispatcher calls it on every service call: the work cycle's diagnostics.
void YBWCManager_WorkCycleDiagnostics(YBWCManager* manager);

// The steps the stops, window updates (item_updates.cpp) and help items
// (helping.cpp) share with the run of an item.

// The frame whose work item the steps act on: the bottom frame's item, or,
// while a message for an item searched above it (a master helping its
// slaves) is handled, that item's frame.
search_frame_t& item_frame();
inline bool is_help_frame(const search_frame_t& frame) { return frame.nLevel > 0; }
inline search_frame_work_t& item_cycle() { return item_frame().work; }
inline search_work_item_t& work_item() { return item_frame().workItem; }

// Makes a frame the item frame, and the current frame, for a scope.
class ItemFrameScope {
 public:
  explicit ItemFrameScope(search_frame_t& frame);
  ItemFrameScope(const ItemFrameScope&) = delete;
  ItemFrameScope& operator=(const ItemFrameScope&) = delete;
  ~ItemFrameScope();

 private:
  search_frame_t* previous_;
  CurrentFrameScope current_;
};

// Plays the move-ahead list on a copy of the synchronised position, each move
// only when it is legal there (0 entries are skipped, 11 is a null move,
// which a side in check may not make), and checks the item's own move and
// depth. False for an item that does not fit this position.
bool rebuild_work_node(const Result& item, board_state_t& node);
// The runs of an item in the item frame, reruns for better windows included,
// with their statistics. True when the item's search was finished, not stopped.
bool search_work_item(YBWCManager* manager, const Result& item);
// The slave's result of an item; with_value false: a result that says the
// move was not searched.
int32_t send_best_move_result(YBWCManager* manager, const Result& item, bool with_value);
