// quorrel-supervise between a GUI (the test) and a real job of two ranks:
// a killed rank, rank 0 or launcher costs a restart, not the game; a job that
// keeps dying makes it give up; a command that fails to start gives way to
// the fallback. Nothing of a job may be left running or in /dev/shm.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/process_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

std::vector<std::string> two_rank_job() { return {QUORREL_MPIEXEC, "-n", "2", QUORREL_BINARY}; }

class Supervised : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    host_ = new_host("supervised");
  }

  std::unique_ptr<EngineProcess> start(const std::vector<std::string>& options,
                                       const std::vector<std::string>& command = two_rank_job()) {
    std::vector<std::string> argv{std::string(QUORREL_BINARY_DIR) + "/quorrel-supervise"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return std::make_unique<EngineProcess>(argv, dir_, host_env(host_));
  }

  // The process of `rank` (or the launcher, rank -1) of the supervisor's job,
  // once it runs and is not one of `gone`.
  static pid_t job_process(pid_t supervisor, int rank, const std::vector<pid_t>& gone = {}) {
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; usleep(10000)) {
      for (pid_t pid : descendants(supervisor)) {
        if (std::find(gone.begin(), gone.end(), pid) != gone.end() || !process_alive(pid)) continue;
        const bool launcher = proc_file(pid, "comm").rfind("mpiexec", 0) == 0;
        if (rank < 0 ? launcher : proc_file(pid, "comm").rfind("quorrel", 0) == 0 && mpi_rank_of(pid) == rank)
          return pid;
      }
    }
    return -1;
  }

  static bool legal(const std::string& moves, const std::string& bestmove_line) {
    return referee_finds_legal(moves, bestmove_line);
  }

  std::string host_;
};

// ---- A process of the job killed during a clock search --------------------------------------

class KilledDuringASearch : public Supervised, public ::testing::WithParamInterface<int> {};

TEST_P(KilledDuringASearch, CostsARestartButTheGuiGetsOneLegalBestmoveInTimeAndPlaysOn) {
  const int victim_rank = GetParam();  // -1: the launcher
  auto gui = start({});
  gui->send_line("uci");
  ASSERT_EQ(gui->read_until("uciok", 30s).back(), "uciok");
  gui->send_line("setoption name OwnBook value false");
  gui->send_line("isready");
  ASSERT_EQ(gui->read_until("readyok", 30s).back(), "readyok");
  gui->send_line("position startpos moves e2e4");
  const auto go_sent = Clock::now();
  gui->send_line("go wtime 5000 btime 5000");
  for (auto line = gui->read_line(5s); line && !starts_with(*line, "info depth"); line = gui->read_line(5s)) {
  }
  const pid_t victim = job_process(gui->pid(), victim_rank);
  ASSERT_GT(victim, 0);
  ASSERT_EQ(kill(victim, SIGKILL), 0);

  std::string bestmove;
  bool told = false;
  while (bestmove.empty()) {
    const auto line = gui->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(go_sent + 5s - Clock::now()));
    if (!line) break;
    if (starts_with(*line, "info string engine restarted")) told = true;
    if (starts_with(*line, "bestmove ")) bestmove = *line;
  }
  ASSERT_FALSE(bestmove.empty()) << "no bestmove within the 5 s on the clock";
  EXPECT_TRUE(legal("e2e4", bestmove)) << bestmove;
  // On a busy machine the search may end before the killed process takes the
  // job down: the restart then comes after the bestmove, and no second
  // bestmove with it.
  while (!told) {
    const auto line = gui->read_line(30s);
    if (!line) break;
    if (starts_with(*line, "info string engine restarted")) told = true;
    EXPECT_FALSE(starts_with(*line, "bestmove")) << *line;
  }
  EXPECT_TRUE(told);

  // Exactly one bestmove for the go; the restarted job answers and plays on.
  gui->send_line("isready");
  const auto until_ready = gui->read_until("readyok", 10s);
  ASSERT_EQ(until_ready.back(), "readyok");
  for (const std::string& line : until_ready) EXPECT_FALSE(starts_with(line, "bestmove")) << line;
  gui->send_line("position startpos moves e2e4 e7e5");
  gui->send_line("go depth 4");
  std::string next;
  while (next.empty()) {
    const auto line = gui->read_line(30s);
    if (!line) break;
    if (starts_with(*line, "bestmove ")) next = *line;
  }
  EXPECT_TRUE(legal("e2e4 e7e5", next)) << next;

  const std::vector<pid_t> job = descendants(gui->pid());
  gui->send_line("quit");
  EXPECT_EQ(gui->wait_exit(20s), 0);
  EXPECT_FALSE(any_alive(job));
}

INSTANTIATE_TEST_SUITE_P(Victim, KilledDuringASearch, ::testing::Values(1, 0, -1), [](const auto& test_info) {
  return test_info.param == 1 ? "Rank1" : test_info.param == 0 ? "Rank0" : "Launcher";
});

// ---- Limits ---------------------------------------------------------------------------------

