/*
 * Runs one child command over pipes and supervises it and everything it spawns.
 * platform_child_start forks, gives the child its own process group, and uses a close-on-exec
 * status pipe to tell a failed exec from a started program. The caller then writes the child's
 * input with platform_child_write, drains its non-blocking output with platform_read_available,
 * and polls platform_child_ended, which also reaps any other ended child on the way.
 * platform_child_kill_all finds descendants through the parent field of each /proc/<pid>/stat and
 * repeats SIGKILL until all are reaped or a deadline passes. In a ChildProcess record, -1 marks a
 * closed descriptor or no process.
 */
#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

// Upper bound on platform_child_kill_all's loop; with its 5 ms sleeps that is at most about a
// thousand rounds.
constexpr int64_t kKillWaitMs = 5000;

// A normal exit keeps its code (exit 3 gives 3); a death by signal adds 128 (SIGKILL, 9, gives
// 137).
int status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Setting -1 after closing makes a second call a no-op and keeps the descriptor from being closed
// twice.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Parent of every process from /proc/<pid>/stat ("pid (name) S ppid ...").
std::vector<std::pair<int64_t, int64_t>> process_parents() {
  std::vector<std::pair<int64_t, int64_t>> parents;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return parents;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not wholly a positive number, such as "self" or "12a", which the *end
    // check rejects.
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;  // ended meanwhile
    char text[512] = {};
    // At most 511 bytes are read, so the terminator always fits; the parent field lies near the
    // start of the line.
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* close_paren = std::strrchr(text, ')');  // the name may contain blanks and parentheses
    // The two checks make sure close_paren + 3 stays inside the string: in ") S 42" the state
    // letter and its blank are skipped and strtoll reads 42.
    if (close_paren == nullptr || close_paren[1] == '\0' || close_paren[2] == '\0') continue;
    parents.emplace_back(pid, std::strtoll(close_paren + 3, nullptr, 10));
  }
  closedir(proc);
  return parents;
}

// Reaps every ended child of this process; the watched child's status goes
// into its record.
void reap_ended(ChildProcess* child) {
  // waitpid(-1, WNOHANG) reaps any ended child, adopted orphans included, and discards the status
  // of those other than the watched one; 0 (none ended) or -1 (no children) ends the loop.
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done <= 0) return;
    if (child != nullptr && done == child->nPid) {
      child->bEnded = true;
      child->nExitStatus = status_of(status);
    }
  }
}


}  // namespace

