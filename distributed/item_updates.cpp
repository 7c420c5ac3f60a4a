/*
 * Acts on what a master sends about a work item this process searches: a stop, or a new search
 * window. Each message first finds the frame searching the named item. That is a help frame above
 * the bottom, matched by work id and master, or else the bottom frame once four checks pass. The
 * work is then done inside an ItemFrameScope, so item_frame(), work_item() and item_cycle() refer
 * to that frame. A window update either narrows the item's and root entry's bounds directly and
 * propagates them, or raises alpha and may stop the item so it runs again. A stop marks the item
 * as really stopped and stops the frames from the item's level up.
 */
#include "distributed/item_updates.h"

#include <algorithm>
#include <cinttypes>

#include "base/configuration.h"
#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/ybwc_manager.h"
#include "chess/move.h"
#include "chess/value.h"
#include "cluster/request.h"
#include "cluster/result.h"
#include "distributed/distributed_state.h"
#include "distributed/helping.h"
#include "distributed/window_propagation.h"
#include "distributed/work_item.h"
#include "search/driver.h"
#include "search/search_records.h"
#include "search/stack.h"

namespace {

const PellamConfiguration& configuration(const YBWCManager* manager) { return *manager->pConfiguration; }

// The range check of every window update.
void check_window_ranges() {
  // Only logs. A window must lie within -ValueInf..ValueInf with alpha below beta, and nothing is
  // corrected here.
  const int base = item_frame().nStackBase;
  auto outside = [](int alpha, int beta) {
    return alpha < -ValueInf || alpha > ValueInf || beta < -ValueInf || beta > ValueInf || alpha >= beta;
  };
  if (outside(work_item().nAlpha, work_item().nBeta))
    QLOG(1, "ERROR in pWorkAvailableResult alpha beta range %d .. %d\n", work_item().nAlpha, work_item().nBeta);
  if (Stack.nCount > base && Stack.entries[base].nCallType == CALL_TYPE_FULL_ROOT) {
    const FullRootPar& root = Stack.entries[base].parameters.fullRootPar;
    if (outside(root.alpha, root.beta))
      QLOG(1, "ERROR in pStackEntryTmp->parameters.fullRootPar alpha beta range %d .. %d\n", root.alpha, root.beta);
  }
}

// The item frame's first entry: the work item's root.
bool bottom_is_root() {
  // True when the item frame's first stack entry is a full root search, that is, the item's root
  // node.
  const int base = item_frame().nStackBase;
  return Stack.nCount > base && Stack.entries[base].nCallType == CALL_TYPE_FULL_ROOT;
}
StackEntry& bottom_entry() { return Stack.entries[item_frame().nStackBase]; }

void update_window_directly(int32_t alpha, int32_t beta) {
  // Alpha only rises and beta only falls. When they cross, the other bound is moved one point
  // away. Example: item window 10..50, update 60..100: alpha becomes 60, beta 61, and 100 is not
  // lower than 61, so it stays 61.
  if (alpha > work_item().nAlpha) {
    work_item().nAlpha = alpha;
    work_item().bNoMovePlayedYet = false;
    if (work_item().nBeta <= work_item().nAlpha) work_item().nBeta = work_item().nAlpha + 1;
  }
  if (beta < work_item().nBeta) {
    work_item().nBeta = beta;
    if (work_item().nBeta <= work_item().nAlpha) work_item().nAlpha = work_item().nBeta - 1;
  }
  if (!bottom_is_root()) return;
  StackEntry& bottom = bottom_entry();
  FullRootPar& root = bottom.parameters.fullRootPar;
  bool changed = false;
  if (alpha > root.alpha) {
    root.alpha = alpha;
    // The root entry's old_alpha is kept equal to its raised alpha.
    bottom.localData.fullRootDat.old_alpha = alpha;
    if (root.beta <= root.alpha) root.beta = root.alpha + 1;
    changed = true;
  }
  if (beta < root.beta) {
    root.beta = beta;
    if (root.beta <= root.alpha) root.alpha = root.beta - 1;
    changed = true;
  }
  // Only a changed root window is passed on, starting with the entry above the root.
  if (changed) Stack_PropagateSearchWindow(item_frame().nStackBase + 1);
}

// The rules without direct updates: only a better alpha counts, and it makes
// the item run again unless the improvement is too small or enough of the
// run's work is done already.
void update_window_by_rerun(YBWCManager* manager, int32_t alpha) {
  const PellamConfiguration& config = configuration(manager);
  search_frame_work_t& cycle = item_cycle();
  // While already stopping, a pending rerun keeps the larger alpha for its restart. Any other stop
  // under way is a cutoff, so no rerun follows.
  if (SearchControl->bStoppingActive) {
    if (cycle.bWindowUpdateRerun) {
      QLOG(3, "WARNING pellam_actions_for_update_search_window_received(... alpha is improved (now %d) while the actual search has not even stopped for the previous alpha improvement (%d) (start beta %d)\n",
           alpha, work_item().nAlpha, work_item().nBeta);
      work_item().nAlpha = std::max(work_item().nAlpha, alpha);
    } else {
      QLOG(3, "WARNING pellam_actions_for_update_search_window_received(... but a cutoff message is processed at the moment, rerun is cancelled\n");
      cycle.bWindowUpdateRerun = 0;
    }
    return;
  }
  // An alpha that is not higher than the item's changes nothing.
  if (alpha <= work_item().nAlpha) return;
  const int32_t old_alpha = work_item().nAlpha;
  const int32_t diff = alpha - old_alpha;
  // A gain below the minimum is adopted without a rerun, at the root entry too. Example: minimum
  // 20, alpha rising from 100 to 110 (gain 10) raises alpha and the item keeps running.
  if (diff < config.nMinimumAlphaImprovementForRerunSearch) {
    work_item().nAlpha = alpha;
    QLOG(5, "INFO update window message received, rerun avoided for alpha improved from %d to %d (diff = %d) (but minimum needed is %d) (start beta %d)\n",
         old_alpha, alpha, diff, config.nMinimumAlphaImprovementForRerunSearch, work_item().nBeta);
    if (bottom_is_root()) {
      FullRootPar& root = bottom_entry().parameters.fullRootPar;
      if (alpha > root.alpha) {
        QLOG(0, "INFO actual root alpha improved without rerun from %d to %d (beta %d)\n", root.alpha, alpha, root.beta);
        root.alpha = alpha;
      } else {
        QLOG(1, "ERROR update window message received new alpha %d expected > actual alpha %d at the root (beta %d)\n",
             alpha, root.alpha, root.beta);
      }
    }
    return;
  }

  bool suppress = false;
  const int base = item_frame().nStackBase;
  // Progress counts only at the item's final iteration depth, with its root and the entry above it
  // on the stack; there, the moves already done decide.
  if (bottom_is_root() && Stack.nCount >= base + 2 && work_item().nDepth == SearchCurrent->depth) {
    YBWCManager_NoteWorkProgress(manager);
    StackEntry& second = Stack.entries[base + 1];
    int done = 0;
    for (int i = 0; i < second.nMoveCount && i < MoveTableSize; i++)
      if (second.bMoveDoneList[i]) ++done;
    const int highest = cycle.nSecondEntryMoveCountMax;
    // A threshold of 0 switches its test off. Example for the percent test: 12 of at most 30 moves
    // done is 40, so a threshold of 40 suppresses the rerun. highest > 0 keeps the division
    // defined.
    if (config.nMaximumMovesCompletedForRerunSearch > 0 && done >= config.nMaximumMovesCompletedForRerunSearch) {
      suppress = true;
      QLOG(0, "INFO update window message received -> no rerun -> already %d moves (actual/max %d/%d) completed\n",
           done, second.nMoveCount, highest);
    } else if (config.nMaximumPercentCompletedForRerunSearch > 0 && highest > 0 &&
               100 * done / highest >= config.nMaximumPercentCompletedForRerunSearch) {
      suppress = true;
      QLOG(0, "INFO update window message received -> no rerun -> already %d%%/%d moves (actual/max %d/%d) completed\n",
           100 * done / highest, done, second.nMoveCount, highest);
    }
    // When suppressed, the new alpha goes into the second entry's full-search or quiescence window
    // instead.
    if (suppress) {
      int& second_alpha = second.nCallType == CALL_TYPE_FULL_SEARCH ? second.parameters.fullSearchPar.alpha
                                                                     : second.parameters.fullQuiescencePar.alpha;
      if (alpha > second_alpha)
        second_alpha = alpha;
      else
        QLOG(1, "ERROR update window message received new alpha %d expected > actual alpha %d at the root (beta %d)\n",
             alpha, second_alpha, work_item().nBeta);
    }
  } else if (bottom_is_root() && work_item().nDepth != SearchCurrent->depth) {
    QLOG(5, "INFO update window message received, rerun allowed for actual iteration depth %d, final iteration depth %d not even reached \n",
         SearchCurrent->depth, work_item().nDepth);
  }
  if (suppress) {
    // A gain at or above this limit reruns anyway, counted as forced; otherwise the suppression
    // stands.
    if (config.nMaximumAlphaImprovementCheckCompleted > 0 && diff >= config.nMaximumAlphaImprovementCheckCompleted) {
      QLOG(0, "INFO rerun -> reenabled, alpha improved from %d to %d (diff = %d) (max. diff to suppress a rerun is %d) (start beta %d)\n",
           old_alpha, alpha, diff, config.nMaximumAlphaImprovementCheckCompleted, work_item().nBeta);
      ++manager->nTotalForcedWindowUpdateRerunCount;
    } else {
      return;
    }
  }
  if (log_level_enabled(5)) {
    char move[8];
    const Result* item = cycle.pWorkAvailableResult;
    QLOG(5, "INFO alpha update at work for %d/%d StackIndex %d Move %d %s (%d) WorkId %" PRId64
            " height/depth %d/%d nodes %" PRId64 " local %" PRId64
            ", improved from %d to %d (diff %d) (minimum needed %d) (start beta %d)\n",
         manager->nMasterId, manager->nSize, item != nullptr ? item->nStackIndex : -1,
         item != nullptr ? item->nMoveListIndex + 1 : 0, move_to_text(work_item().nMove, move), work_item().nMove,
         item != nullptr ? item->nWorkId : -1, work_item().nHeight, work_item().nDepth, SearchCurrent->node_nb,
         SearchCurrent->node_local_nb, old_alpha, alpha, diff, config.nMinimumAlphaImprovementForRerunSearch,
         work_item().nBeta);
  }
  // Raises alpha, marks the coming stop as a window-update rerun, then stops the item the same way
  // a master's stop does.
  work_item().nAlpha = alpha;
  cycle.bWindowUpdateRerun = 1;
  pellam_actions_for_stop_received(manager);
}

// The four tests a stop or a window update passes before it acts: the item
// runs, it is a work item, it comes from its master, it names the item.
bool addressed_to_running_item(const YBWCManager* manager, const Request* request, bool stop) {
  const Result* item = item_cycle().pWorkAvailableResult;
  // -1 when no item is set, so no real work id matches.
  const int64_t running = item != nullptr ? item->nWorkId : -1;
  // Each failed check logs under stop or window wording and rejects; the checks run in order:
  // searching, a subproblem, the item's master, then its work id.
  if (manager->nState != NODE_STATE_SEARCHING) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> and for nWorkId to stop = %12" PRId64 " received, but slave has finished the search in between\n",
           request->nSource, request->nWorkId);
    else
      QLOG(5, "INFO update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received, but slave has finished the search in between\n",
           request->nSource, request->nWorkId);
    return false;
  }
  if (!manager->bSearchingSubproblem) {
    if (stop)
      QLOG(3, "WARNING stop from master <%d> and for nWorkId to stop = %12" PRId64 " received and slave is searching, but slave is not searching for a subproblem\n",
           request->nSource, request->nWorkId);
    else
      QLOG(3, "WARNING update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received and slave is searching, but slave is not searching for a subproblem\n",
           request->nSource, request->nWorkId);
    return false;
  }
  if (request->nSource != item_cycle().nMasterId) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> and for nWorkId to stop = %12" PRId64 " received but slave is searching already for master <%d>\n",
           request->nSource, request->nWorkId, item_cycle().nMasterId);
    else
      QLOG(5, "INFO update the search window from master <%d> and for nWorkId to update the search window for = %12" PRId64 " received but slave is searching already for master <%d>\n",
           request->nSource, request->nWorkId, item_cycle().nMasterId);
    return false;
  }
  if (request->nWorkId != running) {
    if (stop)
      QLOG(5, "INFO stop from master <%d> received and slave is searching for that master, but nWorkId to stop = %12" PRId64 " and actual nWorkId = %12" PRId64 "\n",
           request->nSource, request->nWorkId, running);
    else
      QLOG(5, "INFO update search window from master <%d> received and slave is searching for that master, but nWorkId to update the search window for = %12" PRId64 " and actual nWorkId = %12" PRId64 "\n",
           request->nSource, request->nWorkId, running);
    return false;
  }
  return true;
}

