/*
 * Writes one line with its line end to standard output in a single call.
 */
#include "supervisor/relay_output.h"

#include "platform/child_process.h"

bool supervisor_relay_line(const std::string& line) { return platform_write_all(1, line + "\n"); }
