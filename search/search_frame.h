#pragma once
// A search frame: everything one search owns. Its records (limits, progress,
// counters, best lines, root list), the entries of the one stack it occupies
// (from its base index up), its killers and height offset, its abandon flag,
// and the work item it searches with the flags of that item's cycle.
//
// The search reads the records of the current frame through the globals of
// search/search_records.h, which point into it; making another frame current
// rebinds them. A process searches in its bottom frame. A frame above it runs
// a second search while the search below waits (for its slaves), on a board
// and stack part of its own, and leaves the frame below as it was.
#include <cstdint>

#include "chess/killer.h"
#include "search/search_records.h"

struct Result;  // the work item as it arrived, kept by the distributed search

// Frames one process can stack: the bottom one and the searches nested into
// its waits.
constexpr int kSearchFrameCapacity = 4;

// The cycle of the work item a frame searches, beside the item's fields the
// search reads (search_work_item_t).
struct search_frame_work_t {
  Result* pWorkAvailableResult;  // the received item; null while the frame searches none
  int32_t nMasterId;             // the rank the item came from, -1 when none
  bool bWindowUpdateRerun;       // the search stops to run the item again with a better window
  bool bRealStopReceived;        // the master stopped the item
  int32_t nRerunSearchCounter;   // runs of the item beyond the first
  int32_t nSecondEntryMoveCountMax;  // highest move count of the frame's second entry in this run
};

struct search_frame_t {
  search_info_t info[1];
  search_limits_t limits[1];
  search_current_t current[1];  // its board is the one board the frame's nodes play on
  search_best_t best[MultiPVMax];
  search_best_t best_last[MultiPVMax];
  root_progress_t progress[1];
  search_control_t control[1];
  // Height of the frame's root in the root master's tree (0 on the root master).
  int HeightOffset;
  int nStackBase;  // first stack entry of the frame
  int nLevel;      // 0 for the bottom frame
  // Set while the frame's search() can catch an abandonment: a check made at
  // any other time (between searches, while a result is wound up) must not leave.
  bool bAbandonTargetSet;
  killer_table_t killers;
  search_work_item_t workItem;  // what control->pWorkItem points to while an item runs
  search_frame_work_t work;
};

// The frame the search reads and writes now.
extern search_frame_t* CurrentFrame;

// Frames in use, the bottom one first; the last one is the top.
int search_frame_count();
search_frame_t& search_frame_at(int level);
search_frame_t& search_bottom_frame();
search_frame_t& search_top_frame();

// Rebinds the search's globals (records, killers) to the frame.
void search_frame_make_current(search_frame_t& frame);

// A new frame above the top one, its stack part starting at the stack's
// present top, made current. Null when every frame is in use. Its records
// are left as the previous search in it left them: the caller prepares them.
search_frame_t* search_frame_push();
// Removes the top frame (never the bottom one) and makes the one below current.
void search_frame_pop();

// One past the frame's last stack entry: the stack's top for the top frame,
// the next frame's base for any other.
int search_frame_end(const search_frame_t& frame);
// The frame whose stack part holds entry `index` (the bottom frame for an
// index below every other base).
search_frame_t& search_frame_of_entry(int index);

// Makes a frame current for the length of a scope, then the previous one again.
class CurrentFrameScope {
 public:
  explicit CurrentFrameScope(search_frame_t& frame) : previous_(*CurrentFrame) {
    if (&frame != &previous_) search_frame_make_current(frame);
  }
  CurrentFrameScope(const CurrentFrameScope&) = delete;
  CurrentFrameScope& operator=(const CurrentFrameScope&) = delete;
  ~CurrentFrameScope() {
    if (CurrentFrame != &previous_) search_frame_make_current(previous_);
  }

 private:
  search_frame_t& previous_;
};
