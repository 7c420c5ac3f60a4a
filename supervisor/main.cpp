// quorrel-supervise [options] -- COMMAND [ARGUMENTS...]
// Sits between a chess GUI and the engine job and starts the job again, in
// the same state, when one of its processes dies (supervisor/supervisor.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "supervisor/supervisor.h"
#include "supervisor/command_line.h"

int main(int argc, char** argv) {
  SupervisorSettings settings;
  bool help = false;
  std::string error;
  if (!supervisor_parse_command_line(std::vector<std::string>(argv + 1, argv + argc), settings, &help, &error)) {
    std::fprintf(stderr, "quorrel-supervise: %s\n%s", error.c_str(), supervisor_usage());
    return 2;
  }
  if (help) {
    std::fputs(supervisor_usage(), stdout);
    return 0;
  }
  return supervisor_run(settings);
}
