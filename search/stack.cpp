/*
 * Runs the node searches as an explicit stack of entries instead of recursion. Stack_Push and its
 * parameter variants add an entry, and Stack_Run dispatches the top entry by call type. When an
 * entry finishes, Stack_Run pops it and resumes the entry below at its stored return position,
 * until the current frame's base is reached. Between nodes it takes messages and runs stop checks.
 * Other helpers replay or take back a frame's moves on the current board, clear a frame's part of
 * the stack, and keep each entry's move list and names.
 */
#include "search/stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/memory.h"
#include "search/node.h"
#include "search/search_frame.h"
#include "search/search_hooks.h"
#include "search/search_parameters.h"

// Every node touches its own entry: huge pages keep the entries of a deep
// line from costing an address-translation miss each.
alignas(kHugePageBytes) SearchStack Stack = {StackCapacity, 0, {}, 0, StackCapacity};

// Only the header flags and counters are reset; parameters, local data and move lists keep their
// old contents until the node writes them.
void Stack_ClearEntryHeader(StackEntry& entry) {
  entry.bAlive = true;
  entry.bMoveLoopDone = false;
  entry.nActualMoveIndex = 0;
  entry.nBrothersFinished = 0;
  entry.nMoveCount = 0;
  entry.bMoveListComplete = false;
  entry.bCutOffBySlave = false;
  entry.bDistributionAllowed = false;
  entry.bWorkSentToSlave = false;
  entry.bStopped = false;
  entry.bCutOff = false;
}

namespace {

// Resumes the entry's step function at `resume`; an entry of unknown call type just yields its
// stored result.
int dispatch(StackEntry& entry, int resume) {
  switch (entry.nCallType) {
    case CALL_TYPE_FULL_ROOT: return full_root_step(entry, resume);
    case CALL_TYPE_FULL_SEARCH: return full_search_step(entry, resume);
    case CALL_TYPE_FULL_NO_NULL: return full_no_null_step(entry, resume);
    case CALL_TYPE_FULL_QUIESCENCE: return full_quiescence_step(entry, resume);
    default: return entry.nResult;
  }
}

void service_messages() {
  search_info_t* const info = SearchInfo;
  // Keeps the lowest countdown seen; it can fall below zero because messages are taken only when a
  // node is about to start.
  if (info->check_nb_mpi_poll < info->check_nb_mpi_poll_min) {
    info->check_nb_mpi_poll_min = info->check_nb_mpi_poll;
    QLOG(5, "SearchInfo->check_nb_mpi_poll_min = %d\n", info->check_nb_mpi_poll_min);
  }
  // Adds one increment instead of resetting, so an overshoot is carried into the next interval: at
  // -3 with an increment of 1000, the next service comes 997 nodes later.
  info->check_nb_mpi_poll += info->check_inc_mpi_poll;
  // A one-process search has no messages to take.
  if (search_process_count() > 1 && SearchHookTable.poll_messages != nullptr) SearchHookTable.poll_messages();
  // A stop taken in by the poll is acted on at once; search_check does not return when the search
  // is abandoned.
  if (SearchControl->bStoppingActive) search_check();
}

}  // namespace

StackEntry& Stack_Push(int call_type, int return_position) {
  // Overflow ends the process, so no entry is ever handed out past StackCapacity.
  if (Stack_IsFull()) my_fatal("Stack_Push(): stack of %d entries is full\n", StackCapacity);
  StackEntry& entry = Stack.entries[Stack.nCount++];
  // nUsedTop records the highest count reached, which bounds the headers Stack_Reset has to clear.
  if (Stack.nCount > Stack.nUsedTop) Stack.nUsedTop = Stack.nCount;
  entry.nCallType = call_type;
  entry.nReturnPosition = return_position;
  entry.nResult = 0;
  Stack_ClearEntryHeader(entry);
  return entry;
}

