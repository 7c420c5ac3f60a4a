// Ranks that search ahead while they wait, through the real binary: the item
// that ends a search ahead is searched (every item started is finished or
// aborted), the best moves stay legal, a stop ends the job's search while
// its other rank searches ahead, and the root's requests wait for a search
// ahead to unwind (a logoff answered inside one reported its nodes too).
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
  std::map<int, int64_t> nodes;     // rank -> "total nodes searched" of the job
  int64_t root_sum = -1;            // the root's sum of every rank's nodes
  int errors = 0;

  void take(const std::string& line) {
    static const std::regex ahead("^.{23} +(\\d+):INFO search ahead: (\\d+) searches, \\d+ nodes, (\\d+) ended by an item$");
    static const std::regex error("^.{23} +\\d+:ERROR .*");
    static const std::regex total("^.{23} +(\\d+):INFO total nodes searched (\\d+).*");
    static const std::regex sum("^.{23} +0:INFO total time \\d+ sum off all total nodes searched (\\d+).*");
    std::smatch m;
    LogCounters::take(line);
    if (std::regex_match(line, m, total)) nodes[std::stoi(m[1])] = std::stoll(m[2]);
    if (std::regex_match(line, m, sum)) root_sum = std::stoll(m[1]);
    if (std::regex_match(line, m, ahead)) {
      searches[std::stoi(m[1])] = std::stoll(m[2]);
      ended[std::stoi(m[1])] = std::stoll(m[3]);
    }
    if (std::regex_match(line, error)) ++errors;
  }
};

class SearchAhead : public LoggedJobTest<SearchAheadLog> {};

TEST_F(SearchAhead, ItemsThatEndASearchAheadAreSearchedAndAStopEndsTheJob) {
  auto engine = start_logged(3, "ahead", {{"Search Ahead While Waiting", "true"}, {"Search Ahead Min Ranks", "3"}});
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
  int64_t all_nodes = 0;
  for (const auto& [rank, count] : log_.nodes) all_nodes += count;
  EXPECT_EQ(log_.nodes.size(), 3u);
  EXPECT_EQ(log_.root_sum, all_nodes) << "a rank's nodes at its logoff differ from its own count";
}

}  // namespace
