// The root node: walks the root list, searches each move with a full-search
// child (scout and re-search after the first), keeps the best line per
// multipv line and re-searches a move that falls outside the window.
//
// A root's steps, with the return position each child comes back to:
//
//   root_start        the move table from the root list
//   root_loop         each move (a slave's root: only its item's move), made
//   root_search_move  first move or outside the PV: window search ... -> 110 root_after_child
//                         fail low, re-searched with alpha -inf ..... -> 111
//                         fail high, re-searched with beta +inf ..... -> 112
//                     later PV move: scout .......................... -> 120, re-search -> 130
//   root_reduced_check  a reduced move that fails high, full depth .. -> 140
//   root_move_end     the result: best line, report, raised alpha
//   root_end          waits for the moves slaves hold, searches one given back;
//                     the list sorted, the PV stored as hints
#include "search/root_search.h"

#include "base/log.h"
#include "base/ybwc_manager.h"
#include "chess/history.h"
#include "chess/killer.h"
#include "chess/legality.h"
#include "chess/piece.h"
#include "chess/trans.h"
#include "search/node.h"
#include "search/root_move.h"
#include "search/search_hooks.h"
#include "search/search_parameters.h"
#include "search/report.h"

namespace {

// Non-null while this process searches a work item as a slave. The root node is then the item's
// node, searching only the item's move with the item's window.
const search_work_item_t* slave_item() { return SearchControl->pWorkItem; }

const PellamConfiguration* configuration() { return YBWCManager_GetInstance()->pConfiguration; }

// Undo records of the pv hints; the pv is at most PvSize - 1 moves.
undo_record_t HintUndo[PvSize];

// Stores the best line's moves as move hints, so the next iteration finds the
// line first even where its entries were replaced.
void store_pv_hints(board_state_t& board, const move_t* pv) {
  // Plays the line forward while each move is legal and not null, then walks back. Each move is
  // unmade before it is stored, so board.hash_key is the position where that move is played.
  int count = 0;
  while (count < PvSize - 1 && pv[count] != MOVE_NONE && pv[count] != MOVE_NULL &&
         move_is_legal(board, pv[count])) {
    move_make(board, pv[count], HintUndo[count]);
    ++count;
  }
  for (int k = count - 1; k >= 0; --k) {
    move_unmake(board, pv[k], HintUndo[k]);
    trans_store(Trans, board.hash_key, pv[k], -127, TRANS_BOUND_NONE, -ValueInf);
    if (search_broadcasts_table()) [[unlikely]]
      SearchHookTable.broadcast_hint(board.hash_key, pv[k], -127, TRANS_BOUND_NONE, -ValueInf);
  }
}

// Declared ahead because root_end loops back into it for a move a slave gave back.
int root_loop(StackEntry& e);

// cut_off skips waiting for slaves. Hints are stored only by a master with the table on, and only
// for a value strictly between the starting alpha and beta.
int root_end(StackEntry& e, bool cut_off) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  const int multipv = SearchCurrent->multipv;
  if (!cut_off && e.bWorkSentToSlave && e.bAlive) {
    search_wait_for_slaves(e);
    // A move a slave gave back unsearched is searched here.
    const int free_move = Stack_FirstFreeMove(e);
    if (e.bAlive && free_move >= 0) {
      d.i = free_move;
      return root_loop(e);
    }
  }
  const int32_t error = search_end_entry(e);
  if (error != 0) QLOG(1, "ERROR fullSearch(... failed at Stack_StopEntry(..., errorcode = %d\n", error);
  // Orders the root list by the scores that root_move_result wrote, for the next iteration.
  move_list_sort(*p.list);
  if (SearchBest[multipv].value != d.best_value[multipv])
    QLOG(3,
         "WARNING fullSearch(... SearchBest[SearchCurrent->multipv].value = %d != "
         "pStackEntry->localData.fullRootDat.best_value[SearchCurrent->multipv] = %d \n",
         SearchBest[multipv].value, d.best_value[multipv]);
  if (slave_item() == nullptr && SearchParameters->bUseTranspositionTable && d.old_alpha < d.best_value[multipv] &&
      d.best_value[multipv] < p.beta)
    store_pv_hints(*p.board, SearchBest[multipv].pv);
  return d.best_value[multipv];
}

