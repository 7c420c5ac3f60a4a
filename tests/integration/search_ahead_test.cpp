// Ranks that search ahead while they wait, through the real binary: the item
// that ends a search ahead is searched (every item started is finished or
// aborted), the best moves stay legal, and a stop ends the job's search while
// its other rank searches ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>

#include "support/job_fixture.h"

namespace {

using namespace std::chrono_literals;

struct SearchAheadLog : LogCounters {
  std::map<int, int64_t> searches;  // rank -> searches ahead
  std::map<int, int64_t> ended;     // rank -> of those, ended by an item
  int errors = 0;

  void take(const std::string& line) {
    static const std::regex ahead("^.{23} +(\\d+):INFO search ahead: (\\d+) searches, \\d+ nodes, (\\d+) ended by an item$");
    static const std::regex error("^.{23} +\\d+:ERROR .*");
    std::smatch m;
    LogCounters::take(line);
    if (std::regex_match(line, m, ahead)) {
      searches[std::stoi(m[1])] = std::stoll(m[2]);
      ended[std::stoi(m[1])] = std::stoll(m[3]);
    }
    if (std::regex_match(line, error)) ++errors;
  }
};

class SearchAhead : public JobTest {
 protected:
  std::unique_ptr<EngineProcess> start(int processes) {
    auto engine = std::make_unique<EngineProcess>(engine_command(processes), dir_, host_env(new_host("ahead")));
    engine->send_line("uci");
    EXPECT_EQ(engine->read_until("uciok", 60s).back(), "uciok");
    engine->send_line("setoption name OwnBook value false");
    engine->send_line("setoption name Log To Stdout value true");
    engine->send_line("setoption name Search Ahead While Waiting value true");
    engine->send_line("setoption name Searching Processes Per Host value " + std::to_string(processes));
    return engine;
  }

  std::string read_to(EngineProcess& engine, const std::string& until, std::chrono::seconds timeout = 120s) {
    while (auto line = engine.read_line(timeout)) {
      log_.take(*line);
      if (line->rfind(until, 0) == 0) return *line;
    }
    return "";
  }

  SearchAheadLog log_;
};

TEST_F(SearchAhead, ItemsThatEndASearchAheadAreSearchedAndAStopEndsTheJob) {
  auto engine = start(3);
  for (int i = 0; i < 3; ++i) {
    engine->send_line("ucinewgame");
    engine->send_line("position fen " + std::string(kTesterPositions[i]));
    engine->send_line("go depth 10");
    const std::string best = read_to(*engine, "bestmove ");
    ASSERT_FALSE(best.empty()) << kTesterPositions[i];
    EXPECT_TRUE(referee_finds_legal("fen " + std::string(kTesterPositions[i]), best)) << best;
  }
  engine->send_line("position fen " + std::string(kTesterPositions[3]));
  engine->send_line("go infinite");
  ASSERT_FALSE(read_to(*engine, "info depth 8 ").empty());
  engine->send_line("stop");
  EXPECT_FALSE(read_to(*engine, "bestmove ", 30s).empty()) << "no best move after the stop";
  engine->send_line("quit");
  while (auto line = engine->read_line(120s)) log_.take(*line);
  EXPECT_EQ(engine->wait_exit(60s), 0);

  EXPECT_EQ(log_.errors, 0);
  int64_t searches = 0, ended = 0;
  for (const auto& [rank, count] : log_.searches) searches += count;
  for (const auto& [rank, count] : log_.ended) ended += count;
  EXPECT_GT(searches, 0) << "no rank searched ahead";
  EXPECT_GT(ended, 0) << "no item ended a search ahead";
  for (const auto& [rank, c] : log_.counters)
    EXPECT_EQ(c.at("nTotalWorkStartedCount"), c.at("nTotalWorkFinishedCount") + c.at("nTotalWorkAbortedCount"))
        << "rank " << rank;
}

}  // namespace
