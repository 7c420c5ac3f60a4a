/*
 * Keeps what a restarted engine needs to reach the GUI's state again: the options set, whether a
 * new game began, the last position and the search in progress. record classifies each GUI line
 * and updates this state. restore_lines gives the setup lines to replay, and resume_lines gives
 * the search again with the clocks reduced by the time already spent. While a search runs,
 * position, setoption and ucinewgame lines are not recorded.
 */
#include "supervisor/session_state.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "uci/setoption.h"

namespace {

bool starts_with(const std::string& line, std::string_view prefix) { return line.rfind(prefix, 0) == 0; }

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only ' ' separates words; a run of blanks counts as one separator.
int count_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (const char c : text) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

// A clock that was given, less what is used up; a clock already at or below
// zero stays as it was ("no time left").
int64_t time_left(int64_t given, int64_t used) { return given > 0 ? std::max<int64_t>(1, given - used) : given; }

}  // namespace

// The side starts from the fen's side field and flips with each played move, so the parity of the
// move count is xored in. For example, "position startpos moves e2e4 e7e5 g1f3" has 3 moves,
// giving side 1.
int position_side_to_move(const std::string& line) {
  int side = 0;
  const std::size_t fen = line.find("fen ");
  if (fen != std::string::npos) {
    // The board field ends at the first blank after "fen ", so the next character is the side
    // field.
    const std::size_t board_end = line.find(' ', fen + 4);
    if (board_end != std::string::npos && board_end + 1 < line.size() && line[board_end + 1] == 'b') side = 1;
  }
  const std::size_t moves = line.find("moves ");
  if (moves != std::string::npos) side ^= count_words(std::string_view(line).substr(moves + 6)) & 1;
  return side;
}

GuiLine SessionState::record(const std::string& line, int64_t now_ms) {
  if (line == "quit") return GuiLine::Quit;
  if (line == "isready") return GuiLine::IsReady;
  if (line == "uci") return GuiLine::Uci;
  if (starts_with(line, "go ")) {
    // A second go during a search leaves the recorded search unchanged.
    if (searching_) return GuiLine::Recorded;  // the engine ignores it as well
    search_ = SearchInProgress{};
    search_.sLine = line;
    // bComplete records whether go_parameters_read accepted the whole line. When it did not,
    // resume_lines rebuilds the line from the parsed fields instead of replaying it.
    search_.bComplete = go_parameters_read(line.c_str(), search_.go);
    search_.nStartMs = now_ms;
    search_.nSideToMove = position_side_to_move(position_);
    searching_ = true;
    return GuiLine::Recorded;
  }
  if (line == "stop") {
    if (searching_) search_.bStopped = true;
    return GuiLine::Recorded;
  }
  if (line == "ponderhit") {
    // Only the first ponderhit of a ponder search counts, and its time is where the clock starts
    // running.
    if (searching_ && search_.go.bPonder && !search_.bPonderHit) {
      search_.bPonderHit = true;
      search_.nPonderHitMs = now_ms;
    }
    return GuiLine::Recorded;
  }
  if (starts_with(line, "position ")) {
    if (!searching_) position_ = line;
    return GuiLine::Recorded;
  }
  if (starts_with(line, "setoption ")) {
    std::string name, value;
    if (searching_ || !setoption_split(line.c_str(), name, value)) return GuiLine::Recorded;
    const std::string key = lower_case(name);
    // Keys are compared in lower case. A repeated option removes its earlier line, so the latest
    // value wins and moves to the end of the replay order.
    options_.erase(std::remove_if(options_.begin(), options_.end(), [&](const Option& o) { return o.sKey == key; }),
                   options_.end());
    options_.push_back({key, line});
    return GuiLine::Recorded;
  }
  if (line == "ucinewgame") {
    if (!searching_) new_game_ = true;
    return GuiLine::Recorded;
  }
  // Lines not recorded are returned as Other for the caller to handle.
  return GuiLine::Other;
}

std::vector<std::string> SessionState::restore_lines() const {
  std::vector<std::string> lines;
  // The order is options first, then ucinewgame, then the position the search starts from.
  for (const Option& option : options_) lines.push_back(option.sLine);
  if (new_game_) lines.push_back("ucinewgame");
  if (!position_.empty()) lines.push_back(position_);
  return lines;
}

std::vector<std::string> SessionState::resume_lines(int64_t now_ms, int64_t margin_ms) const {
  if (!searching_) return {};
  const SearchInProgress& s = search_;
  const GoParameters& go = s.go;
  const bool clock = go.bWtimeGiven || go.bBtimeGiven || go.bMovetimeGiven;
  std::vector<std::string> lines;
  const bool pondering = go.bPonder && !s.bPonderHit;
  // The line is replayed verbatim only when it parsed whole, no ponderhit came, and it is a ponder
  // or infinite search or has no clock.
  if (s.bComplete && !s.bPonderHit && (go.bPonder || go.bInfinite || !clock)) {
    lines.push_back(s.sLine);  // nothing of it depends on the time that has passed
  } else {
    // The GUI's clock runs from the "go", or from the "ponderhit" of a ponder
    // search; it stands still while the engine ponders. A line with a keyword
    // that missed its argument is given without it: it ended the engine.
    const int64_t used =
        pondering ? 0 : now_ms - (s.bPonderHit ? s.nPonderHitMs : s.nStartMs) + margin_ms;
    std::string text = "go";
    const auto add = [&text](const char* keyword, int64_t value) {
      text += std::string(" ") + keyword + " " + std::to_string(value);
    };
    // Only the side to move's clock has run. For example, a go at 10000 ms, now 13000 and a margin
    // of 100 give used = 3100, so wtime 60000 becomes 56900.
    if (go.bWtimeGiven) add("wtime", s.nSideToMove == 0 ? time_left(go.wtime, used) : go.wtime);
    if (go.bBtimeGiven) add("btime", s.nSideToMove == 1 ? time_left(go.btime, used) : go.btime);
    if (go.winc != kGoNotGiven) add("winc", go.winc);
    if (go.binc != kGoNotGiven) add("binc", go.binc);
    if (go.movestogo != kGoNotGiven) add("movestogo", go.movestogo);
    if (go.depth != kGoNotGiven) add("depth", go.depth);
    if (go.nodes != kGoNotGiven) add("nodes", go.nodes);
    if (go.mate != kGoNotGiven) add("mate", go.mate);
    // A fixed move time is shortened by the same spent time, keeping at least 1.
    if (go.bMovetimeGiven) add("movetime", time_left(go.movetime, used));
    if (go.bInfinite) text += " infinite";
    if (pondering) text += " ponder";
    lines.push_back(text);
  }
  // A stop that already arrived is sent after the go, so the restarted engine ends that search as
  // well.
  if (s.bStopped) lines.push_back("stop");
  return lines;
}