// The frame that searches the item a stop or window update names (its master
// and work id): a help item above the bottom frame, or the bottom frame's
// item as the four tests find it. Null when none does.
search_frame_t* frame_of_addressed_item(const YBWCManager* manager, const Request* request, bool stop) {
  // Help frames are matched top down by work id and master; the bottom frame at level 0 needs the
  // four checks instead.
  for (int level = search_frame_count() - 1; level > 0; --level) {
    search_frame_t& frame = search_frame_at(level);
    const Result* item = frame.work.pWorkAvailableResult;
    if (item != nullptr && item->nWorkId == request->nWorkId && frame.work.nMasterId == request->nSource) return &frame;
  }
  return addressed_to_running_item(manager, request, stop) ? &search_bottom_frame() : nullptr;
}

}  // namespace

int32_t YBWCManager_ActionsForMasterStop(YBWCManager* manager, const Request* request) {
  // Requests are taken before results: the stop of the item this node waits
  // for can overtake the item, and is kept for it. (It may as well be the
  // stop of an item already answered, whose id comes no more.)
  if (manager->nState == NODE_STATE_WAITING_FOR_WORK && request->nSource == manager->nMasterId)
    distributed_state().nStopBeforeWorkId = request->nWorkId;
  // A stop can also overtake an outstanding help item, which is then answered unsearched when it
  // comes.
  YBWCManager_NoteStopBeforeHelpItem(request);
  search_frame_t* frame = frame_of_addressed_item(manager, request, true);
  if (frame == nullptr) return 0;
  const ItemFrameScope scope(*frame);
  search_frame_work_t& cycle = item_cycle();
  // Set before acting, so the item's search does not count as ended from outside.
  cycle.bRealStopReceived = true;
  // Already stopping means a rerun stop is under way; only the rerun is cancelled, so that stop
  // becomes final.
  if (SearchControl->bStoppingActive) {
    if (!cycle.bWindowUpdateRerun)
      QLOG(1, "ERROR stop from master <%d> received, window update rerun to cancel not set\n", request->nSource);
    cycle.bWindowUpdateRerun = false;
    QLOG(3, "INFO stop from master <%d> received, window update rerun is cancelled \n", request->nSource);
    QLOG(3, "INFO stop from master <%d> received and slave is searching for that master, and nWorkId to stop = %12" PRId64
            " == actual nWorkId = %12" PRId64 " but worker is already and still stopping for a research\n",
         request->nSource, request->nWorkId, request->nWorkId);
    return 0;
  }
  // (The item counts as aborted when its search ends unfinished.)
  pellam_actions_for_stop_received(manager);
  return 0;
}

