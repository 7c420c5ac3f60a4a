#include "platform/shm_directory.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace {

// A fixed table rather than a container: the removal also runs from a
// signal handler, where nothing may allocate and an entry must never be seen
// half written. A slot is marked used only after its path is complete.
constexpr int kMaxEntries = 64;
constexpr std::size_t kMaxPath = 1024;

struct Entry {
  char path[kMaxPath];
  pid_t owner;
  volatile sig_atomic_t used;
};

Entry Entries[kMaxEntries];

void remove_remaining() { platform_remove_created_files_now(); }

}  // namespace

std::vector<std::string> platform_shm_directory_list(const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* directory = opendir(kSharedMemoryDirectory);
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string file = entry->d_name;
    if (file.size() >= prefix.size() + suffix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  closedir(directory);
  return names;
}

void platform_remove_at_exit(const std::string& path) {
  static const bool registered = std::atexit(remove_remaining) == 0;
  (void)registered;
  platform_forget_at_exit(path);
  if (path.size() >= kMaxPath) return;  // longer than any name this system makes
  for (Entry& entry : Entries) {
    if (entry.used) continue;
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.owner = static_cast<pid_t>(platform_process_id());
    std::atomic_signal_fence(std::memory_order_release);  // the path is whole before the slot counts
    entry.used = 1;
    return;
  }
}

void platform_forget_at_exit(const std::string& path) {
  for (Entry& entry : Entries)
    if (entry.used && path == entry.path) entry.used = 0;
}

void platform_remove_created_files_now() {
  const pid_t self = static_cast<pid_t>(platform_process_id());
  for (Entry& entry : Entries) {
    if (!entry.used) continue;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (entry.owner != self) continue;
    unlink(entry.path);
    entry.used = 0;
  }
}
