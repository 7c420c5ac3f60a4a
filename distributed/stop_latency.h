#pragma once
// How long a stopped work item takes to come back: from the stop its master
// sends to the item's result arriving at the master. A stopped slave stops
// the slaves below it in turn, so along a chain of masters these times add up.
#include <cstdint>

void YBWCManager_NoteStopSent(int64_t work_id);
// A result of an item arrived: the end of its stop's wait if it was stopped.
void YBWCManager_NoteItemAnswered(int64_t work_id);
// The end-of-job line of the stops this process sent (none: no line).
void YBWCManager_LogStopLatency();
