/*
 * Lets a master whose entry waits only for slaves ask one of those slaves for work, and search
 * that work in a frame pushed above its own. HelpWaitScope records, per frame level, which entry
 * waits and at which message-service depth. Only one help request is out at a time, tracked in the
 * shared HelpRequest. Its answer is recognised by YBWCManager_IsHelpAnswer, then searched in a new
 * frame or answered unsearched. YBWCManager_EndHelpWhereTheWaitIsOver stops the frames above a
 * wait whose entry no longer needs them. All of this state lives in distributed_state().
 */
#include "distributed/helping.h"

#include <cinttypes>

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "chess/killer.h"
#include "chess/trans.h"
#include "chess/value.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "distributed/distributed_state.h"
#include "distributed/work_item.h"
#include "search/driver.h"
#include "search/search_frame.h"
#include "search/search_records.h"

namespace {

// Room a help frame's search needs above the waiting frame's entries.
constexpr int kHelpStackRoom = 128;

// Shorthands for the parts of the shared distributed state this file uses.
HelpWait* waits() { return distributed_state().helpWaits; }
HelpRequest& asked() { return distributed_state().helpAsked; }
HelpStatistics& statistics() { return distributed_state().helpStatistics; }

// The rank of the n-th held move of the entry (cycling), or -1.
int32_t holder_to_ask(const StackEntry& entry) {
  // Counts the held moves, then takes the (counter mod count)-th one, advancing the shared
  // counter. With 3 held moves and the counter at 4, the second held move's rank is asked. A rank
  // holding two moves is asked more often.
  int held = 0;
  for (int i = 0; i < entry.nMoveCount; ++i)
    if (Stack_MoveIsHeld(entry, i)) ++held;
  if (held == 0) return -1;
  int wanted = distributed_state().nNextHolder++ % held;
  for (int i = 0; i < entry.nMoveCount; ++i)
    if (Stack_MoveIsHeld(entry, i) && wanted-- == 0) return entry.nSlaveRankList[i];
  return -1;
}

bool room_for_a_frame() {
  // Room means a free frame slot and at least kHelpStackRoom stack entries left for the help
  // search.
  return search_frame_count() < kSearchFrameCapacity && Stack.nCount + kHelpStackRoom <= StackCapacity;
}

// A wait that can take the help item now: it is the top frame's wait, in
// its own service call, and its entry still waits for moves.
bool wait_takes_item(const YBWCManager* manager, const Result* answer) {
  // The help frame goes on top, so only the wait of the top frame that asked can take the item.
  if (asked().nLevel != search_frame_count() - 1) return false;
  const HelpWait& wait = waits()[asked().nLevel];
  // The service depth must be exactly one above the depth recorded when the wait began; that holds
  // only inside the wait's own service call, not a nested one.
  if (!wait.bActive || !wait.bInService || YBWCManager_ServiceMessagesDepth() != wait.nServiceDepth + 1) return false;
  // An answer for an earlier position, or one arriving while this node no longer searches, is not
  // searched.
  if (answer->nSyncPositionId != manager->nSyncPositionId || manager->nState != NODE_STATE_SEARCHING) return false;
  const StackEntry& entry = Stack.entries[wait.nEntryIndex];
  const search_frame_t& frame = *CurrentFrame;
  return entry.bAlive && Stack_AnyMoveHeld(entry) && room_for_a_frame() && !frame.info->stop &&
         !frame.control->bStoppingActive;
}

}  // namespace

// Records the wait at the current frame level. bInService stays false until begin_service, so
// items arriving before that are not taken.
HelpWaitScope::HelpWaitScope(const StackEntry& entry) : level_(CurrentFrame->nLevel) {
  waits()[level_] = HelpWait{true, false, Stack_IndexOf(entry), YBWCManager_ServiceMessagesDepth()};
}

// Clears the slot, so this level no longer counts as waiting for
// YBWCManager_EndHelpWhereTheWaitIsOver.
HelpWaitScope::~HelpWaitScope() { waits()[level_] = HelpWait{}; }

void HelpWaitScope::begin_service() { waits()[level_].bInService = true; }
void HelpWaitScope::end_service() { waits()[level_].bInService = false; }

void YBWCManager_AskForHelpWork(YBWCManager* manager, const StackEntry& entry) {
  // Nothing is asked without the option, while a request is out, or without room for another
  // frame.
  if (!manager->pConfiguration->bHelpSlavesWhileWaiting || asked().bOutstanding || !room_for_a_frame()) return;
  if (manager->nState != NODE_STATE_SEARCHING || SearchInfo->stop || SearchControl->bStoppingActive) return;
  const int32_t target = holder_to_ask(entry);
  // A move held by this rank itself, or no held move at all, leaves nothing to ask.
  if (target < 0 || target == manager->nRank) return;
  const int32_t position = manager->nSyncPositionId;
  const int level = CurrentFrame->nLevel;
  // Marked before the send: the answer may come while the send waits.
  asked() = HelpRequest{true, target, level, -1};
  const int32_t code = send_request(target, "YBWCManager_AskForHelpWork", "Request_InitSlaveTryToGetWork",
                                    [position](Request* request) {
                                      return Request_InitSlaveTryToGetWork(request, position);
                                    });
  if (code != 0) {
    // Cleared only while the record still names this target, so a request made meanwhile to
    // another rank stays outstanding.
    if (asked().nTarget == target) asked().bOutstanding = false;  // no answer will come
    return;
  }
  // Only requests that were sent are counted.
  ++statistics().nRequests;
}