void Stack_PushFullSearch(int return_position, board_state_t* board, int alpha, int beta, int depth, int height,
                          move_t* pv, int node_type, bool extended) {
  FullSearchPar& par = Stack_Push(CALL_TYPE_FULL_SEARCH, return_position).parameters.fullSearchPar;
  par.board = board;
  par.alpha = alpha;
  par.beta = beta;
  par.depth = depth;
  par.height = height;
  par.pv = pv;
  par.node_type = node_type;
  par.extended = extended;
}

void Stack_PushQuiescence(int return_position, board_state_t* board, int alpha, int beta, int depth, int height,
                          move_t* pv) {
  FullQuiescencePar& par = Stack_Push(CALL_TYPE_FULL_QUIESCENCE, return_position).parameters.fullQuiescencePar;
  par.board = board;
  par.alpha = alpha;
  par.beta = beta;
  par.depth = depth;
  par.height = height;
  par.pv = pv;
}

int Stack_Run() {
  int resume = RETURN_POSITION_UNDEFINED;  // the top entry starts from its beginning
  for (;;) {
    if (SearchControl->bStoppingActive) search_check();
    // Messages are taken only before a node starts: an entry about to resume
    // still has its move on the board, which the work scan could not take back.
    if (resume == RETURN_POSITION_UNDEFINED && SearchInfo->check_nb_mpi_poll <= 0) service_messages();

    int value = dispatch(Stack_Top(), resume);
    if (value == NodePushed) {
      resume = RETURN_POSITION_UNDEFINED;
      continue;
    }
    // Pop; return positions 0 and 1 pass the value on to the next entry down.
    for (;;) {
      const int return_position = Stack_Top().nReturnPosition;
      // Reaching the frame's base means its first entry has just finished, and its value is the
      // run's result; entries below the base belong to the waiting frames and are left alone.
      if (--Stack.nCount == CurrentFrame->nStackBase) return value;
      Stack_Top().nResult = value;
      // Positions at or below RETURN_POSITION_FUNCTION_END carry no resume point, so popping goes
      // on with the same value; a higher position resumes the parent there.
      if (return_position > RETURN_POSITION_FUNCTION_END) {
        resume = return_position;
        break;
      }
    }
  }
}

void Stack_Reset() {
  // The huge-page advice is given once per process, on the first reset.
  static const bool advised = (platform_advise_huge_pages(&Stack, sizeof Stack), true);
  (void)advised;
  const int base = CurrentFrame->nStackBase;
  Stack.nCount = base;
  // The window-update recursion count is cleared only for the bottom frame, so a nested frame's
  // reset leaves the waiting search's count alone.
  if (base == 0) Stack.nUpdateSearchWindowRecursionLevel = 0;
  // Example: base 40, nUsedTop 70, and nMax and StackCapacity above 70 give headers 40..69
  // cleared; an nUsedTop below the base leaves the range empty.
  const int end = std::min({Stack.nMax, StackCapacity, std::max(Stack.nUsedTop, base)});
  for (int i = base; i < end; ++i) Stack_ClearEntryHeader(Stack.entries[i]);
  Stack.nUsedTop = base;
}

int Stack_EntryBoardMove(const StackEntry& entry) {
  const int index = Stack_IndexOf(entry);
  // An entry's move on the board is known from its child's return position; the frame's last entry
  // has no child in its frame and so no move on the board.
  if (index + 1 >= search_frame_end(search_frame_of_entry(index))) return MOVE_NONE;
  const int child_position = Stack.entries[index + 1].nReturnPosition;
  switch (return_position_info(child_position).board_move) {
    case BoardMove::None: return MOVE_NONE;
    case BoardMove::NullMove: return MOVE_NULL;
    case BoardMove::EntryMove: break;
  }
  // Each call type keeps its current move in its own local data.
  switch (entry.nCallType) {
    case CALL_TYPE_FULL_ROOT: return entry.localData.fullRootDat.move;
    case CALL_TYPE_FULL_SEARCH: return entry.localData.fullSearchDat.move;
    case CALL_TYPE_FULL_NO_NULL: return entry.localData.fullNoNullDat.move;
    case CALL_TYPE_FULL_QUIESCENCE: return entry.localData.fullQuiescenceDat.move;
    default: return MOVE_NONE;
  }
}

