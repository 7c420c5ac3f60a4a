#pragma once
// How the process ends when the system asks it to (SIGTERM, SIGINT, SIGHUP),
// and a bound on an end that may never come.
#include <cstdint>

// Ends the process with `exit_code` once `seconds` have passed, unless
// cancelled (seconds 0) before: a bound on a call that may never return.
// What this process created in the shared-memory directory goes first. (On
// the simulated cluster, where a rank's bound would end every rank, only the
// bound that a termination signal arms exists.)
void platform_exit_after(uint32_t seconds, int exit_code);
// Ends the process at once with `exit_code`, without the exit handlers of
// the libraries (an MPI library's may wait for peers that are gone); what
// this process created in the shared-memory directory goes first.
[[noreturn]] void platform_exit_now(int exit_code);

// From now on SIGTERM, SIGINT and SIGHUP only note that the process is to
// end: its loops poll platform_termination_signal and end in order. The first
// such signal also arms platform_exit_after(grace_seconds,
// exit_code_if_stuck), so that a process that does not get to its end in
// time (stuck in a wait for a peer that never answers) ends all the same.
// On the simulated cluster every rank sees the signal, and the bound ends
// the whole simulation.
void platform_termination_signals_install(uint32_t grace_seconds, int exit_code_if_stuck);
// The first of those signals that came, 0 while none did.
int platform_termination_signal();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal" for any other.
const char* platform_signal_name(int signal);
