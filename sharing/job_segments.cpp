/*
 * Removes the host's shared segments and history-table locks that belong to one of the given job
 * ids once that job's process is no longer alive. Names are listed by prefix, and of_ended_job
 * reads the executable part up to the next dot and lets SharedMemory_JobIdOfName pull out the id.
 */
#include "sharing/job_segments.h"

#include <algorithm>
#include <string>

#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "sharing/critical_section.h"
#include "sharing/segment_names.h"

namespace {

// True when the name after `prefix` ("<executable>.<job id>.<host>...")
// carries one of the ids, and that process has ended.
bool of_ended_job(const std::string& name, const std::string& prefix, const std::vector<int64_t>& job_ids) {
  // The executable part runs from the prefix to the first dot after it, so
  // "SharedMemory_Id_engine.4312.node1_3" yields "engine". A name with no such dot can carry no
  // id.
  const std::size_t dot = name.find('.', prefix.size());
  if (dot == std::string::npos) return false;
  const int64_t job = SharedMemory_JobIdOfName(name, prefix, name.substr(prefix.size(), dot - prefix.size()));
  // job > 0 drops the -1 of a name not of the job-name form.
  return job > 0 && std::find(job_ids.begin(), job_ids.end(), job) != job_ids.end() && !platform_process_alive(job);
}

}  // namespace

int SharedMemory_RemoveOfJobs(const std::vector<int64_t>& job_ids) {
  int removed = 0;
  for (const std::string& name : platform_shared_segment_names(kSegmentNamePrefix))
    if (of_ended_job(name, kSegmentNamePrefix, job_ids) && platform_shared_segment_remove_unused(name.c_str()))
      ++removed;
  // A lock is named "<lock name>_<job name>", so the prefix to strip is the lock name plus "_".
  // Segments and locks are counted together in the result.
  const std::string lock_prefix = std::string(kHistoryTableLockName) + "_";
  for (const std::string& name : platform_named_lock_names(lock_prefix))
    if (of_ended_job(name, lock_prefix, job_ids) && platform_named_lock_remove(name.c_str())) ++removed;
  return removed;
}
