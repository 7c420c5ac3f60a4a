#pragma once
// What the stack does for the moves its entries handed to slaves: stops when
// an entry ends, window updates when its alpha rises, and the wait at the end
// of a move loop for the results still out. The search reaches them through
// its hooks (search/search_hooks.h), only for entries whose moves went out.
#include <cstdint>

#include "search/stack.h"

// Marks every entry of the current search frame stopped (search abandoned)
// and stops their slaves. Returns the first error code.
int32_t Stack_Stop();
// Ends an entry: tells every slave that still holds one of its moves to stop
// and, with "Use Synchronized Stack Stop Entry", waits for their answers.
int32_t Stack_StopEntry(StackEntry& entry);
// Sends the raised window to the slaves still working on the entry's moves.
int32_t Stack_UpdateSearchWindowForEntry(StackEntry& entry, int alpha, int beta);
// Waits at the end of an entry's move loop until no slave holds one of its
// moves or the entry is no longer alive, servicing messages; leaves with the
// search when it is abandoned. A move given back meanwhile stays free: the
// entry searches it itself (Stack_FirstFreeMove).
void Stack_WaitForSlaves(StackEntry& entry);
