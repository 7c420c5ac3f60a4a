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

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto& kPositions = kTesterPositions;

// What the job's log says of the help and of every rank's work items.
struct HelpLog : LogCounters {
  std::map<int, int64_t> searched;                         // rank -> help items searched
  std::map<int, int64_t> ended;                            // rank -> of those, ended for its own search
  int answered_twice = 0;  // results for a move no slave holds any more

  void take(const std::string& line) {
    static const std::regex help("^.{23} +(\\d+):INFO help while waiting: \\d+ requests, (\\d+) items searched "
                                 "\\((\\d+) ended for the own search\\).*");
    static const std::regex twice("^.{23} +\\d+:WARNING YBWCManager_ProcessSlaveResult.* but the move is not held by "
                                  "a slave.*");
    std::smatch m;
    LogCounters::take(line);
    if (std::regex_match(line, m, help)) {
      searched[std::stoi(m[1])] = std::stoll(m[2]);
      ended[std::stoi(m[1])] = std::stoll(m[3]);
    }
    if (std::regex_match(line, twice)) ++answered_twice;
  }
};

class HelpingMaster : public LoggedJobTest<HelpLog> {
 protected:
  std::unique_ptr<EngineProcess> start(int processes) {
    return start_logged(processes, "helping", {{"Debug Level", "4"}, {"Help Slaves While Waiting", "true"}});
  }

  static bool legal(const std::string& fen, const std::string& bestmove_line) {
    return referee_finds_legal("fen " + fen, bestmove_line);
  }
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