int root_move_end(StackEntry& e) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  const int i = d.i;
  move_unmake(*p.board, d.move, d.undo);
  // nNodesList[i] started at -node_nb, so this adds the nodes spent on the move minus those
  // received from slaves. Example: start 1000, now 1500, 200 received gives 300.
  e.nNodesList[i] += SearchCurrent->node_nb - SearchControl->nSlaveNodesReceived;
  report_postmove(d.move, i, Stack_MoveHandedOut(e, i) ? e.nSlaveRankList[i] : 0, e.dStartTimeList[i], e.nNodesList[i],
                  e.nAlphaList[i], e.nBetaList[i], e.nValueList[i], e.sStartTimeList[i]);
  // A killed root ends without taking the value the child returned.
  if (!e.bAlive) return root_end(e, false);
  const RootMoveOutcome outcome = root_move_result(e, i, d.move, d.value, d.child_pv);
  if (outcome == RootMoveOutcome::CutOff) return root_end(e, true);
  // Only a master passes a raised alpha on to slaves, and only with bUpdateSearchWindows on.
  if (outcome == RootMoveOutcome::RaisedAlpha && slave_item() == nullptr && SearchParameters->bUpdateSearchWindows) {
    const int32_t error = search_update_window(e, p.alpha, p.beta);
    if (error != 0)
      QLOG(1, "ERROR fullSearch(... failed at Stack_UpdateSearchWindowForEntry(..., errorcode = %d\n", error);
  }
  ++e.nBrothersFinished;
  d.i = e.nActualMoveIndex = i + 1;
  return root_loop(e);
}

// The first search of the move on the board: the full window while the line
// has no value yet (or outside the pv), else a scout.
int root_search_move(StackEntry& e) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  const bool in_pv = d.child_node_type == NODE_PV;
  // A short search always uses the full window. Otherwise a PV move after the line has a value
  // gets the scout window (alpha, alpha + 1) as a cut node and comes back through 02.
  if (p.search_type == SEARCH_TYPE_SHORT || d.best_value[SearchCurrent->multipv] == ValueNone || !in_pv)
    Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_01, p.board, -p.beta, -p.alpha, d.new_depth, p.height + 1,
                         d.child_pv, d.child_node_type, d.cap_extended);
  else
    Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_02, p.board, -p.alpha - 1, -p.alpha, d.new_depth, p.height + 1,
                         d.child_pv, NODE_CUT, d.cap_extended);
  return NodePushed;
}

int root_reduced_check(StackEntry& e) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  // A reduced move that reaches beta is searched again one ply deeper with the full window. It
  // comes back through 04, which goes straight to root_move_end, so it is not searched again.
  if (d.reduced && d.value >= p.beta) {
    ++d.new_depth;
    d.reduced = false;
    Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_04, p.board, -p.beta, -p.alpha, d.new_depth, p.height + 1,
                         d.child_pv, NODE_ALL, d.cap_extended);
    return NodePushed;
  }
  return root_move_end(e);
}

// Marks the root result as changed, so the search is neither easy nor stopping, and reports the
// move now being searched.
void root_window_changed() {
  RootProgress->bChanged = true;
  RootProgress->bEasy = false;
  RootProgress->bStopSearch = false;
  report_current_move();
}

