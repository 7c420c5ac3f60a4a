#include "chess/board.h"

#include <cstring>

#include "base/fatal.h"
#include "base/log.h"
#include "chess/attack.h"
#include "chess/keys.h"
#include "chess/pst.h"

namespace {

constexpr int kFenOk = -1;

// my_fatal may return while a shutdown is already running; the board is then
// left holding the start position so that no caller sees a half-built record.
void board_fail_safe(board_state_t& board) {
  static bool resetting = false;
  if (resetting) return;
  resetting = true;
  board_from_fen(board, START_FEN);
  resetting = false;
}

int king_on_back_rank(const board_state_t& board, int colour) {
  const int king = colour == WHITE ? WHITE_KING : BLACK_KING;
  for (int file = 0; file < 8; ++file) {
    const int sq = square_make(file, colour == WHITE ? 0 : 7);
    if (board.squares[sq] == king) return sq;
  }
  return 0;
}

// One letter of the castling field: K, Q, k, q or a rook's file. A letter
// whose king or rook is not in place is dropped silently.
void castling_letter(board_state_t& board, char letter, bool chess960) {
  const int colour = letter >= 'a' ? BLACK : WHITE;
  const char lower = static_cast<char>(colour == BLACK ? letter : letter - 'A' + 'a');
  const int king = king_on_back_rank(board, colour);
  if (king == 0) return;
  const int rook_code = colour == WHITE ? WHITE_ROOK : BLACK_ROOK;
  const int rank = colour == WHITE ? 0 : 7;
  int rook = 0;
  if (lower == 'k' || lower == 'q') {
    // The outermost rook on that side of the king.
    const bool king_side = lower == 'k';
    for (int file = king_side ? 7 : 0; file != square_file(king); file += king_side ? -1 : 1) {
      if (board.squares[square_make(file, rank)] == rook_code) {
        rook = square_make(file, rank);
        break;
      }
    }
  } else {
    const int sq = square_make(lower - 'a', rank);
    if (board.squares[sq] == rook_code && sq != king) rook = sq;
  }
  if (rook == 0) return;
  const bool king_side = rook > king;
  if (!chess960 && (square_file(king) != 4 || square_file(rook) != (king_side ? 7 : 0))) return;
  const int right = castle_right(colour, king_side);
  board.castle_flags |= 1 << right;
  board.castle_rook[right] = rook;
}

bool is_castling_letter(char ch) {
  return ch == 'K' || ch == 'Q' || ch == 'k' || ch == 'q' || (ch >= 'A' && ch <= 'H') || (ch >= 'a' && ch <= 'h');
}

// Parses text into board; kFenOk, or the index of the rejected character.
int parse_fen(board_state_t& board, const char* text, bool chess960) {
  for (int& cell : board.squares) cell = SQUARE_BORDER;
  for (int i = 0; i < 64; ++i) board.squares[sq64_to_square[i]] = PIECE_EMPTY;
  board.side_to_move = -1;
  board.castle_flags = 0;
  for (int32_t& rook : board.castle_rook) rook = 0;
  board.ep_target = 0;
  board.fifty_count = 0;

  int pos = 0;
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      char ch = text[pos];
      if (ch >= '1' && ch <= '8') {
        int empties = ch - '0';
        if (file + empties > 8) return pos;
        file += empties;
      } else {
        int code = piece_from_letter(ch);
        if (code == PIECE_EMPTY) return pos;
        board.squares[square_make(file, rank)] = code;
        ++file;
      }
      ++pos;
    }
    if (text[pos] != (rank > 0 ? '/' : ' ')) return pos;
    ++pos;
  }

  if (text[pos] == 'w') {
    board.side_to_move = WHITE;
  } else if (text[pos] == 'b') {
    board.side_to_move = BLACK;
  } else {
    return pos;
  }
  ++pos;
  if (text[pos] != ' ') return pos;
  ++pos;

  const int* sq = board.squares;
  if (text[pos] == '-') {
    ++pos;
  } else {
    for (; is_castling_letter(text[pos]); ++pos) castling_letter(board, text[pos], chess960);
  }
  if (text[pos] != ' ') return pos;
  ++pos;

  if (text[pos] == '-') {
    ++pos;
  } else {
    if (text[pos] < 'a' || text[pos] > 'h') return pos;
    int file = text[pos] - 'a';
    ++pos;
    if (text[pos] != (board.side_to_move == WHITE ? '6' : '3')) return pos;
    int ep = square_make(file, text[pos] - '1');
    ++pos;
    // Kept only when a pawn of the side to move can actually capture there.
    int me = board.side_to_move;
    int behind = ep ^ 16;
    if (sq[ep] == PIECE_EMPTY && sq[behind] == pawn_code[me ^ 1] &&
        (sq[behind - 1] == pawn_code[me] || sq[behind + 1] == pawn_code[me])) {
      board.ep_target = ep;
    }
  }

  if (text[pos] == ' ' && text[pos + 1] >= '0' && text[pos + 1] <= '9') {
    ++pos;
    int count = 0;
    for (; text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      count = count * 10 + (text[pos] - '0');
      if (count > FIFTY_COUNT_LIMIT) count = FIFTY_COUNT_LIMIT;
    }
    board.fifty_count = count;
  }
  return kFenOk;
}

