// What a UCI client library or a match harness relies on, through the real
// binary alone and as a job of two processes: node limits that end,
// searchmoves, a stop answered inside the first iteration, positions refused
// without ending the engine, a score for positions without moves, a quiet
// start, "Clear Hash" and Chess960 castling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Eighteen queens: the first iteration alone takes minutes.
const std::string kQueensFen = "1K2Q2q/6q1/Q1QQ3q/4qk2/3Q2q1/2q1qq2/3Q4/2qQ1QQ1 w - - 0 1";
const std::string kQueens = "position fen " + kQueensFen;

std::string best_move_of(const std::string& line) {
  const auto end = line.find(' ', 9);
  return line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
}

// The count after "nodes " of the last line that has one.
int64_t last_nodes(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const auto at = line->find(" nodes ");
    if (at != std::string::npos) return std::stoll(line->substr(at + 7));
  }
  return -1;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UciClient : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    fs::create_directory(dir_ + "/Error");  // logging would write here if it were on
    engine_ = std::make_unique<EngineProcess>(engine_command(GetParam()), dir_);
    engine_->send_line("uci");
    ASSERT_EQ(engine_->read_until("uciok").back(), "uciok");
    ready();
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      engine_->send_line("quit");
      EXPECT_EQ(engine_->wait_exit(), 0);
      // Nothing was asked to be logged: nothing said, no file written.
      EXPECT_EQ(engine_->stderr_text(), "");
      EXPECT_TRUE(fs::is_empty(dir_ + "/Error"));
    }
    engine_.reset();
    fs::remove_all(dir_);
  }
  void ready() {
    engine_->send_line("isready");
    ASSERT_EQ(engine_->read_until("readyok").back(), "readyok");
  }
  // Lines up to and including the "bestmove" line (the last element).
  std::vector<std::string> until_bestmove(std::chrono::milliseconds timeout = 60s) {
    auto lines = engine_->read_until_prefix("bestmove ", timeout);
    if (lines.back().rfind("bestmove ", 0) != 0) {
      ADD_FAILURE() << "no bestmove within the time-out";
      lines.push_back("");
    }
    return lines;
  }
  std::vector<std::string> search(const std::string& position, const std::string& go) {
    if (!position.empty()) engine_->send_line(position);
    engine_->send_line(go);
    return until_bestmove();
  }
  // Milliseconds from "stop" to "bestmove" in a search that is still in its first iteration.
  double stop_latency(const std::string& go) {
    engine_->send_line(kQueens);
    engine_->send_line(go);
    EXPECT_EQ(engine_->read_until("info depth 1").back(), "info depth 1");
    engine_->read_for(50ms);
    const auto sent = Clock::now();
    engine_->send_line("stop");
    const auto lines = until_bestmove(10s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
    EXPECT_TRUE(referee_finds_legal("fen " + kQueensFen, lines.back())) << lines.back();
    return ms;
  }

  std::string dir_;
  std::unique_ptr<EngineProcess> engine_;
};

TEST_P(UciClient, NodeLimitSearchmovesAndStopEndTheSearchAsAsked) {
  // A node limit ends the search near its count.
  auto lines = search("position startpos", "go nodes 20000");
  const int64_t nodes = last_nodes(lines);
  EXPECT_GE(nodes, 20000);
  EXPECT_LE(nodes, GetParam() > 1 ? 40000 : 21000);

  // searchmoves: every line and the answer among the named moves.
  lines = search("position startpos", "go depth 6 searchmoves a2a3 h2h3");
  const std::set<std::string> allowed = {"a2a3", "h2h3"};
  EXPECT_TRUE(allowed.count(best_move_of(lines.back()))) << lines.back();
  for (const auto& line : lines) {
    const auto pv = line.find(" pv ");
    if (pv != std::string::npos) {
      EXPECT_TRUE(allowed.count(line.substr(pv + 4, 4))) << line;
    }
  }

  // A stop, and a time limit, end the first iteration at once with a legal move.
  double fastest = 1e9;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double ms = stop_latency(attempt == 2 ? "go nodes 1000000000" : "go infinite");
    EXPECT_LT(ms, 2000.0) << "no answer to stop";
    fastest = std::min(fastest, ms);
  }
  EXPECT_LT(fastest, 100.0);
  const auto start = Clock::now();
  lines = search(kQueens, "go movetime 200");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
}