int root_after_child(StackEntry& e, int resume) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  // A killed root goes straight to root_move_end, which unmakes the move.
  if (!e.bAlive) return root_move_end(e);
  // A search of the move that was ended from outside is asked again with the present window.
  if (Stack_ChildAbandoned(e)) return root_search_move(e);
  d.value = -e.nResult;
  e.nValueList[d.i] = d.value;
  switch (resume) {
    case RETURN_POSITION_FULL_ROOT_01:
      // On a fail low, alpha and old_alpha drop to -ValueInf, so root_move_result keeps this exact
      // value. The re-search returns through 01_1, which the default case sends on without another
      // re-search.
      if (d.value <= p.alpha && d.allow_fail_low) {
        root_window_changed();
        p.alpha = d.old_alpha = -ValueInf;
        Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_01_1, p.board, -p.beta, ValueInf, d.new_depth, p.height + 1,
                             d.child_pv, d.child_node_type, d.cap_extended);
        return NodePushed;
      }
      // On a fail high, only the child's side is opened. p.beta stays, so a value still at or
      // above it makes root_move_result report a cut-off.
      if (d.value >= p.beta && d.allow_fail_high) {
        root_window_changed();
        Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_01_2, p.board, -ValueInf, -p.alpha, d.new_depth, p.height + 1,
                             d.child_pv, d.child_node_type, d.cap_extended);
        return NodePushed;
      }
      return root_reduced_check(e);
    case RETURN_POSITION_FULL_ROOT_02: {
      // A scout that does not beat alpha means the move is no better, so the value is kept as it
      // is.
      if (d.value <= p.alpha) return root_reduced_check(e);
      root_window_changed();
      const search_work_item_t* item = slave_item();
      // A slave searching an interior node's move re-searches up to its own beta. Any other root
      // opens beta to +ValueInf.
      const int low = item != nullptr && item->nCallType == CALL_TYPE_FULL_SEARCH ? -p.beta : -ValueInf;
      Stack_PushFullSearch(RETURN_POSITION_FULL_ROOT_03, p.board, low, -p.alpha, d.new_depth, p.height + 1,
                           d.child_pv, NODE_PV, d.cap_extended);
      return NodePushed;
    }
    case RETURN_POSITION_FULL_ROOT_04: return root_move_end(e);
    // Covers 01_1, 01_2 and 03: a finished re-search only goes through the reduction check.
    default: return root_reduced_check(e);
  }
}

int root_loop(StackEntry& e) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  board_state_t& board = *p.board;
  const move_list_t& list = *p.list;
  const search_work_item_t* item = slave_item();
  const int multipv = SearchCurrent->multipv;

  for (;;) {
    const int i = d.i;
    e.nActualMoveIndex = i;
    // The loop ends when the root is killed or the list is exhausted. Each pass makes at most one
    // move and returns after pushing its search.
    if (!e.bAlive || i >= list.count) return root_end(e, false);
    const int move = list.moves[i];
    d.move = move;
    RootProgress->nDepth = p.depth;
    RootProgress->nMove = move;
    RootProgress->nMovePos = i;
    RootProgress->nMoveCount = list.count;

    bool skip = false;
    d.found = false;
    // A master skips a move that already heads an earlier multipv line; found and j record which
    // line. A slave skips every move but its item's move. Skipped moves are marked done.
    if (item == nullptr) {
      for (int line = 0; line < multipv && !skip; ++line) {
        if (SearchBest[line].pv[0] == move) {
          d.j = line;
          d.found = true;
          skip = true;
        }
      }
    } else {
      skip = move != item->nMove;
    }
    if (skip) {
      e.bMoveDoneList[i] = true;
      d.i = i + 1;
      continue;
    }

    update_search_time();
    if (SearchCurrent->time >= 1.0) report_current_move();
    // Moves held by a slave, or already done, count as finished brothers without being searched
    // here.
    if (Stack_MoveHandedOut(e, i) || e.bMoveDoneList[i]) {
      ++e.nBrothersFinished;
      d.i = i + 1;
      continue;
    }

    e.bMoveDoneList[i] = true;
    e.nNodesList[i] = -SearchCurrent->node_nb;
    e.dStartTimeList[i] = SearchCurrent->time;
    wall_clock_text(e.sStartTimeList[i], sizeof(e.sStartTimeList[i]));
    e.nAlphaList[i] = p.alpha;
    e.nBetaList[i] = p.beta;
    // Cleared per move, so root_move_end subtracts only the slave nodes received for this move.
    SearchControl->nSlaveNodesReceived = 0;

    // A master's root moves are always PV moves; a slave takes both flags from its item.
    const bool in_pv = item == nullptr ? true : item->bInPV;
    const bool extended = item == nullptr ? false : item->bExtended;
    const bool in_check = side_is_in_check(board);
    const bool single_reply = in_check && list.count == 1;
    d.child_node_type = in_pv ? NODE_PV : NODE_CUT;
    d.new_depth = extended_depth(p.depth, move, board, single_reply, in_pv, p.height, extended, &d.cap_extended);
    d.reduced = false;
    // Only a slave searching a full-search node's move may reduce. It needs no extension given, at
    // least 3 moves played, depth 3 or more, and no passer-creating pawn move. Example: depth 5,
    // new depth 4, 4 played, off the PV gives depth 3.
    if (item != nullptr && item->nCallType == CALL_TYPE_FULL_SEARCH) {
      // The reduction rule of the master's node, with its counters.
      const search_parameters_t& sp = SearchParameters[0];
      if (sp.bUseHistoryReduction && !in_check && d.new_depth < p.depth && item->nPlayedNb >= 3 && p.depth >= 3 &&
          !(piece_is_pawn(board.squares[move_from(move)]) && move_creates_passer(move, board))) {
        bool good_cap = item->bGoodCap;
        if (good_cap && !move_is_noisy(move, board)) {
          good_cap = false;
          // A good capture that is not noisy loses its status in the shared work item too, not
          // only for this decision.
          SearchControl->pWorkItem->bGoodCap = false;
        }
        if (!good_cap && (!in_pv || item->nPlayedNb >= 6)) {
          --d.new_depth;
          d.reduced = true;
        }
      }
    }

    move_make(board, move, d.undo);
    return root_search_move(e);
  }
}

