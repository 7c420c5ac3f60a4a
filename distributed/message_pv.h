#pragma once
// The principal variation as a result message carries it.
#include <cstdint>

#include "chess/move.h"
#include "cluster/message_types.h"

// Moves of a 0-terminated line that fit a message (at most kPVCapacity - 1).
inline int32_t message_pv_length(const move_t* pv) {
  int32_t length = 0;
  while (length < kPVCapacity - 1 && pv[length] != MOVE_NONE) ++length;
  return length;
}