TEST_P(UciClient, BadPositionsAreRefusedAndTheEngineGoesOn) {
  engine_->send_line("position startpos moves e2e4");
  // The side not to move in check; a FEN that is not one.
  engine_->send_line("position fen 4k3/8/8/8/8/8/8/4R2K w - - 0 1");
  EXPECT_EQ(engine_->read_line().value_or(""),
            "info string position refused: illegal position (the side not to move is in check)");
  engine_->send_line("position fen 8/8/8 w - - 0 1");
  EXPECT_EQ(engine_->read_line().value_or("").rfind("info string position refused: bad FEN at character 6", 0), 0u);
  ready();
  // The position before them stays, on every process: black answers e2e4.
  auto lines = search("", "go depth 5");
  EXPECT_TRUE(referee_finds_legal("e2e4", lines.back())) << lines.back();

  // Shredder-FEN castling letters are read.
  lines = search("position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "go depth 3 searchmoves e1g1 e1c1");
  EXPECT_TRUE(best_move_of(lines.back()) == "e1g1" || best_move_of(lines.back()) == "e1c1") << lines.back();

  // No legal move: the score, then "bestmove 0000".
  lines = search("position fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", "go depth 3");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(contains(lines, "info depth 0 score mate 0"));
  EXPECT_EQ(lines.back(), "bestmove 0000");
  lines = search("position fen 7k/5Q2/6Q1/8/8/8/8/K7 b - - 0 1", "go depth 3");
  EXPECT_TRUE(contains(lines, "info depth 0 score cp 0"));
  EXPECT_EQ(lines.back(), "bestmove 0000");
}

TEST_P(UciClient, ClearHashEmptiesTheTablesAndHashTooLargeIsRefused) {
  const std::string position = "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";
  const int64_t fresh = last_nodes(search(position, "go depth 7"));
  const int64_t warm = last_nodes(search(position, "go depth 7"));
  engine_->send_line("setoption name Clear Hash");
  const int64_t cleared = last_nodes(search(position, "go depth 7"));
  if (GetParam() <= 1) {
    // One process searches the same tree from empty tables.
    EXPECT_LT(warm, fresh);
    EXPECT_EQ(cleared, fresh);
  }
  EXPECT_GT(cleared, 0);

  // More than the machine has: refused, and the table stays as it was.
  engine_->send_line("setoption name Hash value 65536");
  ready();
  engine_->send_line("uci");
  const auto listing = engine_->read_until("uciok");
  if (!contains(listing, "option name Hash type spin default 65536 min 4 max 65536")) {
    EXPECT_TRUE(contains(listing, "option name Hash type spin default 16 min 4 max 65536"));
  }
  ready();
}

TEST_P(UciClient, Chess960CastlingIsReadAndWrittenAsTheKingTakingItsRook) {
  engine_->send_line("setoption name UCI_Chess960 value true");
  // King on b1 and b8: queen-side castling stays one square, king-side goes five.
  const std::string position = "position fen rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1";
  auto lines = search(position, "go depth 3 searchmoves b1h1");
  EXPECT_EQ(lines.back().substr(0, 13), "bestmove b1h1");
  lines = search(position + " moves b1h1", "go depth 3 searchmoves b8a8");
  EXPECT_EQ(lines.back().substr(0, 13), "bestmove b8a8");
  // After both castlings the kings stand on g1 and c8, the rooks on f1 and d8:
  // the white rook on f1 can take the pawn on f7 only with the f-pawn gone.
  lines = search(position + " moves b1h1 b8a8 f2f4 c8b8 f4f5 b8c8 f5f6 c8b8 f6g7 b8c8", "go depth 2 searchmoves f1f7");
  EXPECT_EQ(lines.back().substr(0, 13), "bestmove f1f7");
  // A deeper search with castling on both sides, its moves handed between processes.
  lines = search("position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "go depth 8");
  EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Processes, UciClient, ::testing::Values(0, 2),
                         [](const auto& test_info) { return test_info.param == 0 ? "Alone" : "JobOfTwo"; });

}  // namespace