bool platform_supervise_descendants() {
  // SIGPIPE is ignored whether or not the subreaper request succeeds, and the result reports only
  // that request.
  signal(SIGPIPE, SIG_IGN);
  return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

bool platform_child_start(ChildProcess& child, const std::vector<std::string>& argv, std::string* error) {
  // The record is reset first, so every failure path leaves nPid and both descriptors at -1.
  child = ChildProcess{};
  if (argv.empty()) {
    if (error != nullptr) *error = "no command";
    return false;
  }
  // All three pipes are close-on-exec, so the child's extra ends vanish at exec, and the status
  // pipe's write end closes exactly when exec succeeds.
  int input[2], output[2], exec_status[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(exec_status, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::strerror(errno);
    close(input[0]);
    close(input[1]);
    return false;
  }
  std::vector<char*> args;
  // The pointers refer into argv's strings; they are used only in the child, up to exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // Taken before fork so that the child can compare it with getppid afterwards.
  const pid_t parent = static_cast<pid_t>(platform_process_id());
  const pid_t pid = fork();
  if (pid == 0) {
    // Its own group lets kill_all reach the child and everything in that group with one negative
    // pid.
    setpgid(0, 0);
    // A supervisor killed without a chance to end its job takes the job with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before PR_SET_PDEATHSIG took effect, the child has already been
    // reparented and the signal would never come, so it exits instead.
    if (getppid() != parent) _exit(127);
    // dup2's copies do not carry O_CLOEXEC, so descriptors 0 and 1 survive exec while the original
    // ends close.
    dup2(input[0], 0);
    dup2(output[1], 1);
    signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored in the program
    // Clears any signal mask inherited from the parent, so the program starts with no signal
    // blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    const int reason = errno;
    // The child sends errno on the status pipe and exits with 127 whether or not the write
    // succeeds.
    if (write(exec_status[1], &reason, sizeof reason) < 0) _exit(127);
    _exit(127);
  }
  // The parent must close its copy of the status write end, or the read below would never see end
  // of file after a successful exec.
  close(input[0]);
  close(output[1]);
  close(exec_status[1]);
  if (pid < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    close(input[1]);
    close(output[0]);
    close(exec_status[0]);
    return false;
  }
  // The status pipe closes at the exec; a number on it is the exec's failure.
  int reason = 0;
  // Retried on EINTR; 0 bytes means end of file, so exec succeeded; a whole int is the child's
  // errno from execvp.
  ssize_t got;
  do {
    got = read(exec_status[0], &reason, sizeof reason);
  } while (got < 0 && errno == EINTR);
  close(exec_status[0]);
  if (got == static_cast<ssize_t>(sizeof reason)) {
    if (error != nullptr) *error = std::string(argv[0]) + ": " + std::strerror(reason);
    // Reaps the failed child so that it does not stay a zombie.
    waitpid(pid, nullptr, 0);
    close(input[1]);
    close(output[0]);
    return false;
  }
  // Non-blocking output lets platform_read_available drain it without ever waiting.
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  child.nPid = pid;
  child.nInputFd = input[1];
  child.nOutputFd = output[0];
  return true;
}

bool platform_child_write(ChildProcess& child, const std::string& text) {
  // Fails at once when the input has already been closed.
  return child.nInputFd >= 0 && platform_write_all(child.nInputFd, text);
}

// Closing the write end makes the child read end of file.
void platform_child_close_input(ChildProcess& child) { close_fd(child.nInputFd); }

bool platform_write_all(int fd, const std::string& text) {
  // Loops over partial writes and retries EINTR; a write error such as EPIPE (SIGPIPE being
  // ignored) or a zero-byte write returns false.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Polls with zero timeout and reads 4096-byte chunks; a short chunk ends the call as Data. End is
// returned only when this call appended nothing: data followed by end of file returns Data, and
// the next call returns End.
ReadAvailable platform_read_available(int fd, std::string& buffer) {
  if (fd < 0) return ReadAvailable::End;
  pollfd descriptor{fd, POLLIN, 0};
  bool any = false;
  for (;;) {
    const int ready = poll(&descriptor, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return any ? ReadAvailable::Data : ReadAvailable::Nothing;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return any ? ReadAvailable::Data : ReadAvailable::Nothing;
    if (n <= 0) return any ? ReadAvailable::Data : ReadAvailable::End;
    buffer.append(chunk, static_cast<std::size_t>(n));
    any = true;
    if (static_cast<std::size_t>(n) < sizeof chunk) return ReadAvailable::Data;
  }
}

// Negative descriptors are left out; poll's result is ignored, so the caller checks each
// descriptor afterwards.
void platform_wait_readable(const std::vector<int>& fds, int timeout_ms) {
  std::vector<pollfd> descriptors;
  for (int fd : fds)
    if (fd >= 0) descriptors.push_back({fd, POLLIN, 0});
  poll(descriptors.data(), descriptors.size(), timeout_ms);  // EINTR: a signal the caller looks at
}

bool platform_child_ended(ChildProcess& child) {
  // The watched child is asked for directly first, then every other ended child is reaped.
  if (!child.bEnded && child.nPid > 0) {
    int status = 0;
    if (waitpid(static_cast<pid_t>(child.nPid), &status, WNOHANG) == child.nPid) {
      child.bEnded = true;
      child.nExitStatus = status_of(status);
    }
  }
  reap_ended(&child);
  return child.bEnded;
}

// Breadth-first walk over one snapshot of /proc: found grows while it is scanned, so it is indexed
// rather than iterated. For 11 with parent 10 and 12 with parent 11, root 10 yields [10, 11, 12],
// and dropping the root leaves [11, 12].
std::vector<int64_t> platform_descendants(int64_t root) {
  const auto parents = process_parents();
  std::vector<int64_t> found{root};
  for (std::size_t i = 0; i < found.size(); i++)
    for (const auto& [pid, parent] : parents)
      if (parent == found[i]) found.push_back(pid);
  found.erase(found.begin());
  return found;
}

// Input closes first. Each round kills the child's group, kills every descendant of this process
// (adopted orphans included), and reaps; the loop stops once none remain and the child has ended,
// or at the deadline. Output closes only after that.
void platform_child_kill_all(ChildProcess& child) {
  close_fd(child.nInputFd);
  const int64_t deadline = platform_tick_ms() + kKillWaitMs;
  for (;;) {
    // The negative pid targets the process group that platform_child_start created.
    if (child.nPid > 0 && !child.bEnded) kill(-static_cast<pid_t>(child.nPid), SIGKILL);
    const std::vector<int64_t> rest = platform_descendants(platform_process_id());
    for (int64_t pid : rest) kill(static_cast<pid_t>(pid), SIGKILL);
    reap_ended(&child);
    if ((rest.empty() && (child.bEnded || child.nPid <= 0)) || platform_tick_ms() >= deadline) break;
    platform_sleep_ms(5);
  }
  close_fd(child.nOutputFd);
}
