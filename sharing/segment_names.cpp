/*
 * Builds and keeps this process's job name "<executable>.<job id>.<host>" and derives segment and
 * lock names from it. SharedMemory_JobIdOfName reads the id back out of such a name. JobName is
 * composed lazily on the first SharedMemory_JobName call. SharedMemory_SetJobId clears it, so the
 * next call recomposes the name with the agreed id, while SharedMemory_SetJobName replaces it
 * outright.
 */
#include "sharing/segment_names.h"

#include <cctype>
#include <cstdio>

#include "base/ybwc_manager.h"
#include "platform/process.h"

namespace {

// The part of every name that ties it to this executable, job and host.
std::string JobName;
// The job's id on this host as its ranks agreed on it at start-up; 0 until
// then (a process of its own, such as a tool, is its own job).
int64_t JobId = 0;

// Any character other than a letter, digit, '-' or '_' becomes '-', so no part can contain a dot
// and the dots stay unambiguous separators. For example, "node 1.local" becomes "node-1-local",
// and an empty text becomes "-".
std::string reduced(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '_') c = '-';
  }
  return result.empty() ? "-" : result;
}

// argv[0] as the process was started is preferred; the platform's path is used only when the
// manager has no argv.
std::string executable_path(const YBWCManager* manager) {
  if (manager->pArgv != nullptr && *manager->pArgv != nullptr && (*manager->pArgv)[0] != nullptr)
    return (*manager->pArgv)[0];
  return platform_executable_path();
}

// Until the ranks have agreed on an id (JobId is 0), the process's own id is used.
int64_t job_id() { return JobId > 0 ? JobId : platform_process_id(); }

}  // namespace

std::string SharedMemory_ExecutableName(const std::string& executable_path) {
  // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept.
  // For example, "build/engine.exe" becomes "engine", while a leading dot as in ".x" is not
  // treated as an extension.
  std::string name = executable_path.substr(executable_path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return reduced(name);
}

std::string SharedMemory_ComposeJobName(const std::string& executable_path, int64_t job_id,
                                        const std::string& processor_name) {
  return SharedMemory_ExecutableName(executable_path) + "." + std::to_string(job_id) + "." + reduced(processor_name);
}

const char* SharedMemory_JobName(YBWCManager* manager) {
  if (JobName.empty()) {
    std::string host = manager->sLocalProcessorName;
    if (host.empty()) host = platform_host_name();
    JobName = SharedMemory_ComposeJobName(executable_path(manager), job_id(), host);
  }
  return JobName.c_str();
}

void SharedMemory_SetJobName(const std::string& name) { JobName = name; }

void SharedMemory_SetJobId(int64_t job_id) {
  JobId = job_id;
  JobName.clear();
}

std::string SharedMemory_SegmentName(YBWCManager* manager, int32_t nKey) {
  return std::string(kSegmentNamePrefix) + SharedMemory_JobName(manager) + "_" + std::to_string(nKey);
}

std::string SharedMemory_LockName(YBWCManager* manager, const char* sName) {
  return std::string(sName) + "_" + SharedMemory_JobName(manager);
}

int64_t SharedMemory_JobIdOfName(const std::string& name, const std::string& prefix, const std::string& executable) {
  const std::string start = prefix + executable + ".";
  if (name.compare(0, start.size(), start) != 0) return -1;
  std::size_t i = start.size();
  int64_t id = 0;
  const std::size_t digits_begin = i;
  // At most 18 digits are read, so id * 10 + digit stays below the int64_t maximum.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && i - digits_begin < 18)
    id = id * 10 + (name[i++] - '0');
  // At least one digit is needed, followed directly by a dot. A 19th digit therefore fails here,
  // because the character at i is a digit and not '.'.
  if (i == digits_begin || i >= name.size() || name[i] != '.') return -1;
  return id;
}
