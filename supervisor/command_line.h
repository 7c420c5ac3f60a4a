#pragma once
// The supervisor's command line:
//   quorrel-supervise [options] -- COMMAND [ARGUMENTS...]
// where COMMAND is the engine job, e.g. mpiexec.mpich -n 4 build/quorrel.
#include <cstdint>
#include <string>
#include <vector>

struct SupervisorSettings {
  std::vector<std::string> command;
  // Started instead once `command` has failed to start nStartFailuresBeforeFallback
  // times in a row (e.g. the same engine on this host only); empty: none.
  std::vector<std::string> fallback;
  int nMaxRestartsPerMinute = 6;
  // Taken off the clock of a search given again, besides the time spent.
  int64_t nTimeMarginMs = 100;
  // A restarted job that is not ready again within this time failed to start.
  int64_t nStartTimeoutMs = 30000;
  int nStartFailuresBeforeFallback = 2;
};

// The usage text, for --help and for errors.
const char* supervisor_usage();

// False, with the reason, for a command line that cannot be run; help is set
// for --help (then nothing else is required).
bool supervisor_parse_command_line(const std::vector<std::string>& args, SupervisorSettings& settings, bool* help,
                                   std::string* error);
