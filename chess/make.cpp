/*
 * Applies and takes back moves and null moves. It keeps the board's cells, piece and pawn lists,
 * list indices, occupancy bits, pawn file bits, material, piece-square sums and three hash keys in
 * step. move_make saves the scalar state in an undo_record_t before changing anything, so
 * move_unmake only moves pieces back through the helpers' Keys=false paths and then copies the
 * saved sums and keys. Each make pushes the pre-move hash on key_stack and each unmake pops it, so
 * makes and unmakes must pair in last-in-first-out order. board_play_move trims that stack to the
 * fifty-move window, and position_is_draw_by_rule searches it for repetitions.
 */
#include "chess/make.h"

#include <cstring>

#include "chess/keys.h"
#include "chess/legality.h"
#include "chess/pst.h"
#include "chess/rays.h"

namespace {

// The list (piece or pawn) that holds code for its colour.
inline int* list_of(board_state_t& board, int code, int colour) {
  return piece_is_pawn(code) ? board.pawn_list[colour] : board.piece_list[colour];
}
inline int32_t& count_of(board_state_t& board, int code, int colour) {
  return piece_is_pawn(code) ? board.pawn_count[colour] : board.piece_count[colour];
}

// Takes the piece on sq off the board with every counter, sum and key (the
// keys and piece-square sums only with Keys: unmake restores those from its
// record). Later list entries shift down so the lists keep their order.
// Returns its list index.
template <bool Keys = true>
inline int piece_remove(board_state_t& board, int sq, int code) {
  int colour = piece_colour(code);
  int index12 = piece_index12[code];
  int sq64 = square_to_sq64[sq];
  int* list = list_of(board, code, colour);
  int32_t& count = count_of(board, code, colour);
  int index = board.list_index[sq];
  // Closes the gap left by the removed entry and repoints list_index for each shifted square, so
  // list order and indices stay consistent.
  for (int i = index; i < count - 1; ++i) {
    list[i] = list[i + 1];
    board.list_index[list[i]] = i;
  }
  --count;
  // Generators walk these lists until a zero entry, so the slot after the last entry must be
  // cleared.
  list[count] = 0;
  board.list_index[sq] = -1;
  board.squares[sq] = PIECE_EMPTY;
  board.occupied ^= square_bit(sq);
  // The file is sq & 15 in the 16-wide layout; each pawn is one bit there, placed by its relative
  // rank offset by 4.
  if (piece_is_pawn(code)) board.pawn_file_bits[colour][sq & 15] &= ~(1 << (square_relative_rank(sq, colour) - 4));
  board.material_sum[colour] -= piece_value[code];
  --board.total_pieces;
  // The material key term uses the tally after removal, and insertion uses the tally before it.
  // For example, going from 2 knights to 1 and from 1 back to 2 both toggle key_material(index12,
  // 1), so the two steps cancel.
  int remaining = --board.piece_tally[index12];
  if (Keys) {
    uint64_t key = key_piece(index12, sq);
    board.hash_key ^= key;
    if (piece_is_pawn(code)) board.pawn_hash_key ^= key;
    board.material_hash_key ^= key_material(index12, remaining);
    board.pst_opening -= pst_table[index12][sq64].opening;
    board.pst_endgame -= pst_table[index12][sq64].endgame;
  }
  return index;
}

// Puts code on sq at list position index, shifting later entries up (keys
// and piece-square sums only with Keys).
template <bool Keys = true>
inline void piece_insert(board_state_t& board, int sq, int code, int index) {
  int colour = piece_colour(code);
  int index12 = piece_index12[code];
  int sq64 = square_to_sq64[sq];
  int* list = list_of(board, code, colour);
  int32_t& count = count_of(board, code, colour);
  // Entries from index up move one slot right, starting at the end so none is overwritten.
  for (int i = count; i > index; --i) {
    list[i] = list[i - 1];
    board.list_index[list[i]] = i;
  }
  ++count;
  // After the increment this writes the zero terminator one past the new last entry.
  list[count] = 0;
  list[index] = sq;
  board.list_index[sq] = index;
  board.squares[sq] = code;
  board.occupied ^= square_bit(sq);
  if (piece_is_pawn(code)) board.pawn_file_bits[colour][sq & 15] |= 1 << (square_relative_rank(sq, colour) - 4);
  board.material_sum[colour] += piece_value[code];
  ++board.total_pieces;
  int n = board.piece_tally[index12]++;
  if (Keys) {
    uint64_t key = key_piece(index12, sq);
    board.hash_key ^= key;
    if (piece_is_pawn(code)) board.pawn_hash_key ^= key;
    board.material_hash_key ^= key_material(index12, n);
    board.pst_opening += pst_table[index12][sq64].opening;
    board.pst_endgame += pst_table[index12][sq64].endgame;
  }
}

// Moves code from one square to another: list entry, cells, sums and keys.
inline void piece_move(board_state_t& board, int from, int to, int code) {
  int index12 = piece_index12[code];
  board.squares[from] = PIECE_EMPTY;
  board.squares[to] = code;
  // XOR sets from's bit off and to's bit on, so to must already be empty; move_make removes any
  // victim before calling this.
  board.occupied ^= square_bit(from) | square_bit(to);
  int index = board.list_index[from];
  board.list_index[to] = index;
  board.list_index[from] = -1;
  int colour = piece_colour(code);
  // One combined key for the old and new square, shared by the full and pawn hashes.
  uint64_t key = key_piece(index12, from) ^ key_piece(index12, to);
  board.hash_key ^= key;
  if (piece_is_pawn(code)) {
    board.pawn_list[colour][index] = to;
    board.pawn_file_bits[colour][from & 15] &= ~(1 << (square_relative_rank(from, colour) - 4));
    board.pawn_file_bits[colour][to & 15] |= 1 << (square_relative_rank(to, colour) - 4);
    board.pawn_hash_key ^= key;
  } else {
    board.piece_list[colour][index] = to;
  }
  const pst_pair_t& a = pst_table[index12][square_to_sq64[from]];
  const pst_pair_t& b = pst_table[index12][square_to_sq64[to]];
  board.pst_opening += b.opening - a.opening;
  board.pst_endgame += b.endgame - a.endgame;
}

// Lists, cells and file bits only: unmake restores sums and keys from the record.
inline void piece_move_back(board_state_t& board, int from, int to, int code) {
  board.squares[to] = PIECE_EMPTY;
  board.squares[from] = code;
  board.occupied ^= square_bit(from) | square_bit(to);
  int index = board.list_index[to];
  board.list_index[from] = index;
  board.list_index[to] = -1;
  int colour = piece_colour(code);
  if (piece_is_pawn(code)) {
    board.pawn_list[colour][index] = from;
    board.pawn_file_bits[colour][to & 15] &= ~(1 << (square_relative_rank(to, colour) - 4));
    board.pawn_file_bits[colour][from & 15] |= 1 << (square_relative_rank(from, colour) - 4);
  } else {
    board.piece_list[colour][index] = from;
  }
}

// The rook of a castling move: from the square of its right to the square
// beside the king's destination (f for g, d for c).
inline void castle_rook_squares(const board_state_t& board, int king_to, int& rook_from, int& rook_to) {
  // A king landing on the g-file is king-side, and rank 0 means White. For example, a king going
  // to g1 gives the rook from its right's square to f1.
  const bool king_side = square_file(king_to) == 6;
  const int colour = square_rank(king_to) == 0 ? WHITE : BLACK;
  rook_from = board.castle_rook[castle_right(colour, king_side)];
  rook_to = king_side ? king_to - 1 : king_to + 1;
}

// Only the full hash and piece-square sums change; a castling move touches neither pawns nor
// material.
inline void castle_piece_keys(board_state_t& board, int code, int from, int to) {
  const int index12 = piece_index12[code];
  board.hash_key ^= key_piece(index12, from) ^ key_piece(index12, to);
  const pst_pair_t& a = pst_table[index12][square_to_sq64[from]];
  const pst_pair_t& b = pst_table[index12][square_to_sq64[to]];
  board.pst_opening += b.opening - a.opening;
  board.pst_endgame += b.endgame - a.endgame;
}

// Both pieces are lifted before either is put down: in Chess960 the king may
// land where its rook stood and the rook where the king stood, or either may
// stay. Keys and piece-square sums only with Keys (unmake restores them).
template <bool Keys>
inline void castle_shift(board_state_t& board, int king_from, int king_to, int rook_from, int rook_to) {
  const int king = board.squares[king_from];
  const int rook = board.squares[rook_from];
  const int colour = piece_colour(king);
  const int king_index = board.list_index[king_from];
  const int rook_index = board.list_index[rook_from];
  board.squares[king_from] = PIECE_EMPTY;
  board.squares[rook_from] = PIECE_EMPTY;
  board.list_index[king_from] = -1;
  board.list_index[rook_from] = -1;
  // Clearing and then setting, rather than XOR, keeps the occupancy right when a destination
  // equals the other piece's origin.
  board.occupied &= ~(square_bit(king_from) | square_bit(rook_from));
  board.squares[king_to] = king;
  board.squares[rook_to] = rook;
  board.list_index[king_to] = king_index;
  board.list_index[rook_to] = rook_index;
  board.occupied |= square_bit(king_to) | square_bit(rook_to);
  board.piece_list[colour][king_index] = king_to;
  board.piece_list[colour][rook_index] = rook_to;
  if (Keys) {
    castle_piece_keys(board, king, king_from, king_to);
    castle_piece_keys(board, rook, rook_from, rook_to);
  }
}

// ANDs the flags with the masks of both the origin and destination index, so a move from or onto a
// square whose mask lacks a right loses that right.
inline int castle_after(const board_state_t& board, int move) {
  return board.castle_flags & board.castle_mask[(move >> 6) & 63] & board.castle_mask[move & 63];
}

}  // namespace