namespace {
undo_record_t& entry_undo(StackEntry& entry) {
  switch (entry.nCallType) {
    case CALL_TYPE_FULL_ROOT: return entry.localData.fullRootDat.undo;
    case CALL_TYPE_FULL_SEARCH: return entry.localData.fullSearchDat.undo;
    case CALL_TYPE_FULL_NO_NULL: return entry.localData.fullNoNullDat.undo;
    default: return entry.localData.fullQuiescenceDat.undo;
  }
}
}  // namespace

void Stack_DoMoves(int index) {
  board_state_t& board = SearchCurrent->board;
  // The frame's last entry has no child and so no move on the board; the loop stops one short of
  // it.
  const int end = search_frame_end(*CurrentFrame);
  for (int i = index; i < end - 1; ++i) {
    StackEntry& entry = Stack.entries[i];
    const int move = Stack_EntryBoardMove(entry);
    if (move == MOVE_NULL)
      null_make(board, entry_undo(entry));
    else if (move != MOVE_NONE)
      move_make(board, move, entry_undo(entry));
  }
}

void Stack_UndoMoves(int index) {
  board_state_t& board = SearchCurrent->board;
  // Takes the moves back in the reverse order of Stack_DoMoves, top first, so each unmake sees the
  // board its make left.
  for (int i = search_frame_end(*CurrentFrame) - 2; i >= index; --i) {
    StackEntry& entry = Stack.entries[i];
    const int move = Stack_EntryBoardMove(entry);
    if (move == MOVE_NULL)
      null_unmake(board, entry_undo(entry));
    else if (move != MOVE_NONE)
      move_unmake(board, move, entry_undo(entry));
  }
}

void Stack_LogStoppedTwice() { QLOG(1, "ERROR Stack_StopEntry(... entry already stopped\n"); }

int Stack_FirstFreeMove(const StackEntry& entry) {
  // Returns the first move neither handed out nor done, or -1 when every move is one or the other
  // or the list is empty.
  for (int i = 0; i < entry.nMoveCount; ++i)
    if (!Stack_MoveHandedOut(entry, i) && !entry.bMoveDoneList[i]) return i;
  return -1;
}

void Stack_AppendMove(StackEntry& entry, int move, int history_value) {
  const int j = entry.nMoveCount++;
  entry.nMoveList[j] = move;
  entry.nHistoryValueList[j] = history_value;
  // A new move starts with no slave, no work id and not done.
  entry.nSlaveRankList[j] = kNoSlave;
  entry.nWorkIdList[j] = -1;
  entry.bMoveDoneList[j] = false;
}

const char* Stack_ReturnPositionName(StackEntry& entry, int return_position) {
  const ReturnPositionInfo& info = return_position_info(return_position);
  // When the lookup's entry is for another position, the placeholder name is used.
  const char* name = info.value == return_position ? info.name : "<undefined>";
  // The name is copied into the entry's own buffer, cut to 64 characters and to StackNameSize, so
  // the returned pointer holds until the next call for the same entry.
  std::snprintf(entry.sReturnPositionName, StackNameSize, "%.64s", name);
  return entry.sReturnPositionName;
}

const char* Stack_CallTypeName(int call_type) {
  switch (call_type) {
    case CALL_TYPE_UNDEFINED: return "CALL_TYPE_UNDEFINED";
    case CALL_TYPE_FULL_ROOT: return "CALL_TYPE_FULL_ROOT";
    case CALL_TYPE_FULL_SEARCH: return "CALL_TYPE_FULL_SEARCH";
    case CALL_TYPE_FULL_NO_NULL: return "CALL_TYPE_FULL_NO_NULL";
    case CALL_TYPE_FULL_QUIESCENCE: return "CALL_TYPE_FULL_QUIESCENCE";
    default: return "<undefined>";
  }
}
