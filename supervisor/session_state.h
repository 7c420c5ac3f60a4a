#pragma once
// What a supervisor between the GUI and the engine remembers of the GUI's
// lines, so that a restarted engine can be brought back to where the dead one
// was: the options, the last new game and position, and a running search with
// its parameters, start time, "ponderhit" and "stop". Lines are judged as the
// command loop judges them: a command the engine would ignore (a "position"
// during a search, a malformed "setoption") changes nothing here either.
#include <cstdint>
#include <string>
#include <vector>

#include "uci/go.h"

// What the supervisor does with a GUI line besides recording it.
enum class GuiLine {
  Recorded,  // its whole effect is in the state: a restarted engine gets it by the restore
  IsReady,   // owes the GUI a "readyok"
  Uci,       // owes the GUI the handshake up to "uciok"
  Quit,
  Other,     // passed on as it is
};

struct SearchInProgress {
  std::string sLine;  // as the GUI sent it
  GoParameters go;
  bool bComplete = true;  // no keyword missed its argument
  int64_t nStartMs = 0;  // when the GUI sent it
  int nSideToMove = 0;   // 0 white, 1 black
  bool bPonderHit = false;
  int64_t nPonderHitMs = 0;
  bool bStopped = false;
};

class SessionState {
 public:
  // Records one GUI line (its line end removed) that arrived at now_ms.
  GuiLine record(const std::string& line, int64_t now_ms);
  // The engine wrote "bestmove": the search is over.
  void search_ended() { searching_ = false; }
  bool searching() const { return searching_; }
  const SearchInProgress& search() const { return search_; }

  // The commands that bring a fresh engine (its handshake done) to the
  // recorded options, new game and position, in that order.
  std::vector<std::string> restore_lines() const;
  // The commands that continue the running search when sent at now_ms, empty
  // when none runs. A clock search gets the time left on the GUI's clock less
  // margin_ms; a search after its "ponderhit" is no longer a ponder search;
  // one the GUI stopped is stopped again at once.
  std::vector<std::string> resume_lines(int64_t now_ms, int64_t margin_ms) const;

 private:
  struct Option {
    std::string sKey;  // the name in lower case
    std::string sLine;
  };
  std::vector<Option> options_;  // in the order of their last setting
  bool new_game_ = false;
  std::string position_;
  bool searching_ = false;
  SearchInProgress search_;
};

// The side to move after a "position" line: the FEN's side, then one change
// per move of its move list. 0 white, 1 black.
int position_side_to_move(const std::string& line);
