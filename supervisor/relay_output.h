#pragma once
// The supervisor's writer of lines to the GUI: an engine line passed on whole,
// whatever its length, or a line of the supervisor's own; each is written
// with its line end at once.
#include <string>

// False when the GUI no longer reads.
bool supervisor_relay_line(const std::string& line);
