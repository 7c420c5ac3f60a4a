/*
 * Checks the board module's square numbering, FEN reading, position checks and move text. Squares
 * sit in a padded 256-entry layout with 64 playing squares, and square_to_sq64 and sq64_to_square
 * convert between it and 0..63 indices. Boards come from board_from, and the tests compare the
 * fields board_from_fen derives, such as counts, piece lists, castling and en-passant. Death tests
 * require bad FEN or an illegal position to end the process with code 1 and a fixed message, and
 * move_from_text results are checked against the encoding of from-square times 64 plus to-square.
 */
#include "chess/board.h"

#include <gtest/gtest.h>

#include "chess/attack.h"
#include "chess_test_util.h"

TEST(BoardSquares, NumberingAndText) {
  EXPECT_EQ(square_make(0, 0), 68);
  EXPECT_EQ(square_make(7, 7), 187);
  EXPECT_EQ(sq64_to_square[8], 84);
  EXPECT_EQ(square_to_sq64[SQ_H8], 63);
  // Border squares map to -1, not to a 0..63 index.
  EXPECT_EQ(square_to_sq64[0], -1);
  int playing = 0;
  // Of the 256 indices only the 8 by 8 block counts as playing squares.
  for (int sq = 0; sq < 256; ++sq) playing += square_is_on_board(sq);
  EXPECT_EQ(playing, 64);
  char text[3];
  EXPECT_STREQ(square_to_text(SQ_E8, text), "e8");
  EXPECT_EQ(square_relative_rank(sq64_to_square[6 * 8 + 4], BLACK), 5);  // e7 for black
  EXPECT_EQ(piece_from_letter('q'), BLACK_QUEEN);
  EXPECT_EQ(piece_from_letter('x'), PIECE_EMPTY);
  EXPECT_EQ(piece_letter(WHITE_KNIGHT), 'N');
}

TEST(BoardFromFen, StartPositionFields) {
  auto b = board_from(START_FEN);
  EXPECT_EQ(b->side_to_move, WHITE);
  // All four castling rights together give 15.
  EXPECT_EQ(b->castle_flags, 15);
  EXPECT_EQ(b->piece_count[WHITE], 8);
  EXPECT_EQ(b->pawn_count[BLACK], 8);
  EXPECT_EQ(b->total_pieces, 32);
  // King not counted: 800 + 650 + 650 + 1000 + 1000 = 4100.
  EXPECT_EQ(b->material_sum[WHITE], 8 * 100 + 2 * 325 + 2 * 325 + 2 * 500 + 1000);
  // King first, then queen, rooks, bishops, knights in square order.
  const int expected[] = {SQ_E1, SQ_D1, SQ_A1, SQ_H1, SQ_C1, SQ_F1, SQ_B1, SQ_G1, 0};
  // The ninth slot must read 0 after the eight pieces.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b->piece_list[WHITE][i], expected[i]);
  // list_index is the inverse of piece_list: square to slot.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->list_index[b->piece_list[WHITE][i]], i);
  EXPECT_EQ(b->pawn_file_bits[BLACK][4], 1 << 1);  // black a-pawn on its second rank
  EXPECT_EQ(b->squares[0], SQUARE_BORDER);
}

TEST(BoardFromFen, OptionalFieldsAreDroppedOrRead) {
  // Castling letters without king and rook at home are ignored silently.
  EXPECT_EQ(board_from("rnbqkbnr/pppppppp/8/8/8/8/PPPPKPPP/RNBQ1BNR w KQkq - 0 1")->castle_flags, 12);
  // An en-passant square no pawn can use is dropped.
  EXPECT_EQ(board_from("4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1")->ep_target, 0);
  // Only with the white d5 pawn beside the e5 pawn is e6 kept, as square_make(file 4, rank 5).
  EXPECT_EQ(board_from("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1")->ep_target, square_make(4, 5));
  auto b = board_from("4k3/8/8/8/8/8/8/4K3 w - - 37 1");
  EXPECT_EQ(b->fifty_count, 37);
  // The key stack starts as deep as the half-move clock.
  EXPECT_EQ(b->key_stack_top, 37);
  // Without clock fields the clock is 0.
  EXPECT_EQ(board_from("4k3/8/8/8/8/8/8/4K3 w - -")->fifty_count, 0);
}

TEST(BoardFromFen, HalfMoveClockSaturates) {
  // A huge clock must neither overflow the int nor the key stack.
  auto b = board_from("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 1");
  // Both a 20-digit clock and 5000 are cut to FIFTY_COUNT_LIMIT.
  EXPECT_EQ(b->fifty_count, FIFTY_COUNT_LIMIT);
  EXPECT_EQ(b->key_stack_top, FIFTY_COUNT_LIMIT);
  EXPECT_EQ(board_from("4k3/8/8/8/8/8/8/4K3 w - - 5000 1")->fifty_count, FIFTY_COUNT_LIMIT);
}

using BoardFromFenDeath = ::testing::Test;

