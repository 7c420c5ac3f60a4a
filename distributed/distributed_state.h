#pragma once
// Everything the distributed search of this process remembers between two
// calls, in one record: the pacing of its work requests, the item frame, the
// requests parked at this master, the help of its waiting entries and the
// searchers of the root moves. The manager record keeps the fields the
// protocol names; this one keeps ours. `distributed_state_reset()` puts the
// layer back to a fresh process's state (tests call it between cases).
#include <cstdint>

#include "distributed/helping.h"
#include "distributed/parked_requests.h"
#include "search/search_frame.h"
#include "search/stack.h"

// A work request kept waiting at this master (parked_requests.cpp).
struct ParkedRequest {
  int32_t nSlave;
  int32_t nSyncPositionId;
  int64_t nSinceNs;
};

// The wait of one search frame for its entry's slaves (helping.cpp).
struct HelpWait {
  bool bActive;
  bool bInService;
  int nEntryIndex;
  int32_t nServiceDepth;  // the service depth of the wait's own service call
};

// The one help request out at a time (helping.cpp).
struct HelpRequest {
  bool bOutstanding = false;
  int32_t nTarget = -1;
  int nLevel = 0;  // of the frame that asked
  int64_t nStopBeforeWorkId = -1;
};

// Who searched a root move in an earlier iteration (work_distribution.cpp).
struct RootMoveSearcher {
  int move;
  int rank;
  int depth;
};

struct DistributedState {
  // Asking for work (work_requests.cpp). A stop from the rank asked for work
  // that came before its work item (requests are taken before results), -1
  // when none: the item is answered unsearched.
  int64_t nStopBeforeWorkId = -1;
  int64_t nRequestSentNs = 0;
  int64_t nNextRequestNs = 0;
  int32_t nImmediateRefusals = 0;
  // The last refusal came from a rank of this host: the next request may go elsewhere.
  bool bLastRefusalFromOwnHost = false;
  // The master of the last work item, for the position of nLastMasterPosition;
  // -1 once it has been asked again.
  int32_t nLastMaster = -1;
  int32_t nLastMasterPosition = -1;
  // Round trips of this rank's work requests (send to answer), to ranks of
  // its own host and of other hosts: counts, sums, and the shortest to other
  // hosts (-1 before the first), which is the network's: a longer one waited
  // at a busy or parking master.
  int64_t nOwnHostRoundTrips = 0;
  int64_t nOwnHostRoundTripNs = 0;
  int64_t nOtherHostRoundTrips = 0;
  int64_t nOtherHostRoundTripNs = 0;
  int64_t nOtherHostRoundTripMinNs = -1;
  // Refusals of this rank's work requests: answered at once, or after the
  // master kept the request waiting; and the pauses the immediate ones set.
  int64_t nImmediateRefusalCount = 0;
  int64_t nWaitedRefusalCount = 0;
  int64_t nRefusalWaitNs = 0;
  int64_t nRequestPauseNs = 0;

  // The frame whose work item the cycle's steps act on while a message for
  // an item searched above the bottom frame is handled; null: the bottom
  // frame (work_item.h).
  search_frame_t* pItemFrame = nullptr;

  // Work requests waiting at this master, the oldest first.
  ParkedRequest parked[kParkedRequestCapacity] = {};
  int nParkedCount = 0;
  bool bServingParked = false;

  // Help while waiting.
  HelpWait helpWaits[kSearchFrameCapacity] = {};
  HelpRequest helpAsked;
  int nNextHolder = 0;
  HelpStatistics helpStatistics = {};

  // Root moves and the ranks that searched them, for the position of nSearchersPosition.
  RootMoveSearcher searchers[MoveTableSize] = {};
  int nSearcherCount = 0;
  int32_t nSearchersPosition = -1;
};

DistributedState& distributed_state();
void distributed_state_reset();
