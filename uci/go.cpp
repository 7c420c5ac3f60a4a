/*
 * Parses the words of a "go" line into GoParameters, turns the "searchmoves" texts into legal
 * moves, and starts the search. go_parameters_read walks the line with next_token; a table maps
 * each numeric keyword to a member pointer and, for three of them, a flag recording that it
 * appeared. "searchmoves" gathers words until the next keyword, which the main loop then reads as
 * usual. parse_go copies the set-up position into one static limits record, allocates time,
 * filters the search moves and runs search_go.
 */
#include "uci/go.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/fatal.h"
#include "chess/legality.h"
#include "chess/move.h"
#include "search/driver.h"
#include "uci/uci_send.h"

namespace {

// Next blank-separated token of text at *pos; empty at the end.
std::string_view next_token(const char* text, std::size_t* pos) {
  while (text[*pos] == ' ') ++*pos;
  // The returned view points into text itself; at the terminating NUL it is empty. Example: "go
  // depth 5" from 0 gives "go" with *pos 2, then "depth" with *pos 8.
  const std::size_t start = *pos;
  while (text[*pos] != '\0' && text[*pos] != ' ') ++*pos;
  return std::string_view(text + start, *pos - start);
}

// A decimal number as far as it reads; values beyond 64 bits saturate, text
// that is not a number reads as 0.
int64_t token_to_number(std::string_view token) {
  char buffer[32];
  // Tokens are cut to 31 characters; strtoll reads leading digits, so "12abc" gives 12 and "abc"
  // gives 0.
  const std::size_t length = std::min(token.size(), sizeof buffer - 1);
  std::memcpy(buffer, token.data(), length);
  buffer[length] = '\0';
  errno = 0;
  return std::strtoll(buffer, nullptr, 10);
}

}  // namespace

bool go_parameters_read(const char* text, GoParameters& go) {
  // Every field not named on the line keeps its default, and every given flag starts false.
  go = GoParameters{};

  struct NumberKeyword {
    const char* name;
    int64_t GoParameters::*field;
    bool GoParameters::*given;
  };
  // Only btime, wtime and movetime record that they were named, so a given 0 differs from an
  // absent keyword.
  static constexpr NumberKeyword kNumbers[] = {
      {"binc", &GoParameters::binc, nullptr},
      {"btime", &GoParameters::btime, &GoParameters::bBtimeGiven},
      {"depth", &GoParameters::depth, nullptr},
      {"mate", &GoParameters::mate, nullptr},
      {"movestogo", &GoParameters::movestogo, nullptr},
      {"movetime", &GoParameters::movetime, &GoParameters::bMovetimeGiven},
      {"nodes", &GoParameters::nodes, nullptr},
      {"winc", &GoParameters::winc, nullptr},
      {"wtime", &GoParameters::wtime, &GoParameters::bWtimeGiven},
  };

  auto is_keyword = [](std::string_view word) {
    if (word == "infinite" || word == "ponder" || word == "searchmoves") return true;
    for (const NumberKeyword& keyword : kNumbers)
      if (word == keyword.name) return true;
    return false;
  };

  std::size_t pos = 0;
  // The loop ends at the first empty token, the end of the line; "go" itself matches no keyword
  // and is skipped.
  for (std::string_view token = next_token(text, &pos); !token.empty(); token = next_token(text, &pos)) {
    if (token == "searchmoves") {
      // The moves run up to the next keyword.
      for (std::size_t after = pos;; after = pos) {
        const std::string_view move = next_token(text, &pos);
        if (move.empty() || is_keyword(move)) {
          pos = after;
          break;
        }
        if (!go.searchmoves.empty()) go.searchmoves += ' ';
        go.searchmoves.append(move);
      }
      continue;
    }
    if (token == "infinite") {
      go.bInfinite = true;
      continue;
    }
    if (token == "ponder") {
      go.bPonder = true;
      continue;
    }
    for (const NumberKeyword& keyword : kNumbers) {
      if (token != keyword.name) continue;
      // The next word is taken whatever it is: "depth wtime 100" sets depth to 0 and skips "100".
      const std::string_view argument = next_token(text, &pos);
      if (argument.empty()) return false;
      go.*keyword.field = token_to_number(argument);
      // The flag is set even when the value reads as 0.
      if (keyword.given != nullptr) go.*keyword.given = true;
      break;
    }
    // Every other word: ignored.
  }
  return true;
}

void go_parameters_parse(const char* text, GoParameters& go) {
  if (!go_parameters_read(text, go)) my_fatal("parse_go(): missing argument\n");
}

void searchmoves_read(const std::string& texts, const board_state_t& board, move_list_t& moves) {
  moves.count = 0;
  std::size_t pos = 0;
  for (std::string_view text = next_token(texts.c_str(), &pos); !text.empty(); text = next_token(texts.c_str(), &pos)) {
    const std::string token(text);
    const move_t move = move_from_text(token.c_str(), board);
    // Beyond 256 moves, further moves get the same report as illegal ones.
    if (move != MOVE_NONE && move_is_legal(board, move) && moves.count < 256) {
      moves.moves[moves.count++] = move;
    } else {
      uci_send("info string searchmoves: %s is not a legal move here", token.c_str());
    }
  }
  // Nothing is reported when no moves were given; either way an empty list leaves every move to
  // the search.
  if (moves.count == 0 && !texts.empty()) uci_send("info string searchmoves names no legal move: every move is searched");
}

void parse_go(const char* line) {
  GoParameters go;
  go_parameters_parse(line, go);
  // The limits hold a whole position: one record for the process, not one on
  // the stack of every "go".
  static search_limits_t limits;
  // The search works on a copy of the board the last accepted "position" set up; it must be in
  // place before time_allocate and searchmoves_read, which both read it.
  limits.board = search_input_board();
  time_allocate(go, limits.board.side_to_move, time_options_read(), limits);
  searchmoves_read(go.searchmoves, limits.board, limits.searchmoves);
  search_go(limits);
}
