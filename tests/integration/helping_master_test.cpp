// A master that helps its slaves while it waits, through the real binary:
// every help item is answered exactly once (a second answer would show as a
// result for a move no slave holds), and a job of more processes than cores
// ends its searches. (A stop that comes while the master helps is rare in a
// real search, help items being short: tests/distributed/helping_test.cpp
// brings it about.)
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kPositions[] = {
    "rq2r1k1/5pp1/p7/4bNP1/1p2P2P/5Q2/PP4K1/5R1R w - - 0 1",
    "5r1k/p1q2pp1/1pb4p/n3R1NQ/7P/3B1P2/2P3P1/7K w - - 0 1",
    "r5k1/pp2p1bp/6p1/n1p1P3/2qP1NP1/2PQB3/P5PP/R4K2 b - - 0 1",
    "3r1rk1/1p3pnp/p3pBp1/1qPpP3/1P1P2R1/P2Q3R/6PP/6K1 w - - 0 1",
    "rnb1k2r/pp2qppp/3p1n2/2pp2B1/1bP5/2N1P3/PP2NPPP/R2QKB1R w KQkq - 0 1",
    "2r3k1/pbr1q2p/1p2pnp1/3p4/3P1P2/1P1BR3/PB1Q2PP/5RK1 w - - 0 1",
};

// What the job's log says of the help and of every rank's work items.
struct HelpLog {
  std::map<int, std::map<std::string, int64_t>> counters;  // rank -> counter -> value
  std::map<int, int64_t> searched;                         // rank -> help items searched
  std::map<int, int64_t> ended;                            // rank -> of those, ended for its own search
  int answered_twice = 0;  // results for a move no slave holds any more

  void take(const std::string& line) {
    static const std::regex counter("^.{23} +(\\d+):INFO (nTotal\\w+Count) (\\d+)$");
    static const std::regex help("^.{23} +(\\d+):INFO help while waiting: \\d+ requests, (\\d+) items searched "
                                 "\\((\\d+) ended for the own search\\).*");
    static const std::regex twice("^.{23} +\\d+:WARNING YBWCManager_ProcessSlaveResult.* but the move is not held by "
                                  "a slave.*");
    std::smatch m;
    if (std::regex_match(line, m, counter)) counters[std::stoi(m[1])][m[2]] = std::stoll(m[3]);
    if (std::regex_match(line, m, help)) {
      searched[std::stoi(m[1])] = std::stoll(m[2]);
      ended[std::stoi(m[1])] = std::stoll(m[3]);
    }
    if (std::regex_match(line, twice)) ++answered_twice;
  }

  void expect_every_item_finished_or_aborted() const {
    for (const auto& [rank, c] : counters)
      EXPECT_EQ(c.at("nTotalWorkStartedCount"), c.at("nTotalWorkFinishedCount") + c.at("nTotalWorkAbortedCount"))
          << "rank " << rank;
  }
};

class HelpingMaster : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    static std::atomic<int> counter{0};
    host_ = "helping-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator("/dev/shm/")) {
      const std::string name = entry.path().filename().string();
      if (name.find("." + host_) != std::string::npos) {
        ADD_FAILURE() << "left behind: " << name;
        fs::remove(entry.path());
      }
    }
    fs::remove_all(dir_);
  }

  std::unique_ptr<EngineProcess> start(int processes) {
    auto engine = std::make_unique<EngineProcess>(engine_command(processes), dir_,
                                                  std::vector<std::string>{"QUORREL_PROCESSOR_NAME=" + host_});
    engine->send_line("uci");
    EXPECT_EQ(engine->read_until("uciok", 60s).back(), "uciok");
    engine->send_line("setoption name OwnBook value false");
    engine->send_line("setoption name Log To Stdout value true");
    engine->send_line("setoption name Debug Level value 4");
    engine->send_line("setoption name Help Slaves While Waiting value true");
    // Every rank searches, also more ranks than the machine has processors.
    engine->send_line("setoption name Searching Processes Per Host value " + std::to_string(processes));
    return engine;
  }

  // Reads up to a line that starts with `until`, taking every log line; empty on time-out.
  std::string read_to(EngineProcess& engine, const std::string& until, std::chrono::seconds timeout = 120s) {
    while (auto line = engine.read_line(timeout)) {
      log_.take(*line);
      if (line->rfind(until, 0) == 0) return *line;
    }
    return "";
  }

  void quit(EngineProcess& engine) {
    engine.send_line("quit");
    while (auto line = engine.read_line(120s)) log_.take(*line);
    EXPECT_EQ(engine.wait_exit(60s), 0);
  }

  static bool legal(const std::string& fen, const std::string& bestmove_line) {
    return referee_finds_legal("fen " + fen, bestmove_line);
  }

  std::string dir_;
  std::string host_;
  HelpLog log_;
};

TEST_F(HelpingMaster, EveryHelpItemIsAnsweredOnce) {
  auto engine = start(2);
  for (const char* fen : kPositions) {
    engine->send_line("ucinewgame");
    engine->send_line("position fen " + std::string(fen));
    engine->send_line("go depth 10");
    const std::string best = read_to(*engine, "bestmove ");
    ASSERT_FALSE(best.empty()) << fen;
    EXPECT_TRUE(legal(fen, best)) << fen << ": " << best;
  }
  quit(*engine);
  EXPECT_GT(log_.searched[0], 0) << "the root master never helped";
  EXPECT_EQ(log_.answered_twice, 0);
  log_.expect_every_item_finished_or_aborted();
}

TEST_F(HelpingMaster, FourProcessesOnTwoCoresEndTheirSearches) {
  auto engine = start(4);
  for (int i = 0; i < 3; ++i) {
    engine->send_line("ucinewgame");
    engine->send_line("position fen " + std::string(kPositions[i]));
    engine->send_line("go depth 10");
    const std::string best = read_to(*engine, "bestmove ", 90s);
    ASSERT_FALSE(best.empty()) << kPositions[i];
    EXPECT_TRUE(legal(kPositions[i], best)) << kPositions[i] << ": " << best;
  }
  quit(*engine);
  EXPECT_EQ(log_.answered_twice, 0);
  log_.expect_every_item_finished_or_aborted();
}

}  // namespace
