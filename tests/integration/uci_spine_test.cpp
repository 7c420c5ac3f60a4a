// The UCI exchanges of an idle engine, driven through the real binary both
// started directly and under mpiexec with one process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps, in input order, the lines that begin with `prefix`; `rfind(prefix, 0)` can only match at
// position 0, so a line that merely contains the prefix later on is left out.
std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> result;
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) result.push_back(line);
  }
  return result;
}

// Compares whole lines, so a line that only contains `line` as part of a longer text does not
// count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 0: the binary started directly; 1: under mpiexec -n 1.
class UciSpine : public ::testing::TestWithParam<int> {
 protected:
  // Each test gets a fresh directory as the engine's working directory, so `./Error` exists only
  // where a test creates it, and TearDown removes everything written there.
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }
  // The test's parameter picks a direct start or mpiexec with one process; `args` go to the engine
  // command, and the engine runs in `dir_`.
  std::unique_ptr<EngineProcess> start(const std::vector<std::string>& args = {}) {
    return std::make_unique<EngineProcess>(engine_command(GetParam(), args), dir_);
  }
  std::string dir_;
};

TEST_P(UciSpine, UciListsIdentityAndTheDeclaredOptionsThenQuits) {
  auto engine = start();
  engine->send_line("uci");
  const auto lines = engine->read_until("uciok");
  ASSERT_EQ(lines.back(), "uciok");
  // Started without ./Error: a GUI that finds anything but the banner and
  // protocol lines before "uciok" refuses the engine.
  EXPECT_EQ(lines.front().rfind("Quorrel 1.4 beta5c ", 0), 0u) << lines.front();
  // Starts at index 1 because the banner was checked just above; every later line up to "uciok"
  // must be an id line, an option line or "uciok" itself.
  for (auto line = lines.begin() + 1; line != lines.end(); ++line)
    EXPECT_TRUE(line->rfind("id name ", 0) == 0 || line->rfind("id author ", 0) == 0 ||
                line->rfind("option name ", 0) == 0 || *line == "uciok")
        << *line;
  EXPECT_TRUE(contains(lines, "id name Quorrel 1.4 beta5c"));
  EXPECT_EQ(with_prefix(lines, "id author ").size(), 1u);
  const auto options = with_prefix(lines, "option name ");
  // ASSERT rather than EXPECT, since `options[3]`, `front()` and `back()` below index into the
  // vector.
  ASSERT_EQ(options.size(), 58u);
  EXPECT_EQ(options.front(), "option name Hash type spin default 16 min 4 max 65536");
  EXPECT_EQ(options[3], "option name Ponder type check default false");
  EXPECT_TRUE(contains(lines, "option name Max Remaining Search Depth type spin default 256 min 1 max 256"));
  EXPECT_TRUE(contains(lines, "option name Move Overhead type spin default 10 min 0 max 5000"));
  EXPECT_TRUE(contains(lines, "option name Clear Hash type button"));
  EXPECT_EQ(options.back(), "option name UCI_Chess960 type check default false");
  // The option lines come right after the id lines, in one block.
  const auto first = std::find(lines.begin(), lines.end(), options.front());
  // The line before the first option must be the single id author line, so the id lines and option
  // lines form one unbroken block.
  EXPECT_EQ(*(first - 1), with_prefix(lines, "id author ").front());

  engine->send_line("isready");
  EXPECT_EQ(engine->read_line(), "readyok");
  engine->send_line("quit");
  EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_P(UciSpine, SetoptionChangesTheListingAndHiddenOptionsAreSettable) {
  auto engine = start();
  engine->send_line("setoption name hash value 64");
  engine->send_line("uci");
  const auto lines = engine->read_until("uciok");
  EXPECT_TRUE(contains(lines, "option name Hash type spin default 64 min 4 max 65536"));

  // Log To Stdout is hidden but settable; the configuration dump then follows
  // every setoption on standard output.
  engine->send_line("setoption name Log To Stdout value true");
  engine->send_line("setoption name Debug Level value 7");
  engine->send_line("isready");
  const auto logged = engine->read_until("readyok");
  ASSERT_EQ(logged.back(), "readyok");
  std::vector<std::string> dump;
  // Each setoption is expected to print a configuration header, so two headers come from the two
  // settings. Only the lines after the second header are kept, so the dump shows Debug Level
  // already at 7. A line ending in ": " ends that dump.
  bool in_second_dump = false;
  int headers = 0;
  for (const auto& line : logged) {
    if (line.find(":PellamConfiguration:") != std::string::npos) {
      // `++headers == 2` turns collecting on at the second header, and would turn it off again at
      // a third.
      in_second_dump = ++headers == 2;
      continue;
    }
    if (in_second_dump) {
      if (line.size() >= 2 && line.substr(line.size() - 2) == ": ") break;
      dump.push_back(line);
    }
  }
  ASSERT_EQ(headers, 2);
  EXPECT_EQ(dump.size(), 68u);
  EXPECT_NE(dump[1].find(":nPellamDebugLevel                      = 7"), std::string::npos);
  EXPECT_NE(dump[4].find(":bLogToStdout                           = true"), std::string::npos);
  engine->send_line("quit");
  EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_P(UciSpine, LogFilesAreWrittenWhenTheDirectoryExists) {
  fs::create_directory(dir_ + "/Error");
  auto engine = start();
  engine->send_line("setoption name Log To Common File value true");
  engine->send_line("setoption name Log To Specific File value true");
  engine->send_line("quit");
  EXPECT_EQ(engine->wait_exit(), 0);
  std::ifstream common(dir_ + "/Error/SLog_9999.txt");
  std::stringstream text;
  text << common.rdbuf();
  const std::string log = text.str();
  // Start-up logs as the options were then: off.
  EXPECT_EQ(log.find("Root processor name is <"), std::string::npos);
  EXPECT_NE(log.find("    0:PellamConfiguration:\n"), std::string::npos);
  EXPECT_NE(log.find("    0:finalizing environment via \"quit\"\n"), std::string::npos);
  EXPECT_NE(log.find("    0:done\n"), std::string::npos);
  // The specific-file option writes its own file next to the common one.
  EXPECT_TRUE(fs::exists(dir_ + "/Error/SLog_0000.txt"));
}

TEST_P(UciSpine, MissingLogDirectoryIsReportedOnStandardError) {
  auto engine = start();
  engine->send_line("setoption name Log To Common File value true");
  engine->send_line("isready");
  const auto lines = engine->read_until("readyok");
  // Any first line is accepted, but there must be exactly two lines, so the missing directory
  // leaves nothing on standard output.
  EXPECT_EQ(lines, (std::vector<std::string>{lines.front(), "readyok"})) << "the banner, then readyok";
  // Standard error is read only after the engine exits, so the whole message is there by then.
  engine->close_input();
  EXPECT_EQ(engine->wait_exit(), 0);
  EXPECT_NE(engine->stderr_text().find("! ERROR Unable to open mefprint file <./Error/SLog_9999.txt>\n"),
            std::string::npos);
  // The engine reports the missing directory and does not create it.
  EXPECT_FALSE(fs::exists(dir_ + "/Error"));
}

TEST_P(UciSpine, EndOfInputEndsInOrder) {
  fs::create_directory(dir_ + "/Error");
  auto engine = start();
  engine->send_line("setoption name Log To Common File value true");
  // Closing input instead of sending quit must still end the engine in order, and the log names
  // the failed line read as the reason.
  engine->close_input();
  EXPECT_EQ(engine->wait_exit(), 0);
  std::ifstream common(dir_ + "/Error/SLog_9999.txt");
  std::stringstream text;
  text << common.rdbuf();
  EXPECT_NE(text.str().find(":finalizing environment via !my_file_read_line(...\n"), std::string::npos);
}

TEST_P(UciSpine, CrlfLinesWorkAndUnknownLinesGetNoReply) {
  auto engine = start();
  // Sent raw with "\r\n" to check that the carriage return is dropped before the command is
  // matched.
  engine->send("isready\r\n");
  EXPECT_EQ(engine->read_until("readyok").back(), "readyok");
  // An idle engine must answer none of these: an unknown word, bare go and position, and stop or
  // ponderhit with no search running.
  engine->send_line("xyzzy");
  engine->send_line("debug on");
  engine->send_line("go");
  engine->send_line("position");
  engine->send_line("ucinewgame");
  engine->send_line("stop");
  engine->send_line("ponderhit");
  engine->send_line("isready");
  const auto lines = engine->read_until("readyok");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "readyok");
  // Exactly one "readyok" for the final isready; the other allowed lines are banner lines.
  EXPECT_EQ(with_prefix(lines, "readyok").size(), 1u);
  for (const auto& line : lines) EXPECT_TRUE(line == "readyok" || line.rfind("Quorrel ", 0) == 0) << line;
  // quit also has to work with a trailing carriage return.
  engine->send_line("quit\r");
  EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_P(UciSpine, FatalErrorEndsWithExitCodeOneAndTheMessage) {
  auto engine = start();
  // "remote" with no processor argument is fatal, so the engine exits with code 1 and prints the
  // parser's message on standard error.
  engine->send_line("remote ");
  EXPECT_EQ(engine->wait_exit(), 1);
  EXPECT_NE(engine->stderr_text().find("parse_remote(): missing processor argument"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Launch, UciSpine, ::testing::Values(0, 1),
                         [](const auto& test_info) { return test_info.param == 0 ? "Direct" : "Mpiexec1"; });

}  // namespace
