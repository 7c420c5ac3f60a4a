#include "platform/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/simulation.h"

namespace {

// State letter from /proc/<pid>/stat ("pid (name) S ..."); '?' when unreadable.
char process_state(int64_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return '?';
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  const char* close_paren = std::strrchr(text, ')');  // the name may contain blanks and parentheses
  return close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : '?';
}

}  // namespace

// The system's own call: a simulator may give each rank an id of its own in
// getpid, while files, segments and signals belong to the real process.
int64_t platform_process_id() { return static_cast<int64_t>(syscall(SYS_getpid)); }

int platform_processor_count() {
  if constexpr (kSimulatedCluster) return std::max(platform_simulation_host_cores(), 1);
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 && count < INT_MAX ? static_cast<int>(count) : 1;
}

int64_t platform_parent_process_id() { return getppid(); }

bool platform_process_alive(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return process_state(pid) != 'Z';
}

int platform_launcher_process_count() {
  // SLURM's step, the Hydra-style process managers, and the launcher of the
  // other common MPI library.
  int count = 0;
  for (const char* name : {"SLURM_STEP_NUM_TASKS", "PMI_SIZE", "OMPI_COMM_WORLD_SIZE"})
    count = std::max(count, platform_environment_int(name, 0));
  return count;
}

int platform_environment_int(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : fallback;
}

std::string platform_executable_path() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::string platform_machine_id() {
  std::string boot_id;
  if (std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, file) != nullptr) boot_id = text;
    std::fclose(file);
  }
  while (!boot_id.empty() && (boot_id.back() == '\n' || boot_id.back() == '\r')) boot_id.pop_back();
  return platform_host_name() + ":" + boot_id;
}

std::string platform_host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool platform_set_below_normal_priority(bool below_normal) {
  // Relative to the niceness the process was started with: a job started
  // with "nice" stays below what its user asked for, and "normal" never
  // raises a process above where its user put it.
  static const int started_with = [] {
    errno = 0;  // getpriority may rightly return -1: only errno tells a failure
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
  }();
  const int wanted = below_normal ? std::min(started_with + 10, 19) : started_with;
  return setpriority(PRIO_PROCESS, 0, wanted) == 0;
}
