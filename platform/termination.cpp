#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include "platform/shm_directory.h"
#include "platform/simulation.h"

namespace {

volatile sig_atomic_t ExitCodeAfterAlarm = 0;
volatile sig_atomic_t TerminationSignal = 0;
volatile sig_atomic_t GraceSeconds = 0;
bool SignalsBlocked = false;

void exit_on_alarm(int) {
  platform_remove_created_files_now();
  _exit(ExitCodeAfterAlarm);
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or a sleep goes on; the loops see the flag after it
  sigaction(signal, &action, nullptr);
}

// Notes the request and bounds the time to honour it; nothing else is safe here.
void note_termination(int signal) {
  if (TerminationSignal != 0) return;
  TerminationSignal = signal;
  alarm(static_cast<unsigned>(GraceSeconds));
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// On the simulated cluster every rank is an actor of one process: a handler
// would note a signal for one rank only (each keeps its own copy of the
// flag). Blocked, the signal stays pending for every rank to see.
int pending_termination_signal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int signal : kTerminationSignals)
    if (sigismember(&pending, signal) == 1) return signal;
  return 0;
}

}  // namespace

void platform_exit_after(uint32_t seconds, int exit_code) {
  // One rank's bound would end every rank of a simulation: there the bound
  // is the one armed when a termination signal comes.
  if constexpr (kSimulatedCluster) return;
  ExitCodeAfterAlarm = exit_code;
  install(SIGALRM, exit_on_alarm);
  alarm(seconds);
}

void platform_termination_signals_install(uint32_t grace_seconds, int exit_code_if_stuck) {
  ExitCodeAfterAlarm = exit_code_if_stuck;
  GraceSeconds = static_cast<sig_atomic_t>(grace_seconds);
  install(SIGALRM, exit_on_alarm);
  if constexpr (kSimulatedCluster) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kTerminationSignals) sigaddset(&blocked, signal);
    SignalsBlocked = sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0;
    return;
  }
  for (int signal : kTerminationSignals) install(signal, note_termination);
}

int platform_termination_signal() {
  if constexpr (kSimulatedCluster) {
    if (TerminationSignal == 0 && SignalsBlocked) {
      if (const int signal = pending_termination_signal()) note_termination(signal);
    }
  }
  return TerminationSignal;
}

const char* platform_signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}
