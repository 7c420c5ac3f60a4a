#pragma once
// Identity of the running process and liveness of others.
#include <cstdint>
#include <string>

// The operating system's id of this process (on the simulated cluster, of
// the one process that runs every rank).
int64_t platform_process_id();
int64_t platform_parent_process_id();
// True while a process with this id runs. One that has ended and waits to be
// reaped by its parent counts as gone.
bool platform_process_alive(int64_t pid);
// How many processes the launcher that started this one says it started
// (srun, or an MPI library's own launcher), 0 when none says. Only to tell a
// user whose job MPI does not see as one (a launcher of another MPI, or srun
// without the MPI plug-in): the job's size itself comes from MPI.
int platform_launcher_process_count();
// The integer value of an environment variable, `fallback` when it is unset
// or not a number.
int platform_environment_int(const char* name, int fallback);
// Processors the system has online (at least 1); on the simulated cluster,
// the cores of this rank's simulated host.
int platform_processor_count();
// Path of the running executable, empty when the system cannot tell.
std::string platform_executable_path();
// What tells this machine (this boot of it) from every other: its host name
// and the kernel's boot id.
std::string platform_machine_id();
// The host's name, empty when the system cannot tell.
std::string platform_host_name();

// Scheduling priority of this process: below normal (ten steps of niceness
// below where it was started, at most 19) or as started. Returns false when
// the system refuses (an unprivileged process may not raise its priority
// again).
bool platform_set_below_normal_priority(bool below_normal);