int root_start(StackEntry& e) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  const search_work_item_t* item = slave_item();
  const int multipv = SearchCurrent->multipv;
  move_list_t& list = *p.list;

  // The root is counted here, not by node_account: the check counters drop without a search_check
  // test, and the node counts rise only for a master.
  --SearchInfo->check_nb;
  --SearchInfo->check_nb_mpi_poll;
  if (item == nullptr) {
    ++SearchCurrent->node_nb;
    ++SearchCurrent->node_local_nb;
    ++YBWCManager_GetInstance()->nTotalNodes;
  }
  // Only the first line resets the scores; later multipv lines keep the scores written by earlier
  // lines.
  if (multipv == 0)
    for (int k = 0; k < list.count; ++k) list.scores[k] = static_cast<int16_t>(ValueNone);

  d.old_alpha = p.alpha;
  // A slave starts its best value at alpha for an interior node's move or once a root move was
  // played. Otherwise, as for a master, it starts at ValueNone so the first value is always taken.
  if (item == nullptr)
    d.best_value[multipv] = ValueNone;
  else
    d.best_value[multipv] =
        item->nCallType == CALL_TYPE_FULL_SEARCH || !item->bNoMovePlayedYet ? p.alpha : ValueNone;
  // A slave searching a move of an interior node re-searches nothing; a slave
  // with a root move re-searches a fail high, and a fail low too while no
  // root move has been played.
  if (item == nullptr || (item->nCallType == CALL_TYPE_FULL_ROOT && item->bNoMovePlayedYet)) {
    d.allow_fail_low = d.allow_fail_high = true;
  } else {
    d.allow_fail_low = false;
    d.allow_fail_high = item->nCallType != CALL_TYPE_FULL_SEARCH;
  }
  d.opt_value = ValueInf;
  e.bMoveLoopDone = false;
  e.nActualMoveIndex = 0;
  e.bAlive = true;
  e.nBrothersFinished = 0;
  e.nMoveCount = 0;
  const PellamConfiguration* config = configuration();
  // Root moves may be handed out only by a master, in a normal search, unless the configuration
  // suppresses it.
  e.bDistributionAllowed = item == nullptr && !(config != nullptr && config->bSuppressDistributionOfRootMoves) &&
                           p.search_type == SEARCH_TYPE_NORMAL;
  // The move table holds at most MoveTableSize moves; list moves past that are not appended.
  for (int k = 0; k < list.count && k < MoveTableSize; ++k) Stack_AppendMove(e, list.moves[k], 0);
  e.bMoveListComplete = true;
  // A master's first line starts unconfirmed. It is confirmed when its first move returns, or when
  // a value reaches the previous iteration's value.
  d.bIterationConfirmed = item != nullptr || multipv >= 1;
  d.i = 0;
  return root_loop(e);
}

}  // namespace