// Keeps the castling rights whose king and rook stand where castling needs
// them and builds the masks that take a right away when its king or rook
// moves or its rook is captured.
void castling_init(board_state_t& board) {
  for (uint8_t& mask : board.castle_mask) mask = 15;
  for (int right = 0; right < 4; ++right) {
    const int bit = 1 << right;
    const int colour = right >> 1;
    const bool king_side = (right & 1) == 0;
    int rook = board.castle_rook[right];
    board.castle_rook[right] = 0;
    if ((board.castle_flags & bit) == 0) continue;
    const int back_rank = colour == WHITE ? 0 : 7;
    if (!square_is_on_board(rook) || square_rank(rook) != back_rank ||
        board.squares[rook] != (colour == WHITE ? WHITE_ROOK : BLACK_ROOK))
      rook = square_make(king_side ? 7 : 0, back_rank);
    const int king = board_king_square(board, colour);
    if (square_rank(king) != back_rank || board.squares[rook] != (colour == WHITE ? WHITE_ROOK : BLACK_ROOK) ||
        (rook > king) != king_side) {
      board.castle_flags &= ~bit;
      continue;
    }
    board.castle_rook[right] = rook;
    board.castle_mask[square_to_sq64[rook]] &= static_cast<uint8_t>(~bit);
    board.castle_mask[square_to_sq64[king]] &= static_cast<uint8_t>(~bit);
  }
}

}  // namespace

void board_from_fen(board_state_t& board, const char* text, bool chess960) {
  const int pos = parse_fen(board, text, chess960);
  if (pos != kFenOk) {
    my_fatal("board_from_fen(): bad FEN (pos=%d)\n", pos);
    board_fail_safe(board);
    return;
  }
  board_init_list(board);
}

const char* board_try_from_fen(board_state_t& board, const char* text, bool chess960, int* bad_pos) {
  *bad_pos = parse_fen(board, text, chess960);
  if (*bad_pos != kFenOk) return "bad FEN";
  return board_init_list_checked(board);
}

void board_init_list(board_state_t& board) {
  if (board_init_list_checked(board) == nullptr) return;
  my_fatal("board_init_list(): illegal position\n");
  board_fail_safe(board);
}