bool YBWCManager_IsHelpAnswer(const Result* answer) {
  // Only work answers from the asked rank while a request is out count; any other result goes the
  // usual way.
  return asked().bOutstanding && answer->nSource == asked().nTarget &&
         (answer->nType == RESULT_TYPE_MASTER_WORK_AVAILABLE || answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE);
}

int32_t YBWCManager_ActionsForHelpAnswer(YBWCManager* manager, Result* answer) {
  // Cleared first, so later wait rounds, including ones inside the help search below, may ask
  // again.
  asked().bOutstanding = false;
  if (answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE) return 0;
  // The stop-before id is reset to -1 with each request, so it matches only when a stop for this
  // very item arrived before the item did.
  const bool stopped_before = answer->nWorkId == asked().nStopBeforeWorkId;
  if (stopped_before || !wait_takes_item(manager, answer)) {
    ++statistics().nItemsUnsearched;
    QLOG(5, "INFO help item %lld from <%d> answered unsearched (%s)\n", static_cast<long long>(answer->nWorkId),
         answer->nSource, stopped_before ? "stopped before it came" : "the wait is over");
    // Every accepted item is answered once: here without a value, otherwise by the search below.
    return YBWCManager_AnswerHelpItemUnsearched(manager, answer);
  }
  ++statistics().nItemsSearched;
  bool ended = false;
  const int32_t code = YBWCManager_SearchHelpItem(manager, answer, &ended);
  if (ended) ++statistics().nItemsEnded;
  // The search may have lasted: what it left behind is looked at once more.
  YBWCManager_EndHelpWhereTheWaitIsOver();
  return code;
}

void YBWCManager_NoteStopBeforeHelpItem(const Request* request) {
  if (asked().bOutstanding && request->nSource == asked().nTarget) asked().nStopBeforeWorkId = request->nWorkId;
}

void YBWCManager_EndHelpWhereTheWaitIsOver() {
  // Scans the frames below the top from the bottom up. The first waiting frame whose entry is dead
  // or holds no moves has every frame above it stopped, and the scan ends there.
  const int top = search_frame_count() - 1;
  for (int level = 0; level < top; ++level) {
    const HelpWait& wait = waits()[level];
    if (!wait.bActive) continue;
    const StackEntry& entry = Stack.entries[wait.nEntryIndex];
    if (entry.bAlive && Stack_AnyMoveHeld(entry)) continue;
    search_frame_t& above = search_frame_at(level + 1);
    // Frames above are stopped only once; bStoppingActive marks the frame just above as already
    // being stopped.
    if (!above.control->bStoppingActive) search_stop_frames_from(level + 1);
    above.control->bStoppingActive = true;
    return;
  }
}

const HelpStatistics& YBWCManager_HelpStatistics() { return statistics(); }

int32_t YBWCManager_SearchHelpItem(YBWCManager* manager, Result* received, bool* ended_from_outside) {
  const Result& item = *received;
  *ended_from_outside = false;
  // When no frame can be pushed, the item is still answered, only without a value.
  search_frame_t* frame = search_frame_push();
  if (frame == nullptr) return YBWCManager_AnswerHelpItemUnsearched(manager, received);
  int32_t code = 0;
  {
    const ItemFrameScope scope(*frame);
    *SearchControl = search_control_t{};
    frame->work = search_frame_work_t{received, item.nSource, false, false, 0, 0};
    killer_clear();
    search_current_t& current = *SearchCurrent;
    current.node_nb = current.node_local_nb = 0;
    current.time = current.speed = current.cpu = 0.0;
    current.max_depth = current.max_height = 0;
    if (rebuild_work_node(item, SearchLimits->board)) {
      const bool finished = search_work_item(manager, item);
      *ended_from_outside = !finished && !frame->work.bRealStopReceived;
      SearchControl->bSearchFinishing = true;
      // A search ended from outside (its master's own entry needed it) has no
      // value its master could use: the master searches the move itself.
      code = send_best_move_result(manager, item, finished && SearchBest[0].move != MOVE_NONE);
      SearchControl->bSearchFinishing = false;
    } else {
      QLOG(1, "ERROR YBWCManager_SearchHelpItem(... help item %" PRId64 " from <%d> does not fit the position, refused\n",
           item.nWorkId, item.nSource);
      // An item whose node cannot be rebuilt on the board is answered without a value.
      code = send_best_move_result(manager, item, false);
    }
    // The frame's pointers to the received result are cleared before the frame is popped.
    SearchControl->pWorkItem = nullptr;
    frame->work.pWorkAvailableResult = nullptr;
    frame->work.nMasterId = -1;
  }
  search_frame_pop();
  return code;
}

int32_t YBWCManager_AnswerHelpItemUnsearched(YBWCManager* manager, const Result* item) {
  // Counted both as started and as aborted, like an item whose search never finished.
  ++manager->nTotalWorkStartedCount;
  ++manager->nTotalWorkAbortedCount;
  return send_request(item->nSource, "YBWCManager_AnswerHelpItemUnsearched", "Request_InitSlaveProcessSearchResult",
                      [item](Request* request) {
                        // Sends a result with ValueNone, the no-value flags and zero counts, plus
                        // the local table's used entries, or 0 when there is no table.
                        return Request_InitSlaveProcessSearchResult(
                            request, item->nWorkId, item->nStackIndex, item->nMoveListIndex, item->nMove, ValueNone,
                            kSlaveResultFlagsNoValue, 0, 0, 0, nullptr, 0, 0.0, 0.0, 0.0, 0,
                            Trans != nullptr ? Trans->entries_used : 0);
                      });
}
