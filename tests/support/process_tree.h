#pragma once
// The processes a test started, read from /proc: descendants (an MPI
// launcher's proxies and ranks run in sessions of their own, so their group
// does not tell), the ranks with their MPI rank, and whether any still runs.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parent and state letter of a process; parent -1 when it is gone.
inline std::pair<pid_t, char> parent_and_state(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return {-1, '?'};
  return {std::atoi(stat.c_str() + close + 4), stat[close + 2]};
}

inline std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    all.emplace_back(pid, parent_and_state(pid).first);
  }
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); i++)
    for (const auto& [pid, parent] : all)
      if (parent == found[i]) found.push_back(pid);
  found.erase(found.begin());
  return found;
}

inline bool process_alive(pid_t pid) {
  const auto [parent, state] = parent_and_state(pid);
  return parent >= 0 && state != 'Z';
}

// True when one of the processes still runs 10 s from now (a process taken
// down by its launcher may still be releasing its memory, and a busy machine
// makes that slow).
inline bool any_alive(const std::vector<pid_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : pids)
    while (process_alive(pid)) {
      if (std::chrono::steady_clock::now() >= deadline) return true;
      usleep(10000);
    }
  return false;
}

// The MPI rank of a process (the rank its launcher put in its environment:
// PMI_RANK from MPICH's, OMPI_COMM_WORLD_RANK from Open MPI's), -1 for none.
inline int mpi_rank_of(pid_t pid) {
  const std::string environment = proc_file(pid, "environ");
  for (const std::string key : {"PMI_RANK=", "OMPI_COMM_WORLD_RANK="})
    for (std::size_t at = 0; at < environment.size();) {
      if (environment.compare(at, key.size(), key) == 0) return std::atoi(environment.c_str() + at + key.size());
      const std::size_t end = environment.find('\0', at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  return -1;
}