void move_make(board_state_t& board, int move, undo_record_t& undo) {
  int from = move_from(move);
  int to = move_to(move);
  int piece = board.squares[from];
  int me = board.side_to_move;
  int opp = me ^ 1;
  int kind = move_kind(move);

  // Reset so that unmake never reinserts a capture left over from an earlier use of the record.
  undo.captured = false;
  undo.saved_side = me;
  undo.saved_castle = board.castle_flags;
  undo.saved_ep = board.ep_target;
  undo.saved_fifty = board.fifty_count;
  undo.saved_capture_square = board.capture_square;
  undo.saved_moved_piece = board.moved_piece;
  undo.saved_pst_opening = board.pst_opening;
  undo.saved_pst_endgame = board.pst_endgame;
  undo.saved_hash_key = board.hash_key;
  undo.saved_pawn_key = board.pawn_hash_key;
  undo.saved_material_key = board.material_hash_key;

  board.moved_piece = piece;
  // The pre-move hash is pushed, so after make the top entry is the position one ply back.
  board.key_stack[board.key_stack_top++] = board.hash_key;

  board.side_to_move = opp;
  int castle = castle_after(board, move);
  // castle_keys is indexed by the rights that changed; the turn key is toggled on every move.
  board.hash_key ^= castle_keys[board.castle_flags ^ castle] ^ polyglot_random[RANDOM_TURN];
  board.castle_flags = castle;
  // The old en-passant term leaves the key, whatever the move.
  if (board.ep_target != 0) {
    board.hash_key ^= key_en_passant(board.ep_target);
    board.ep_target = 0;
  }
  board.fifty_count = piece_is_pawn(piece) ? 0 : board.fifty_count + 1;
  board.capture_square = 0;

  if (kind == MOVE_KIND_CASTLE) {
    int rook_from, rook_to;
    castle_rook_squares(board, to, rook_from, rook_to);
    // Castling returns early so that the rook on the king's destination in Chess960 is never
    // treated as a victim.
    castle_shift<true>(board, from, to, rook_from, rook_to);
    return;
  }

  // The pawn taken en passant stands at to ^ 16, one rank from the target square.
  int victim_sq = kind == MOVE_KIND_EN_PASSANT ? to ^ 16 : to;
  int victim = board.squares[victim_sq];
  if (victim != PIECE_EMPTY) {
    undo.captured = true;
    undo.capture_sq = victim_sq;
    undo.capture_code = victim;
    // The victim's list index is kept so that unmake can put it back in the same list position.
    undo.capture_list_index = piece_remove(board, victim_sq, victim);
    board.capture_square = to;
    board.fifty_count = 0;
  }

  if (kind == MOVE_KIND_PROMOTION) {
    // The pawn leaves the pawn list, and its index is recorded for unmake.
    undo.mover_list_index = piece_remove(board, from, piece);
    int code = promotion_flags[move_promotion_bits(move)] | colour_flag(me);
    const int* list = board.piece_list[me];
    // The new piece goes before the first list entry whose code is lower than its own, which keeps
    // piece_list ordered by descending code.
    int index = 0;
    while (list[index] != 0 && board.squares[list[index]] >= code) ++index;
    piece_insert(board, to, code, index);
    return;
  }

  piece_move(board, from, to, piece);
  // 32 cells are two ranks in the 16-wide layout, so this is a pawn's double step.
  if (piece_is_pawn(piece) && (to - from == 32 || from - to == 32)) {
    // Only an en-passant square that a pawn can use enters the key.
    int opp_pawn = pawn_code[opp];
    if (board.squares[to - 1] == opp_pawn || board.squares[to + 1] == opp_pawn) {
      // The square passed over. For example, with from and to 32 apart, the target lies 16 from
      // each.
      board.ep_target = (from + to) / 2;
      board.hash_key ^= key_en_passant(board.ep_target);
    }
  }
}

