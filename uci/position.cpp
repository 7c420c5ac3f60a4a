#include "uci/position.h"

#include <cstring>

#include "base/log.h"
#include "base/option.h"
#include "base/ybwc_manager.h"
#include "chess/board.h"
#include "chess/legality.h"
#include "chess/make.h"
#include "chess/move.h"
#include "search/driver.h"
#include "uci/uci_send.h"

namespace {

// Plays the moves of "moves ..." on the board. A token that does not parse or
// is not legal here stops the list there: playing it could corrupt the board,
// and every later move would be read in the wrong position anyway.
void play_moves(board_state_t& board, const char* text) {
  while (*text == ' ') ++text;
  while (*text != '\0') {
    const char* end = text;
    while (*end != '\0' && *end != ' ') ++end;
    const move_t move = move_from_text(text, board);
    if (move == MOVE_NONE || !move_is_legal(board, move)) {
      QLOG(3, "WARNING parse_position(... illegal or unreadable move <%.*s>, remaining moves ignored\n",
           static_cast<int>(end - text), text);
      uci_send("info string move %.*s is not legal here: it and the moves after it are ignored",
               static_cast<int>(end - text), text);
      return;
    }
    board_play_move(board, move);
    text = end;
    while (*text == ' ') ++text;
  }
}

}  // namespace

bool position_set_up(char* line) {
  char* fen = std::strstr(line, "fen ");
  char* moves = std::strstr(line, "moves ");
  if (fen != nullptr) {
    fen += 4;
    if (moves != nullptr && moves > fen) moves[-1] = '\0';
  }
  // The position is read on a board of its own: one that is refused leaves
  // the previous position as it was.
  static board_state_t board;
  int bad_pos = -1;
  const char* text = fen != nullptr ? fen : START_FEN;
  const char* error = board_try_from_fen(board, text, option_get_bool("UCI_Chess960"), &bad_pos);
  if (error != nullptr) {
    QLOG(1, "ERROR parse_position(... position refused: %s\n", error);
    if (bad_pos >= 0) {
      uci_send("info string position refused: bad FEN at character %d of \"%s\"", bad_pos + 1, text);
    } else {
      uci_send("info string position refused: illegal position (%s)", error);
    }
    return false;
  }
  if (moves != nullptr) play_moves(board, moves + 6);
  search_input_board() = board;
  return true;
}

void parse_position(char* line) { position_set_up(line); }