// A master stores a fail low as the starting alpha and a fail high as beta, while a slave stores
// the raw value. Example: old_alpha -20, alpha now 15, value 10 gives score -20.
RootMoveOutcome root_move_result(StackEntry& e, int i, int move, int value, const move_t* child_pv) {
  FullRootPar& p = e.parameters.fullRootPar;
  FullRootDat& d = e.localData.fullRootDat;
  const bool slave = slave_item() != nullptr;
  const int multipv = SearchCurrent->multipv;
  int& best_value = d.best_value[multipv];

  if (!slave && multipv == 0 && i == 0) {
    d.bIterationConfirmed = true;
    SearchControl->bIterationNotConfirmed = false;
  }
  int score = value;
  if (value <= p.alpha)
    score = slave ? value : d.old_alpha;
  else if (value >= p.beta)
    score = slave ? value : p.beta;
  p.list->scores[i] = static_cast<int16_t>(score);

  // A slave takes every value it is given. A master takes a better value only as the line's first
  // value or when it beats alpha.
  if ((value > best_value && (best_value == ValueNone || value > p.alpha)) || slave) {
    search_best_t& best = SearchBest[multipv];
    best.move = move;
    best.value = value;
    best.flags = value <= p.alpha ? SEARCH_FLAGS_UPPER : value >= p.beta ? SEARCH_FLAGS_LOWER : SEARCH_FLAGS_EXACT;
    best.depth = p.depth;
    pv_build(best.pv, child_pv, move);
    if (SearchBestLast[multipv].value <= value) {
      d.bIterationConfirmed = true;
      SearchControl->bIterationNotConfirmed = false;
    }
    // Until confirmed, a new best line is held back from reporting and the search is flagged as
    // not confirmed.
    if (d.bIterationConfirmed)
      report_best_line();
    else
      SearchControl->bIterationNotConfirmed = true;
  }
  if (value > best_value || slave) {
    best_value = value;
    if (value > p.alpha) {
      // Alpha rises only in a normal search, so a short search keeps its window for every move.
      if (p.search_type == SEARCH_TYPE_NORMAL) p.alpha = value;
      return value >= p.beta ? RootMoveOutcome::CutOff : RootMoveOutcome::RaisedAlpha;
    }
  }
  return RootMoveOutcome::Kept;
}

int full_root_step(StackEntry& e, int resume) {
  // RETURN_POSITION_UNDEFINED starts the root; every other position is a child coming back.
  if (resume == RETURN_POSITION_UNDEFINED) return root_start(e);
  return root_after_child(e, resume);
}

int root_search_run(move_list_t& list, board_state_t& board, int depth, int search_type) {
  search_parameters_t& sp = SearchParameters[0];
  const PellamConfiguration* config = configuration();
  sp.bUseHistoryPruning = config != nullptr && config->bUseHistoryPruning != 0;
  sp.bUseIID = config != nullptr && config->bUseIID != 0;
  sp.bUseTranspositionTable = search_use_transposition_table();

  const int multipv = SearchCurrent->multipv;
  int alpha;
  int beta;
  if (const search_work_item_t* item = slave_item()) {
    alpha = item->nAlpha;
    beta = item->nBeta;
    CurrentFrame->HeightOffset = item->nHeight;
    const int pairs = item->nKillerCount / 2;
    // Killers come in pairs for heights 1 onward: an nKillerCount of 5 gives 2 pairs, and the odd
    // one is ignored.
    for (int k = 0; k < pairs && k < PvSize; ++k) killer_set(k + 1, item->killers[2 * k], item->killers[2 * k + 1]);
  } else {
    alpha = -ValueInf;
    CurrentFrame->HeightOffset = 0;
    // With several processes, no multipv and a configured minimum of finished brothers at 0 or
    // below, a master narrows beta to the last best value + 30. For example, a best value of 40
    // gives beta 70.
    const bool narrow = search_process_count() > 1 && config != nullptr && config->nMinimumBrothersFinishedRoot <= 0 &&
                        SearchLimits->nMultiPV == 0;
    beta = narrow ? SearchBest[multipv].value + 30 : ValueInf;
  }
  // The previous best is saved so root_move_result can confirm the iteration when a value reaches
  // it.
  SearchBestLast[multipv] = SearchBest[multipv];
  SearchControl->bIterationNotConfirmed = false;

  // The stack is reset before and after, so the root is the only entry, its height is 0 and
  // Stack_Run returns its value.
  Stack_Reset();
  FullRootPar& par = Stack_Push(CALL_TYPE_FULL_ROOT, RETURN_POSITION_FUNCTION_END).parameters.fullRootPar;
  par = {&list, &board, alpha, beta, depth, 0, search_type};
  const int value = Stack_Run();
  Stack_Reset();
  return value;
}
