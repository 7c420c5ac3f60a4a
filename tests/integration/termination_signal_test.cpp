// SIGTERM, SIGINT and SIGHUP end the engine the way "quit" does, as a GUI
// sends them when it closes an engine it probed: to the bare binary, or to
// the launcher of a job, which passes them on to every rank. Every rank ends
// in order within a few seconds, and nothing of the job is left behind.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
  int processes;  // 0: the binary alone; otherwise a job under mpiexec
  bool searching;
  int signal;
};

const char* signal_name(int signal) { return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"; }

void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.processes == 0 ? "alone" : std::to_string(c.processes) + " processes")
       << (c.searching ? ", searching, " : ", idle, ") << signal_name(c.signal);
}

// Processes whose environment carries the job's processor name: the ranks,
// which run under mpiexec's proxy, out of the test's reach otherwise.
std::vector<std::string> processes_tagged(const std::string& host) {
  const std::string tag = "QUORREL_PROCESSOR_NAME=" + host;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (environment.find(tag + '\0') != std::string::npos) found.push_back(pid);
  }
  return found;
}

class TerminationSignal : public JobTestWithParam<Case> {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    host_ = new_host("signal");
  }
  void TearDown() override {
    for (const std::string& pid : processes_tagged(host_)) {
      ADD_FAILURE() << "still running: " << pid;
      kill(std::stoi(pid), SIGKILL);
    }
    JobTest::TearDown();
  }
  // A processor name of the test's own: it tags the job's segments and processes.
  std::string host_;
};

TEST_P(TerminationSignal, EveryRankEndsInOrderAndLeavesNoSegment) {
  const Case c = GetParam();
  EngineProcess engine(engine_command(c.processes), dir_, host_env(host_));
  engine.send_line("setoption name Log To Stdout value true");
  engine.send_line("isready");
  ASSERT_EQ(engine.read_until("readyok", 60s).back(), "readyok");
  ASSERT_FALSE(shm_entries_of(host_).empty()) << "the job's table should live in a segment";
  if (c.searching) {
    engine.send_line("go infinite");
    std::optional<std::string> line;
    while ((line = engine.read_line(30s)) && line->rfind("info depth 3 ", 0) != 0) {
    }
    ASSERT_TRUE(line.has_value());
  }

  kill(engine.pid(), c.signal);
  ASSERT_EQ(engine.wait_exit(20s), 0);
  std::vector<std::string> lines;
  while (auto line = engine.read_line(5s)) lines.push_back(*line);
  auto logged = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged(std::string("    0:finalizing environment via ") + signal_name(c.signal)));
  for (int rank = 0; rank < std::max(c.processes, 1); ++rank)
    EXPECT_TRUE(logged(std::string(4 - std::to_string(rank).size(), ' ') + std::to_string(rank) + ":done")) << rank;
}

INSTANTIATE_TEST_SUITE_P(Launch, TerminationSignal,
                         ::testing::Values(Case{2, true, SIGTERM}, Case{2, false, SIGTERM}, Case{2, true, SIGINT},
                                           Case{0, true, SIGHUP}),
                         [](const auto& test_info) {
                           const Case& c = test_info.param;
                           return std::string(c.processes == 0 ? "Alone" : "JobOfTwo") +
                                  (c.searching ? "Searching" : "Idle") + signal_name(c.signal);
                         });

}  // namespace