// Predicts the hash after move without touching the board, from the turn, castling-rights, old
// en-passant, mover and destination-victim terms only.
uint64_t move_key_after(const board_state_t& board, int move) {
  const int from = move_from(move);
  const int to = move_to(move);
  const int piece = board.squares[from];
  const int castle = castle_after(board, move);
  uint64_t key = board.hash_key ^ castle_keys[board.castle_flags ^ castle] ^ polyglot_random[RANDOM_TURN];
  if (board.ep_target != 0) key ^= key_en_passant(board.ep_target);
  const int index12 = piece_index12[piece];
  if (index12 < 0) return key;  // an unchecked candidate (a killer) may name an empty square
  key ^= key_piece(index12, from) ^ key_piece(index12, to);
  const int victim = board.squares[to];
  if (victim != PIECE_EMPTY) key ^= key_piece(piece_index12[victim], to);
  return key;
}

uint64_t null_key_after(const board_state_t& board) {
  // Reads only the hash and en-passant target, so null_make may call it after flipping the side.
  uint64_t key = board.hash_key ^ polyglot_random[RANDOM_TURN];
  if (board.ep_target != 0) key ^= key_en_passant(board.ep_target);
  return key;
}

void move_unmake(board_state_t& board, int move, const undo_record_t& undo) {
  int from = move_from(move);
  int to = move_to(move);
  int kind = move_kind(move);
  int me = undo.saved_side;

  // Pieces go back before the victim is reinserted, because a normal capture's victim returns to
  // the square the mover leaves.
  if (kind == MOVE_KIND_PROMOTION) {
    int code = board.squares[to];
    piece_remove<false>(board, to, code);
    // The pawn returns at its recorded index, so the list order matches the position before the
    // move.
    piece_insert<false>(board, from, pawn_code[me], undo.mover_list_index);
  } else if (kind == MOVE_KIND_CASTLE) {
    int rook_from, rook_to;
    castle_rook_squares(board, to, rook_from, rook_to);
    // Origins and destinations are swapped, so the same lift-then-place shift undoes the castling.
    castle_shift<false>(board, to, from, rook_to, rook_from);
  } else {
    piece_move_back(board, from, to, board.squares[to]);
  }
  // Keys=false for all restorations here, because the sums and keys are copied from the record
  // just below.
  if (undo.captured) piece_insert<false>(board, undo.capture_sq, undo.capture_code, undo.capture_list_index);

  board.side_to_move = me;
  board.castle_flags = undo.saved_castle;
  board.ep_target = undo.saved_ep;
  board.fifty_count = undo.saved_fifty;
  board.capture_square = undo.saved_capture_square;
  board.moved_piece = undo.saved_moved_piece;
  board.pst_opening = undo.saved_pst_opening;
  board.pst_endgame = undo.saved_pst_endgame;
  board.hash_key = undo.saved_hash_key;
  board.pawn_hash_key = undo.saved_pawn_key;
  board.material_hash_key = undo.saved_material_key;
  // Slots above the top stay zero, so unmake restores the record bit for bit.
  board.key_stack[--board.key_stack_top] = 0;
}

