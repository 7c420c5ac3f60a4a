#pragma once
// The one rule for every speed the engine reports: info lines, statistics
// and postmove lines.
#include <cstdint>

// Nodes per second from the first millisecond on; 0 only while no time has
// passed (the clock counts whole milliseconds).
inline double nodes_per_second(int64_t nodes, double seconds) {
  return seconds > 0.0 ? static_cast<double>(nodes) / seconds : 0.0;
}
