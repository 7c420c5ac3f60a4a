#pragma once
// Work requests that found no move to hand out at once wait here instead of
// being refused: the first entry that can hand out a move serves them, the
// oldest first, and a request that has waited "Parked Work Request Timeout"
// microseconds is answered "no work available". A slave therefore never idles
// longer than its master needs to produce a work item, and refused requests
// no longer come back as fast as the slave can send them. With the timeout
// at 0 every request is answered at once.
#include <cstdint>

struct YBWCManager;

// Requests one process keeps waiting at most (one per asking rank); any
// beyond are refused at once.
constexpr int kParkedRequestCapacity = 64;

// Keeps the request of `slave`; false when it cannot wait (the timeout is 0,
// or no room), and the caller answers it at once.
bool YBWCManager_ParkWorkRequest(YBWCManager* manager, int32_t slave, int32_t sync_position_id);
// Serves the waiting requests: work from the stack where an entry can hand
// out a move now, "no work available" to those that have waited long enough
// or can get nothing any more (the search has ended or moved on). Called
// where the stack may hand out moves: the search's message poll, the waits
// for slaves, and the loops between searches.
void YBWCManager_ServeParkedWorkRequests(YBWCManager* manager);
// Requests waiting now.
int YBWCManager_ParkedWorkRequestCount();