int32_t YBWCManager_ActionsForUpdateSearchWindow(YBWCManager* manager, const Request* request) {
  search_frame_t* frame = frame_of_addressed_item(manager, request, false);
  if (frame == nullptr) return 0;
  {
    const ItemFrameScope scope(*frame);
    pellam_actions_for_update_search_window_received(manager, request->nAlpha, request->nBeta);
  }
  // A narrower window may have ended the entry a search above waits in.
  YBWCManager_EndHelpWhereTheWaitIsOver();
  return 0;
}

// Acts on the item frame made current.
void pellam_actions_for_stop_received(YBWCManager*) {
  search_frame_t& frame = item_frame();
  const CurrentFrameScope scope(frame);
  SearchControl->bStoppingActive = true;
  if (is_help_frame(frame) || SearchRunning) {
    // The searches above the item's are inside it: they end first.
    search_stop_frames_from(frame.nLevel);
    frame.limits->bInfinite = false;
  } else if (Delay) {
    QLOG(1, "ERROR pellam_actions_for_stop_received(... failed,  unexpected state <Delay>");
  } else {
    QLOG(0, "INFO pellam_actions_for_stop_received(... slave stopped while transmitting result back to master");
    // No search is running anymore, since the result is being sent, so the stopping mark is taken
    // back.
    SearchControl->bStoppingActive = false;
  }
}

void pellam_actions_for_update_search_window_received(YBWCManager* manager, int32_t alpha, int32_t beta) {
  // The configuration picks direct narrowing or alpha-triggered reruns; the range check runs after
  // either.
  if (configuration(manager).bDirectUpdateSearchWindows)
    update_window_directly(alpha, beta);
  else
    update_window_by_rerun(manager, alpha);
  check_window_ranges();
}
