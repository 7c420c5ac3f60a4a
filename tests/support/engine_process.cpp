/*
 * Runs a child program over three pipes and reads its output line by line against deadlines, with
 * helpers that build engine command lines, make test folders and ask a referee program about a
 * move. The constructor forks, connects the pipes to the child's standard streams and puts the
 * child in its own process group. send and close_input feed standard input, while read_line, the
 * read_until variants and read_for pull standard output into out_buffer_ and split it at newlines.
 * wait_exit reaps the child, drains both output pipes while it waits and kills the whole group;
 * the destructor does the same for a child that was never reaped.
 */
#include "support/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to 0 because poll treats a negative time-out as waiting forever; 0
// makes it only check readiness.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

EngineProcess::EngineProcess(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Both the child here and the parent below set the group, so it exists whichever process runs
    // first, before exec and before any kill_group.
    setpgid(0, 0);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Otherwise the child would hold the write end of its own standard input and never see end of
    // input after close_input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Exit code 126 for a failed chdir and 127 for a failed execv reach the test through
    // wait_exit; execv takes argv[0] as a path, without a PATH search.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& assignment : env) putenv(strdup(assignment.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  // Closing the parent's copies of the child's ends lets read_line see end of output once the
  // child and whatever inherited its standard output close it.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // With SIGPIPE ignored, writing to a child that has exited fails with an error that send stops
  // on, instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
}

EngineProcess::~EngineProcess() {
  // exit_code_ stays -2 until wait_exit reaps the child, so only an unreaped child is killed and
  // waited for here.
  if (exit_code_ == -2) {
    kill_group();
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void EngineProcess::kill_group() {
  // The negative pid sends the signal to the whole process group set up in the constructor.
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

void EngineProcess::send(const std::string& text) {
  if (in_fd_ < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
    // A short write loops for the rest; EINTR retries, and any other failure or a zero-byte write
    // drops the remaining text silently.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void EngineProcess::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  // Setting -1 makes a second call and the destructor skip the descriptor; the child sees end of
  // input.
  in_fd_ = -1;
}

// Waits at most until the deadline for one read of up to 4096 bytes; false on time-out, end of
// file or error, so a deadline of now only takes what is already waiting.
bool EngineProcess::fill(int fd, std::string& buffer, Clock::time_point deadline) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, remaining_ms(deadline));
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> EngineProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Complete buffered lines are returned before the deadline is checked, so read_for and a zero
    // time-out still deliver them; a trailing piece without a newline stays in out_buffer_ and is
    // never returned as a line.
    const auto newline = out_buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_buffer_.substr(0, newline);
      out_buffer_.erase(0, newline + 1);
      return line;
    }
    if (out_eof_ || Clock::now() >= deadline) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    const int ready = poll(&p, 1, remaining_ms(deadline));
    // A poll time-out or interruption loops back to the deadline check above.
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) {
      // End of file and a read error both end output for good; later calls only drain out_buffer_.
      out_eof_ = true;
      continue;
    }
    out_buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> EngineProcess::read_until_match(const std::function<bool(const std::string&)>& last,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> lines;
  while (Clock::now() < deadline) {
    // Each read gets only what is left of the one deadline, so the whole call is bounded by
    // `timeout`.
    auto next = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!next) break;
    lines.push_back(*next);
    if (last(*next)) return lines;
  }
  // Callers compare the last line: it must exist, and say why it is not theirs.
  lines.push_back(kNoMatchingLine);
  return lines;
}

std::vector<std::string> EngineProcess::read_until(const std::string& line, std::chrono::milliseconds timeout) {
  return read_until_match([&line](const std::string& next) { return next == line; }, timeout);
}

std::vector<std::string> EngineProcess::read_until_prefix(const std::string& prefix,
                                                          std::chrono::milliseconds timeout) {
  return read_until_match([&prefix](const std::string& next) { return next.rfind(prefix, 0) == 0; }, timeout);
}

std::vector<std::string> EngineProcess::read_for(std::chrono::milliseconds quiet) {
  std::vector<std::string> lines;
  const auto deadline = Clock::now() + quiet;
  while (auto next = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
             std::max(Clock::duration::zero(), deadline - Clock::now())))) {
    lines.push_back(*next);
  }
  return lines;
}

int EngineProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_ != -2) return exit_code_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by SIGKILL (signal 9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      kill_group();  // nothing the engine started may outlive it
      return exit_code_;
    }
    if (Clock::now() >= deadline) {
      kill_group();
      waitpid(pid_, nullptr, 0);
      exit_code_ = -1;
      return -1;
    }
    // Drain output so a chatty child never blocks on a full pipe while we wait.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // The 10 ms poll spaces the waitpid checks; fill with a deadline of now reads without waiting.
    poll(fds, 2, 10);
    if (fds[0].revents & POLLIN) fill(out_fd_, out_buffer_, Clock::now());
    if (fds[1].revents & POLLIN) fill(err_fd_, err_buffer_, Clock::now());
  }
}

std::string EngineProcess::stderr_text() {
  // Each fill waits afresh up to 200 ms, so this returns after 200 ms without new error output, or
  // at end of file.
  while (fill(err_fd_, err_buffer_, Clock::now() + std::chrono::milliseconds(200))) {
  }
  return err_buffer_;
}

std::vector<std::string> engine_command(int processes, const std::vector<std::string>& args) {
  std::vector<std::string> command;
  // For example 4 processes and args {a} give {QUORREL_MPIEXEC, "-n", "4", QUORREL_BINARY, a}; 0
  // or fewer give the binary alone.
  if (processes > 0) {
    command = {QUORREL_MPIEXEC, "-n", std::to_string(processes)};
  }
  command.push_back(QUORREL_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string make_temp_dir() {
  char pattern[] = "/tmp/quorrel-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in the local array; the name is copied into the returned string
  // before the array ends.
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) throw std::runtime_error("mkdtemp");
  return dir;
}

bool referee_finds_legal(const std::string& before, const std::string& bestmove_line) {
  // 9 is the length of "bestmove "; for "bestmove e2e4 ponder e7e5" the space after the move is at
  // 13, so the move is "e2e4".
  const std::size_t end = bestmove_line.find(' ', 9);
  const std::string move = bestmove_line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
  EngineProcess referee({std::string(QUORREL_BINARY_DIR) + "/quorrel-referee"});
  referee.send_line(before + " " + move);
  const auto verdict = referee.read_line(std::chrono::seconds(10));
  referee.close_input();
  // No reply within 10 s counts as not legal, as does any reply starting with "illegal".
  return verdict && verdict->rfind("illegal", 0) != 0;
}
