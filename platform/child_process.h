#pragma once
// A child process as a supervisor runs it: a command started with pipes on
// its standard input and output, read and written without blocking, whose
// end is noticed without waiting, and whose killing reaches every process it
// started. An MPI launcher's proxies and ranks run in sessions of their own,
// so neither its process group nor its session holds them: the supervisor
// adopts the orphans of its descendants and kills its whole process tree.
#include <cstdint>
#include <string>
#include <vector>

struct ChildProcess {
  int64_t nPid = -1;
  int nInputFd = -1;   // writes reach the child's standard input
  int nOutputFd = -1;  // the child's standard output
  bool bEnded = false;
  int nExitStatus = 0;  // exit code, or 128 + the signal that ended it
};

// Makes this process the parent of every orphan among its descendants (a job
// whose launcher died stays reachable) and ignores SIGPIPE, so that writing
// to a child that has gone fails instead of ending this process. False when
// the system refuses the first.
bool platform_supervise_descendants();

// Starts argv (argv[0] searched on PATH) in a process group of its own,
// standard error shared with this process. The child is told to end when
// this process dies. False, with the system's reason, when the program
// could not be started.
bool platform_child_start(ChildProcess& child, const std::vector<std::string>& argv, std::string* error);

// Writes the text whole; false when the child no longer reads it.
bool platform_child_write(ChildProcess& child, const std::string& text);

// The child reads the end of its input.
void platform_child_close_input(ChildProcess& child);

enum class ReadAvailable { Data, Nothing, End };
// Appends what the descriptor holds, without blocking. End: the writer has
// closed it (or it failed).
ReadAvailable platform_read_available(int fd, std::string& buffer);

// Writes the text whole to a descriptor (standard output: 1); false when the
// reader has gone.
bool platform_write_all(int fd, const std::string& text);

// Waits at most timeout_ms until one of the descriptors is readable or closed.
void platform_wait_readable(const std::vector<int>& fds, int timeout_ms);

// True once the child has ended; its status is then in the record. Reaps the
// adopted orphans that have ended on the way.
bool platform_child_ended(ChildProcess& child);

// Every living descendant of process `root`, children first.
std::vector<int64_t> platform_descendants(int64_t root);

// Kills the child and every other descendant of this process, waits (at most
// a few seconds) until all are gone and reaped, and closes the pipes.
void platform_child_kill_all(ChildProcess& child);