void null_make(board_state_t& board, undo_record_t& undo) {
  // Castling flags and piece-square sums are not saved, since a null move never changes them.
  undo.saved_side = board.side_to_move;
  undo.saved_ep = board.ep_target;
  undo.saved_fifty = board.fifty_count;
  undo.saved_capture_square = board.capture_square;
  undo.saved_moved_piece = board.moved_piece;
  undo.saved_hash_key = board.hash_key;
  board.key_stack[board.key_stack_top++] = board.hash_key;
  board.side_to_move ^= 1;
  board.hash_key = null_key_after(board);
  board.ep_target = 0;
  board.fifty_count = 0;  // a null move ends the look-back for repetitions
  board.capture_square = 0;
  board.moved_piece = 0;
}

void null_unmake(board_state_t& board, const undo_record_t& undo) {
  board.side_to_move = undo.saved_side;
  board.ep_target = undo.saved_ep;
  board.fifty_count = undo.saved_fifty;
  board.capture_square = undo.saved_capture_square;
  board.moved_piece = undo.saved_moved_piece;
  board.hash_key = undo.saved_hash_key;
  board.key_stack[--board.key_stack_top] = 0;
}

// Plays a move for good, discarding its undo record. It keeps only the last fifty_count keys at
// the bottom of the stack and zeroes the vacated slots.
void board_play_move(board_state_t& board, int move) {
  undo_record_t undo;
  move_make(board, move, undo);
  if (board.fifty_count > FIFTY_COUNT_LIMIT) board.fifty_count = FIFTY_COUNT_LIMIT;
  int keep = board.fifty_count;
  // For example, with top 40 and fifty_count 10, drop is 30: keys 30..39 move to 0..9, slots
  // 10..39 are zeroed and top becomes 10. A pawn move or capture empties the stack.
  int drop = board.key_stack_top - keep;
  if (drop > 0) {
    std::memmove(board.key_stack, board.key_stack + drop, sizeof(board.key_stack[0]) * keep);
    std::memset(board.key_stack + keep, 0, sizeof(board.key_stack[0]) * drop);
    board.key_stack_top = keep;
  }
}

bool position_is_draw_by_rule(const board_state_t& board) {
  // At exactly 100 half-moves a mate still wins; above 100 it is a draw regardless.
  if (board.fifty_count >= 100) return board.fifty_count > 100 || !position_is_mate(board);
  if (board.fifty_count < 4) return false;
  // Positions with the same side to move lie an even distance back, and 4 is the nearest possible
  // repeat. Positions older than fifty_count follow an irreversible move and cannot match. For
  // example, fifty_count 6 checks top-4 and top-6, and a single repetition is enough.
  for (int distance = 4; distance <= board.fifty_count; distance += 2)
    if (board.key_stack[board.key_stack_top - distance] == board.hash_key) return true;
  return false;
}
