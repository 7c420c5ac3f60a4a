/*
 * Shared node bookkeeping and two node rules. node_account counts each node, raises the selective
 * height and runs search_check at intervals. extended_depth picks a child's depth from the first
 * extension rule that holds. node_mate_distance narrows a window to the mate scores still
 * reachable at the node's height, measured from the master's root through
 * CurrentFrame->HeightOffset.
 */
#include "base/ybwc_manager.h"
#include "chess/legality.h"
#include "chess/piece.h"
#include "chess/see.h"
#include "search/node.h"

void node_account(int height) {
  search_current_t* const current = SearchCurrent;
  ++current->node_nb;
  ++current->node_local_nb;
  if (g_pYBWCManagerInstance != nullptr) ++g_pYBWCManagerInstance->nTotalNodes;
  --SearchInfo->check_nb_mpi_poll;
  if (height > current->max_depth) current->max_depth = height;
  if (height > current->max_height) current->max_height = height;
  // check_inc is added, not assigned, so an overshoot below zero from other decrements (root_start
  // lowers check_nb too) carries over: check_nb 0 and check_inc 1000 give 1000 and one
  // search_check.
  if (--SearchInfo->check_nb <= 0) {
    SearchInfo->check_nb += SearchInfo->check_inc;
    search_check();
  }
}

namespace {
// A Chess960 castling move may end on its own rook's square: no capture.
int captured_piece(int move, const board_state_t& board) {
  return move_is_castle(move) ? PIECE_EMPTY : board.squares[move_to(move)];
}

// En passant is tested on its own because its destination square is empty, so captured_piece finds
// nothing there.
bool move_captures(int move, const board_state_t& board) {
  return move_is_en_passant(move) || captured_piece(move, board) != PIECE_EMPTY;
}
}  // namespace

// The tests run in order and the first that holds keeps depth. Only the last one sets
// *cap_extended, and it is refused on a line already extended. The height parameter is unused.
int extended_depth(int depth, int move, const board_state_t& board, bool single_reply, bool in_pv, int,
                   bool extended, bool* cap_extended) {
  *cap_extended = false;
  const int captured = captured_piece(move, board);
  if (in_pv && captured != PIECE_EMPTY && !piece_is_pawn(captured)) {
    const int white = board.piece_count[WHITE];
    const int black = board.piece_count[BLACK];
    // Going into a pawn ending or a minimal piece ending decides games.
    if (white + black == 3 || (white == 3 && black == 2) || (white == 2 && black == 3)) return depth;
  }
  if (single_reply) return depth;
  if (move_gives_check(move, board) && (in_pv || see_at_least(move, board, -100))) return depth;
  if (in_pv && piece_is_pawn(board.squares[move_from(move)]) && move_creates_passer(move, board)) return depth;
  if (in_pv && !extended && move_captures(move, board) && see_at_least(move, board, -100)) {
    *cap_extended = true;
    return depth;
  }
  return depth - 1;
}

// With HeightOffset 0 and height 4, alpha rises to at least 6 - ValueMate (4 - ValueMate when the
// side to move is mated now), and beta falls to ValueMate - 5. A window emptied by either bound
// decides the node.
bool node_mate_distance(const board_state_t& board, int height, int* alpha, int* beta, int* value) {
  int v = node_mated(height + 2);
  // position_is_mate is asked only when the cheaper bound has not already failed to raise alpha.
  if (v > *alpha && position_is_mate(board)) v = node_mated(height);
  if (v > *alpha) {
    *alpha = v;
    if (v >= *beta) {
      *value = v;
      return true;
    }
  }
  v = ValueMate - 1 - (CurrentFrame->HeightOffset + height);
  if (v < *beta) {
    *beta = v;
    if (v <= *alpha) {
      *value = v;
      return true;
    }
  }
  return false;
}
