#pragma once
// Segments and lock files of given jobs, for a supervisor that ended a job
// whose processes could not release them. A job's id is the id of a process
// that lived as long as the job (segment_names); whatever the executable.
#include <cstdint>
#include <vector>

// Removes the segments and locks on this host whose job id is one of
// `job_ids`, once that process is gone and no process holds them; returns how
// many names.
int SharedMemory_RemoveOfJobs(const std::vector<int64_t>& job_ids);
