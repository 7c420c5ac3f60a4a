#include "uci/uci_send.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/ybwc_manager.h"

void uci_send(const char* format, ...) {
  if (!YBWCManager_GetInstance()->bRootMaster) return;
  char line[4096 + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  // The line and its end go out in one write: with "Log To Stdout" the other
  // ranks' log lines share the stream, and one of them must never land
  // between a line and its end.
  std::size_t length = written < 0 ? 0 : std::min<std::size_t>(written, sizeof line - 2);
  line[length++] = '\n';
  std::fwrite(line, 1, length, stdout);
  std::fflush(stdout);
}
