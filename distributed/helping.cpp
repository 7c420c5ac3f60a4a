#include "distributed/helping.h"

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/message_send.h"
#include "cluster/message_service.h"
#include "distributed/slave_cycle.h"
#include "search/driver.h"
#include "search/search_frame.h"

namespace {

// Room a help frame's search needs above the waiting frame's entries.
constexpr int kHelpStackRoom = 128;

struct HelpWait {
  bool bActive;
  bool bInService;
  int nEntryIndex;
  int32_t nServiceDepth;  // the service depth of the wait's own service call
};
HelpWait Waits[kSearchFrameCapacity] = {};

// The one help request out at a time.
struct HelpRequest {
  bool bOutstanding;
  int32_t nTarget;
  int nLevel;  // of the frame that asked
  int64_t nStopBeforeWorkId;
};
HelpRequest Asked{false, -1, 0, -1};
int NextHolder = 0;
HelpStatistics Statistics{};

// The rank of the n-th held move of the entry (cycling), or -1.
int32_t holder_to_ask(const StackEntry& entry) {
  int held = 0;
  for (int i = 0; i < entry.nMoveCount; ++i)
    if (Stack_MoveIsHeld(entry, i)) ++held;
  if (held == 0) return -1;
  int wanted = NextHolder++ % held;
  for (int i = 0; i < entry.nMoveCount; ++i)
    if (Stack_MoveIsHeld(entry, i) && wanted-- == 0) return entry.nSlaveRankList[i];
  return -1;
}

bool room_for_a_frame() {
  return search_frame_count() < kSearchFrameCapacity && Stack.nCount + kHelpStackRoom <= StackCapacity;
}

// A wait that can take the help item now: it is the top frame's wait, in
// its own service call, and its entry still waits for moves.
bool wait_takes_item(const YBWCManager* manager, const Result* answer) {
  if (Asked.nLevel != search_frame_count() - 1) return false;
  const HelpWait& wait = Waits[Asked.nLevel];
  if (!wait.bActive || !wait.bInService || YBWCManager_ServiceMessagesDepth() != wait.nServiceDepth + 1) return false;
  if (answer->nSyncPositionId != manager->nSyncPositionId || manager->nState != NODE_STATE_SEARCHING) return false;
  const StackEntry& entry = Stack.entries[wait.nEntryIndex];
  const search_frame_t& frame = *CurrentFrame;
  return entry.bAlive && Stack_AnyMoveHeld(entry) && room_for_a_frame() && !frame.info->stop &&
         !frame.control->bStoppingActive;
}

}  // namespace

HelpWaitScope::HelpWaitScope(const StackEntry& entry) : level_(CurrentFrame->nLevel) {
  Waits[level_] = HelpWait{true, false, Stack_IndexOf(entry), YBWCManager_ServiceMessagesDepth()};
}

HelpWaitScope::~HelpWaitScope() { Waits[level_] = HelpWait{}; }

void HelpWaitScope::begin_service() { Waits[level_].bInService = true; }
void HelpWaitScope::end_service() { Waits[level_].bInService = false; }

void YBWCManager_AskForHelpWork(YBWCManager* manager, const StackEntry& entry) {
  if (!manager->pConfiguration->bHelpSlavesWhileWaiting || Asked.bOutstanding || !room_for_a_frame()) return;
  if (manager->nState != NODE_STATE_SEARCHING || SearchInfo->stop || SearchControl->bStoppingActive) return;
  const int32_t target = holder_to_ask(entry);
  if (target < 0 || target == manager->nRank) return;
  const int32_t position = manager->nSyncPositionId;
  const int level = CurrentFrame->nLevel;
  // Marked before the send: the answer may come while the send waits.
  Asked = HelpRequest{true, target, level, -1};
  const int32_t code = send_request(target, "YBWCManager_AskForHelpWork", "Request_InitSlaveTryToGetWork",
                                    [position](Request* request) {
                                      return Request_InitSlaveTryToGetWork(request, position);
                                    });
  if (code != 0) {
    if (Asked.nTarget == target) Asked.bOutstanding = false;  // no answer will come
    return;
  }
  ++Statistics.nRequests;
}

bool YBWCManager_IsHelpAnswer(const Result* answer) {
  return Asked.bOutstanding && answer->nSource == Asked.nTarget &&
         (answer->nType == RESULT_TYPE_MASTER_WORK_AVAILABLE || answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE);
}

int32_t YBWCManager_ActionsForHelpAnswer(YBWCManager* manager, Result* answer) {
  Asked.bOutstanding = false;
  if (answer->nType == RESULT_TYPE_MASTER_NO_WORK_AVAILABLE) return 0;
  const bool stopped_before = answer->nWorkId == Asked.nStopBeforeWorkId;
  if (stopped_before || !wait_takes_item(manager, answer)) {
    ++Statistics.nItemsUnsearched;
    QLOG(5, "INFO help item %lld from <%d> answered unsearched (%s)\n", static_cast<long long>(answer->nWorkId),
         answer->nSource, stopped_before ? "stopped before it came" : "the wait is over");
    return YBWCManager_AnswerHelpItemUnsearched(manager, answer);
  }
  ++Statistics.nItemsSearched;
  bool ended = false;
  const int32_t code = YBWCManager_SearchHelpItem(manager, answer, &ended);
  if (ended) ++Statistics.nItemsEnded;
  // The search may have lasted: what it left behind is looked at once more.
  YBWCManager_EndHelpWhereTheWaitIsOver();
  return code;
}

void YBWCManager_NoteStopBeforeHelpItem(const Request* request) {
  if (Asked.bOutstanding && request->nSource == Asked.nTarget) Asked.nStopBeforeWorkId = request->nWorkId;
}

void YBWCManager_EndHelpWhereTheWaitIsOver() {
  const int top = search_frame_count() - 1;
  for (int level = 0; level < top; ++level) {
    const HelpWait& wait = Waits[level];
    if (!wait.bActive) continue;
    const StackEntry& entry = Stack.entries[wait.nEntryIndex];
    if (entry.bAlive && Stack_AnyMoveHeld(entry)) continue;
    search_frame_t& above = search_frame_at(level + 1);
    if (!above.control->bStoppingActive) search_stop_frames_from(level + 1);
    above.control->bStoppingActive = true;
    return;
  }
}

const HelpStatistics& YBWCManager_HelpStatistics() { return Statistics; }