const char* board_init_list_checked(board_state_t& board) {
  for (int& index : board.list_index) index = -1;
  board.total_pieces = 0;
  for (int& tally : board.piece_tally) tally = 0;
  if (board.side_to_move != WHITE && board.side_to_move != BLACK) return "no side to move";
  // The clock may have been set by a caller; the key stack holds one key per counted ply.
  if (board.fifty_count < 0) board.fifty_count = 0;
  if (board.fifty_count > FIFTY_COUNT_LIMIT) board.fifty_count = FIFTY_COUNT_LIMIT;

  for (int colour = WHITE; colour <= BLACK; ++colour) {
    board.material_sum[colour] = 0;
    int count = 0;
    for (int i = 0; i < 64; ++i) {
      int sq = sq64_to_square[i];
      int code = board.squares[sq];
      if (code == PIECE_EMPTY) continue;
      if (piece_index12[code] < 0) return "a square holds no known piece";
      if (piece_is_pawn(code) || !piece_has_colour(code, colour)) continue;
      if (count >= 16) return "more than 16 pieces of one colour";
      board.piece_list[colour][count] = sq;
      board.list_index[sq] = count++;
      ++board.total_pieces;
      ++board.piece_tally[piece_index12[code]];
      if (!piece_is_king(code)) board.material_sum[colour] += piece_value[code];
    }
    if (board.piece_tally[INDEX_WHITE_KING + colour] != 1) return "a side without exactly one king";
    if (board.piece_tally[INDEX_WHITE_BISHOP] >= 10) log_console_warning("illegal position!\n");
    board.piece_list[colour][count] = 0;
    board.piece_count[colour] = count;

    // Stable insertion sort by descending order: king, queens, rooks, bishops, knights.
    int* list = board.piece_list[colour];
    for (int i = 1; i < count; ++i) {
      int sq = list[i];
      int order = piece_order[board.squares[sq]];
      int j = i;
      for (; j > 0 && piece_order[board.squares[list[j - 1]]] < order; --j) list[j] = list[j - 1];
      list[j] = sq;
    }
    for (int i = 0; i < count; ++i) board.list_index[list[i]] = i;

    for (int& bits : board.pawn_file_bits[colour]) bits = 0;
    int pawns = 0;
    for (int i = 0; i < 64; ++i) {
      int sq = sq64_to_square[i];
      if (board.squares[sq] != pawn_code[colour]) continue;
      if (pawns >= 8) return "more than 8 pawns of one colour";
      if (square_promotion_rank[sq]) return "a pawn on the first or last rank";
      board.pawn_list[colour][pawns] = sq;
      board.list_index[sq] = pawns++;
      ++board.total_pieces;
      ++board.piece_tally[piece_index12[pawn_code[colour]]];
      board.pawn_file_bits[colour][sq & 15] |= 1 << (square_relative_rank(sq, colour) - 4);
      board.material_sum[colour] += piece_value[pawn_code[colour]];
    }
    board.pawn_list[colour][pawns] = 0;
    board.pawn_count[colour] = pawns;
    if (count + pawns > 16) return "more than 16 pieces of one colour";
  }

  board.capture_square = 0;
  board.moved_piece = 0;
  board.pst_opening = 0;
  board.pst_endgame = 0;
  board.occupied = 0;
  for (int i = 0; i < 64; ++i) {
    int code = board.squares[sq64_to_square[i]];
    if (code == PIECE_EMPTY) continue;
    board.occupied |= uint64_t{1} << i;
    board.pst_opening += pst_table[piece_index12[code]][i].opening;
    board.pst_endgame += pst_table[piece_index12[code]][i].endgame;
  }
  castling_init(board);
  board.hash_key = key_compute_full(board);
  board.pawn_hash_key = key_compute_pawn(board);
  board.material_hash_key = key_compute_material(board);

  // The whole stack is cleared: slots above the top are kept zero by unmake.
  for (uint64_t& key : board.key_stack) key = 0;
  board.key_stack_top = board.fifty_count;

  // The side that has just moved must not have left its king attacked, and no
  // legal game gives more than two checks at once (check_info_t holds two).
  int me = board.side_to_move;
  if (square_is_attacked(board, board_king_square(board, me ^ 1), me)) return "the side not to move is in check";
  if (checker_count_full(board) > 2) return "more than two pieces give check";
  return nullptr;
}