// A job that dies right after its best move, and a GUI that sends its next
// position and "go" while the new job is still getting ready (after it took
// the restored position): the new job must search the GUI's new position.
// A stand-in engine says what it searches, and takes a second over its first
// "readyok" after the restart.
TEST_F(Supervised, APositionThatComesWhileTheNewJobGetsReadyIsTheOneSearched) {
  const std::string script = dir_ + "/fake_engine.sh";
  std::ofstream(script) << "n=$(cat \"$1/count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$1/count\"\n"
                           "pos=''\n"
                           "while IFS= read -r line; do\n"
                           "  case \"$line\" in\n"
                           "    uci) echo 'id name Fake'; echo uciok ;;\n"
                           "    isready) [ \"$n\" -gt 1 ] && sleep 1; echo readyok ;;\n"
                           "    position*) pos=\"$line\" ;;\n"
                           "    go*) if [ \"$n\" -eq 1 ]; then echo 'bestmove e2e4'; exit 9; fi\n"
                           "         echo \"info string searching $pos\"; echo 'bestmove e7e5' ;;\n"
                           "    quit) exit 0 ;;\n"
                           "  esac\n"
                           "done\n";
  auto gui = start({}, {"/bin/bash", script, dir_});
  gui->send_line("uci");
  ASSERT_EQ(gui->read_until("uciok", 30s).back(), "uciok");
  gui->send_line("isready");
  ASSERT_EQ(gui->read_until("readyok", 30s).back(), "readyok");
  gui->send_line("position startpos");
  gui->send_line("go wtime 5000 btime 5000");
  ASSERT_EQ(gui->read_until("bestmove e2e4", 10s).back(), "bestmove e2e4");
  usleep(300 * 1000);  // the new job has taken its restored position by now
  gui->send_line("position startpos moves e2e4");
  gui->send_line("go wtime 5000 btime 5000");
  std::string searched;
  while (auto line = gui->read_line(10s)) {
    if (starts_with(*line, "info string searching ")) searched = line->substr(22);
    if (starts_with(*line, "bestmove")) break;
  }
  EXPECT_EQ(searched, "position startpos moves e2e4");
  gui->send_line("quit");
  EXPECT_EQ(gui->wait_exit(30s), 0);
}

// A launcher can hang in its own end after a rank was killed: its output stays
// open, the processes it started have ended and are never reaped. The
// stand-in leaves such a process behind on its first "go" and then reads on
// without answering; the supervisor must take that as the job's end.
TEST_F(Supervised, ALauncherLeftWithOnlyEndedProcessesCountsAsAnEndedJob) {
  const std::string script = dir_ + "/hung_launcher.py";
  std::ofstream(script) << "import os, sys\n"
                           "count = os.path.join(sys.argv[1], 'count')\n"
                           "n = int(open(count).read()) + 1 if os.path.exists(count) else 1\n"
                           "open(count, 'w').write(str(n))\n"
                           "for line in sys.stdin:\n"
                           "    line = line.strip()\n"
                           "    reply = {'uci': 'uciok', 'isready': 'readyok'}.get(line)\n"
                           "    if line.startswith('go') and n == 1:\n"
                           "        if os.fork() == 0: os._exit(0)\n"
                           "    elif line.startswith('go'):\n"
                           "        reply = 'bestmove e2e4'\n"
                           "    elif line == 'quit':\n"
                           "        break\n"
                           "    if reply: print(reply, flush=True)\n";
  auto gui = start({}, {"python3", script, dir_});
  gui->send_line("uci");
  ASSERT_EQ(gui->read_until("uciok", 30s).back(), "uciok");
  gui->send_line("position startpos");
  gui->send_line("go wtime 60000 btime 60000");
  const auto lines = gui->read_until("bestmove e2e4", 20s);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "bestmove e2e4");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return starts_with(line, "info string engine restarted after ");
  }));
  gui->send_line("quit");
  EXPECT_EQ(gui->wait_exit(30s), 0);
}

TEST_F(Supervised, GivesUpCleanlyWhenTheJobKeepsDying) {
  auto gui = start({"--restarts", "2"});
  gui->send_line("uci");
  ASSERT_EQ(gui->read_until("uciok", 30s).back(), "uciok");
  std::vector<pid_t> seen;
  for (int death = 0; death < 3; death++) {
    const pid_t victim = job_process(gui->pid(), 1, seen);
    ASSERT_GT(victim, 0) << "death " << death;
    for (pid_t pid : descendants(gui->pid())) seen.push_back(pid);
    kill(victim, SIGKILL);
  }
  EXPECT_EQ(gui->wait_exit(30s), 1);
  EXPECT_NE(gui->stderr_text().find("giving up"), std::string::npos);
  EXPECT_FALSE(any_alive(seen));
}

TEST_F(Supervised, FallsBackWhenTheCommandFailsToStartAndEndsInOrderOnASignal) {
  auto gui = start({"--fallback", std::string(QUORREL_MPIEXEC) + " -n 2 " + QUORREL_BINARY},
                   {QUORREL_MPIEXEC, "-n", "2", dir_ + "/no-such-engine"});
  gui->send_line("uci");
  const auto handshake = gui->read_until("uciok", 60s);
  ASSERT_EQ(handshake.back(), "uciok");
  EXPECT_TRUE(std::any_of(handshake.begin(), handshake.end(),
                          [](const std::string& line) { return starts_with(line, "id name "); }));
  gui->send_line("isready");
  ASSERT_EQ(gui->read_until("readyok", 30s).back(), "readyok");
  EXPECT_NE(gui->stderr_text().find("falling back"), std::string::npos);

  const std::vector<pid_t> job = descendants(gui->pid());
  ASSERT_EQ(kill(gui->pid(), SIGTERM), 0);
  EXPECT_EQ(gui->wait_exit(20s), 0);
  EXPECT_FALSE(any_alive(job));
}

}  // namespace
