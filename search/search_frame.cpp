/*
 * Keeps a fixed array of search frames used as a stack, with frame 0 in use from the start, and
 * points the search's record globals and killer table at the current frame. Push claims the next
 * slot, starts its stack part at the stack's present top and binds it; pop drops the top slot and
 * binds the one below. The range queries map stack entries to frames by comparing base indices.
 */
#include "search/search_frame.h"

#include "base/fatal.h"
#include "search/stack.h"

namespace {

search_frame_t Frames[kSearchFrameCapacity];
// Starts at 1 because the bottom frame is in use from the start, and pop refuses to remove it.
int FrameCount = 1;

// Repoints every record global and the killers together, then CurrentFrame, so they all name the
// same frame.
void bind(search_frame_t& frame) {
  SearchInfo = frame.info;
  SearchLimits = frame.limits;
  SearchCurrent = frame.current;
  SearchBest = frame.best;
  SearchBestLast = frame.best_last;
  RootProgress = frame.progress;
  SearchControl = frame.control;
  killer_table_use(&frame.killers);
  CurrentFrame = &frame;
}

// The killers are the chess core's to bind; the rest is bound statically below.
[[maybe_unused]] const bool BottomBound = (Frames[0].work.nMasterId = -1, killer_table_use(&Frames[0].killers), true);

}  // namespace

// Bound to the bottom frame before any code runs.
search_info_t* SearchInfo = Frames[0].info;
search_limits_t* SearchLimits = Frames[0].limits;
search_current_t* SearchCurrent = Frames[0].current;
search_best_t* SearchBest = Frames[0].best;
search_best_t* SearchBestLast = Frames[0].best_last;
root_progress_t* RootProgress = Frames[0].progress;
search_control_t* SearchControl = Frames[0].control;
search_frame_t* CurrentFrame = &Frames[0];

int search_frame_count() { return FrameCount; }
search_frame_t& search_frame_at(int level) { return Frames[level]; }
search_frame_t& search_bottom_frame() { return Frames[0]; }
search_frame_t& search_top_frame() { return Frames[FrameCount - 1]; }

void search_frame_make_current(search_frame_t& frame) { bind(frame); }

search_frame_t* search_frame_push() {
  // When all kSearchFrameCapacity slots are in use, the push fails without changing any state.
  if (FrameCount >= kSearchFrameCapacity) return nullptr;
  search_frame_t& frame = Frames[FrameCount];
  frame.nLevel = FrameCount;
  frame.nStackBase = Stack.nCount;
  frame.bAbandonTargetSet = false;
  frame.control->pWorkItem = nullptr;
  frame.work.pWorkAvailableResult = nullptr;
  frame.work.nMasterId = -1;
  ++FrameCount;
  bind(frame);
  return &frame;
}

void search_frame_pop() {
  if (FrameCount <= 1) my_fatal("search_frame_pop(): the bottom frame stays\n");
  --FrameCount;
  bind(Frames[FrameCount - 1]);
}

int search_frame_end(const search_frame_t& frame) {
  // Example: with frames at bases 0 and 40 and the stack top at 55, frame 0 ends at 40 and frame 1
  // at 55.
  return frame.nLevel + 1 < FrameCount ? Frames[frame.nLevel + 1].nStackBase : Stack.nCount;
}

search_frame_t& search_frame_of_entry(int index) {
  // Scans from the top down, so the highest base not above index wins.
  for (int level = FrameCount - 1; level > 0; --level)
    if (Frames[level].nStackBase <= index) return Frames[level];
  return Frames[0];
}
