#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include "platform/shm_directory.h"

namespace {

volatile sig_atomic_t ExitCodeAfterAlarm = 0;
volatile sig_atomic_t TerminationSignal = 0;
volatile sig_atomic_t GraceSeconds = 0;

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

}  // namespace

void platform_exit_after(uint32_t seconds, int exit_code) {
  ExitCodeAfterAlarm = exit_code;
  install(SIGALRM, exit_on_alarm);
  alarm(seconds);
}

void platform_termination_signals_install(uint32_t grace_seconds, int exit_code_if_stuck) {
  ExitCodeAfterAlarm = exit_code_if_stuck;
  GraceSeconds = static_cast<sig_atomic_t>(grace_seconds);
  install(SIGALRM, exit_on_alarm);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) install(signal, note_termination);
}

int platform_termination_signal() { return TerminationSignal; }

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
