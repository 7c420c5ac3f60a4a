#pragma once
// The "position" command: "startpos" or "fen <FEN>", then "moves ...".

// Sets up the position for the next search. A FEN that does not read, or a
// position that cannot be played (no king, the side not to move in check,
// ...), is refused with an "info string" that says why: the previous
// position stays and false is returned. "UCI_Chess960" decides how the
// castling field and castling moves are read. A move that is not legal ends
// the move list there.
bool position_set_up(char* line);
// The same, for the callers that have nothing to do with the answer.
void parse_position(char* line);