TEST(BoardFromFenDeath, MalformedTextNamesThePosition) {
  // The text must end the process with exit code 1, and stderr must match the regex.
  auto fen_dies = [](const char* fen, const char* message) {
    EXPECT_EXIT(board_from(fen), ::testing::ExitedWithCode(1), message) << fen;
  };
  // pos is the 0-based offset of the bad character: 9 + 9 = 18 points at the '9'.
  fen_dies("rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "bad FEN \\(pos=18\\)");
  // The ninth 'p' of the second rank sits at 9 + 8 = 17.
  fen_dies("rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "bad FEN \\(pos=17\\)");
  // A rank of seven files reaches '/' at offset 16.
  fen_dies("rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "bad FEN \\(pos=16\\)");
  // Offset 25 is the '3' of e3, a rank that does not fit white to move.
  fen_dies("4k3/8/8/8/8/8/8/4K3 w - e3 0 1", "bad FEN \\(pos=25\\)");
  // Offset 20 is the side letter.
  fen_dies("4k3/8/8/8/8/8/8/4K3 x - - 0 1", "bad FEN \\(pos=20\\)");
  // The text ends at 19, where the side is expected.
  fen_dies("4k3/8/8/8/8/8/8/4K3", "bad FEN \\(pos=19\\)");
  // Anchored: on empty text the whole message is exactly this line.
  fen_dies("", "^board_from_fen\\(\\): bad FEN \\(pos=0\\)\n$");
}

TEST(BoardFromFenDeath, IllegalPositionsAreRefused) {
  auto illegal = [](const char* fen) {
    // Every refusal gives the same exit and message, whatever the rule broken.
    EXPECT_EXIT(board_from(fen), ::testing::ExitedWithCode(1), "^board_init_list\\(\\): illegal position\n$") << fen;
  };
  illegal("8/8/8/8/8/8/8/8 w - - 0 1");                      // no king
  illegal("4k3/8/8/8/8/8/8/3KK3 w - - 0 1");                 // two kings
  illegal("4k2R/8/8/8/8/8/8/4K3 w - - 0 1");                 // side not to move in check
  illegal("P3k3/8/8/8/8/8/8/4K3 w - - 0 1");                 // pawn on the last rank
  illegal("4k3/PPPPPPPP/P7/8/8/8/8/4K3 b - - 0 1");          // nine pawns
  illegal("QQQQkQQQ/QQQQQQQQ/8/8/8/8/8/4K3 b - - 0 1");      // seventeen pieces
  // Three checkers cannot arise in a game and would overrun the check record.
  illegal("4k3/8/8/8/1b6/8/4r3/r3K1n1 w - - 0 1");
}

TEST(BoardFromFen, TenWhiteBishopsAreWarnedAboutOncePerColour) {
  ::testing::internal::CaptureStderr();
  // Ten bishops load all the same, with two warning lines on stderr.
  auto b = board_from("4k3/8/8/8/8/2BBB3/BBBBBBB1/4K3 w - - 0 1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "illegal position!\nillegal position!\n");
  EXPECT_EQ(b->piece_tally[INDEX_WHITE_BISHOP], 10);
  ::testing::internal::CaptureStderr();
  // Nine bishops pass without any output.
  board_from("4k3/8/8/8/8/3BB3/BBBBBBB1/4K3 w - - 0 1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BoardFromFen, DoubleCheckIsAccepted) {
  auto b = board_from("4k3/8/8/8/1b6/8/4r3/4K3 w - - 0 1");
  check_info_t check;
  check_info_compute(check, *b);
  // The slot after the two checkers stays 0.
  EXPECT_EQ(check.checker_count, 2);
  EXPECT_EQ(check.checker_squares[2], 0);
}

TEST(MoveText, RoundTrips) {
  auto b = board_from("4k3/4P3/8/8/8/8/8/R3K2R w KQ - 0 1");
  // From e7 (52) to e8 (60) gives 52 * 64 + 60, with the promotion bits above.
  EXPECT_EQ(move_from_text("e7e8q", *b), 0xB000 | (52 << 6) | 60);
  // King e1 (4) to g1 (6) with the castle kind set.
  EXPECT_EQ(move_from_text("e1g1", *b), MOVE_KIND_CASTLE | (4 << 6) | 6);
  EXPECT_STREQ(move_text(move_from_text("e7e8n", *b)), "e7e8n");
  EXPECT_STREQ(move_text(MOVE_NULL), "null");
  // MOVE_NONE prints with both squares a1.
  EXPECT_STREQ(move_text(MOVE_NONE), "a1a1");
  auto r = board_from("3k4/8/8/8/8/8/8/4R2K w - - 0 1");
  // The same text is a castle only when the king stands on the from-square.
  EXPECT_EQ(move_from_text("e1g1", *r), (4 << 6) | 6);  // a rook on e1: normal move
  auto ep = board_from("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
  EXPECT_EQ(move_kind(move_from_text("d5e6", *ep)), MOVE_KIND_EN_PASSANT);
  // Garbage yields MOVE_NONE without reading past the end.
  for (const char* bad : {"", "e", "e7", "e7e", "i2i4", "e9e8", "e7e8k", "e7e8Q", "xxxx"})
    EXPECT_EQ(move_from_text(bad, *b), MOVE_NONE) << bad;
  // Stops at the blank: e1 (4) to e2 (12).
  EXPECT_EQ(move_from_text("e1e2 e7e8", *b), (4 << 6) | 12);  // a blank ends the token
}
