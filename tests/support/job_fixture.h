#pragma once
// What the tests that start real jobs share: a working folder of their own,
// host tags of their own (the processor name a job runs under, which also
// tags its shared segments), a teardown that fails on a segment a tag left in
// /dev/shm, the automatic tester's positions, and a reader of the counters
// every rank logs at its end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/engine_process.h"

// Positions of the automatic tester (numbers 1, 3, 9, 14, 22, 26).
inline const char* const kTesterPositions[] = {
    "rq2r1k1/5pp1/p7/4bNP1/1p2P2P/5Q2/PP4K1/5R1R w - - 0 1",
    "5r1k/p1q2pp1/1pb4p/n3R1NQ/7P/3B1P2/2P3P1/7K w - - 0 1",
    "r5k1/pp2p1bp/6p1/n1p1P3/2qP1NP1/2PQB3/P5PP/R4K2 b - - 0 1",
    "3r1rk1/1p3pnp/p3pBp1/1qPpP3/1P1P2R1/P2Q3R/6PP/6K1 w - - 0 1",
    "rnb1k2r/pp2qppp/3p1n2/2pp2B1/1bP5/2N1P3/PP2NPPP/R2QKB1R w KQkq - 0 1",
    "2r3k1/pbr1q2p/1p2pnp1/3p4/3P1P2/1P1BR3/PB1Q2PP/5RK1 w - - 0 1",
};

// A tag no other test, and no other test program running at the same time, uses.
inline std::string unique_host(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The entries of /dev/shm that carry the tag.
inline std::vector<std::string> shm_entries_of(const std::string& host) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm/")) {
    const std::string name = entry.path().filename().string();
    if (name.find("." + host) != std::string::npos) names.push_back(name);
  }
  return names;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The counters every rank logs at its end ("INFO nTotal...Count N"): the last value of each.
struct LogCounters {
  std::map<int, std::map<std::string, int64_t>> counters;  // rank -> counter -> value
  // True when the line was a counter line.
  bool take(const std::string& line) {
    static const std::regex counter("^.{23} +(\\d+):INFO (nTotal\\w+Count) (\\d+)$");
    std::smatch m;
    if (!std::regex_match(line, m, counter)) return false;
    counters[std::stoi(m[1])][m[2]] = std::stoll(m[3]);
    return true;
  }
  // No work lost: every item a rank started, it finished or stopped.
  void expect_every_item_finished_or_aborted() const {
    for (const auto& [rank, c] : counters)
      EXPECT_EQ(c.at("nTotalWorkStartedCount"), c.at("nTotalWorkFinishedCount") + c.at("nTotalWorkAbortedCount"))
          << "rank " << rank;
  }
};

// A working folder for the test, and the hosts its jobs run as: every one is
// checked for leftovers in /dev/shm when the test ends.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override {
    for (const std::string& host : hosts_)
      for (const std::string& name : shm_entries_of(host)) {
        if (!stale_expected_) ADD_FAILURE() << "left behind: " << name;
        std::filesystem::remove("/dev/shm/" + name);
      }
    std::filesystem::remove_all(dir_);
  }

  // A new host tag for a job of this test.
  const std::string& new_host(const std::string& prefix) {
    hosts_.push_back(unique_host(prefix));
    return hosts_.back();
  }
  static std::vector<std::string> host_env(const std::string& host) { return {"QUORREL_PROCESSOR_NAME=" + host}; }

  std::string dir_;
  std::vector<std::string> hosts_;
  bool stale_expected_ = false;  // a job ended without its shutdown may leave its segments
};

// A job whose ranks log to its output, with options of the test set, driven
// search by search: every line read goes to `Log` (a LogCounters with more).
template <typename Log>
class LoggedJobTest : public JobTest {
 protected:
  std::unique_ptr<EngineProcess> start_logged(int processes, const std::string& host_prefix,
                                              const std::vector<std::pair<std::string, std::string>>& options) {
    using namespace std::chrono_literals;
    auto engine = std::make_unique<EngineProcess>(engine_command(processes), dir_, host_env(new_host(host_prefix)));
    engine->send_line("uci");
    EXPECT_EQ(engine->read_until("uciok", 60s).back(), "uciok");
    engine->send_line("setoption name OwnBook value false");
    engine->send_line("setoption name Log To Stdout value true");
    for (const auto& [name, value] : options) engine->send_line("setoption name " + name + " value " + value);
    // Every rank searches, also more ranks than the machine has processors.
    engine->send_line("setoption name Searching Processes Per Host value " + std::to_string(processes));
    return engine;
  }

  // Reads up to a line that starts with `until`, taking every log line; empty on time-out.
  std::string read_to(EngineProcess& engine, const std::string& until,
                      std::chrono::seconds timeout = std::chrono::seconds(120)) {
    while (auto line = engine.read_line(timeout)) {
      log_.take(*line);
      if (line->rfind(until, 0) == 0) return *line;
    }
    return "";
  }

  void quit(EngineProcess& engine) {
    using namespace std::chrono_literals;
    engine.send_line("quit");
    while (auto line = engine.read_line(120s)) log_.take(*line);
    EXPECT_EQ(engine.wait_exit(60s), 0);
  }

  Log log_;
};

template <typename Param>
class JobTestWithParam : public JobTest, public ::testing::WithParamInterface<Param> {};
