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

class SearchAhead : public LoggedJobTest<SearchAheadLog> {};

TEST_F(SearchAhead, ItemsThatEndASearchAheadAreSearchedAndAStopEndsTheJob) {
  auto engine = start_logged(3, "ahead", {{"Search Ahead While Waiting", "true"}});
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
  quit(*engine);

  EXPECT_EQ(log_.errors, 0);
  int64_t searches = 0, ended = 0;
  for (const auto& [rank, count] : log_.searches) searches += count;
  for (const auto& [rank, count] : log_.ended) ended += count;
  EXPECT_GT(searches, 0) << "no rank searched ahead";
  EXPECT_GT(ended, 0) << "no item ended a search ahead";
  log_.expect_every_item_finished_or_aborted();
}

}  // namespace
