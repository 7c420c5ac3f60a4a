#pragma once
// A master that helps while it waits. An entry whose remaining moves are all
// held by slaves does not sit idle at the end of its move loop: its master
// asks those very slaves for work from their own stacks (the usual work
// request) and searches what it gets as a search frame on top of its waiting
// one, with a board and stack part of its own. It goes back to its entry as
// soon as the entry's moves are back or the entry ends, and a stop of its own
// search ends the help first.
//
// The rules that keep it sound:
// - Every item accepted is answered exactly once: searched, or answered
//   without a value when it comes too late (the wait has ended) or the help
//   was ended from outside (the master's own entry needs it).
// - A frame helps only the holders of the entry it waits for, and frames nest
//   at most kSearchFrameCapacity deep: each help item is newer than the frame
//   that waits for it, so no two frames can wait on each other.
// - Nodes are counted once: a help item's nodes go to its master with its
//   result, never into the helper's own search.
#include <cstdint>

#include "search/stack.h"

struct YBWCManager;
struct Request;
struct Result;

// The entry a frame waits in, for the length of the wait (Stack_WaitForSlaves).
class HelpWaitScope {
 public:
  explicit HelpWaitScope(const StackEntry& entry);
  HelpWaitScope(const HelpWaitScope&) = delete;
  HelpWaitScope& operator=(const HelpWaitScope&) = delete;
  ~HelpWaitScope();
  // The wait's own service call: a help item that arrives in it is searched
  // there, at once.
  void begin_service();
  void end_service();

 private:
  int level_;
};

// One round of the wait: asks a holder of the entry's moves for work when no
// such request is out and the search may nest another frame.
void YBWCManager_AskForHelpWork(YBWCManager* manager, const StackEntry& entry);
// The answer to this process's help request, if `answer` is one.
bool YBWCManager_IsHelpAnswer(const Result* answer);
int32_t YBWCManager_ActionsForHelpAnswer(YBWCManager* manager, Result* answer);
// A stop that overtakes the help item it names (requests are taken before
// results): the item is answered unsearched when it comes.
void YBWCManager_NoteStopBeforeHelpItem(const Request* request);
// A frame whose waiting entry has ended or has its moves back no longer
// waits: the searches above it end (and answer their items without a value).
void YBWCManager_EndHelpWhereTheWaitIsOver();

// A help item searched in a frame of its own above the waiting one and
// answered: with a value only when its search finished. `ended_from_outside`:
// the search was ended for the helper's own search (no stop of its master).
int32_t YBWCManager_SearchHelpItem(YBWCManager* manager, Result* item, bool* ended_from_outside);
// A help item that cannot be searched is answered without a value.
int32_t YBWCManager_AnswerHelpItemUnsearched(YBWCManager* manager, const Result* item);

struct HelpStatistics {
  int64_t nRequests;         // help requests sent
  int64_t nItemsSearched;    // help items searched
  int64_t nItemsEnded;       // of those, ended for the helper's own search (no stop of their master)
  int64_t nItemsUnsearched;  // help items answered without a search (too late, or stopped before)
};
const HelpStatistics& YBWCManager_HelpStatistics();
