#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shm_directory.h"
#include "platform/simulation.h"

namespace {

volatile sig_atomic_t ExitCodeAfterAlarm = 0;
volatile sig_atomic_t TerminationSignal = 0;
volatile sig_atomic_t GraceSeconds = 0;

// On the simulated cluster every rank is an actor of one process and keeps a
// copy of its own of these variables, while a signal reaches one handler
// (the last rank's to install it). The handler therefore also notes the
// signal in memory that every rank shares: the value of an environment
// variable, a few bytes the C library keeps for the whole process.
constexpr const char* kSharedNoteName = "QUORREL_SIMULATION_TERMINATION_SIGNAL";
volatile char* SharedNote = nullptr;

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
  if (SharedNote != nullptr) {
    SharedNote[1] = static_cast<char>('0' + signal % 10);
    SharedNote[0] = static_cast<char>('0' + signal / 10 % 10);
  }
  alarm(static_cast<unsigned>(GraceSeconds));
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void platform_exit_now(int exit_code) {
  std::fflush(stdout);
  std::fflush(stderr);
  platform_remove_created_files_now();
  _exit(exit_code);
}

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
    setenv(kSharedNoteName, "00", 0);  // the first rank creates it, the others find it
    SharedNote = getenv(kSharedNoteName);
  }
  for (int signal : kTerminationSignals) install(signal, note_termination);
}

int platform_termination_signal() {
  if constexpr (kSimulatedCluster) {
    if (TerminationSignal == 0 && SharedNote != nullptr) {
      const int noted = (SharedNote[0] - '0') * 10 + (SharedNote[1] - '0');
      if (noted != 0) TerminationSignal = noted;  // another rank's handler took it and armed the bound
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
