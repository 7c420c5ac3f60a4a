#pragma once
// A slave's result for a move this process handed out.
#include <cstdint>

struct YBWCManager;
struct Request;

// Merges a slave's result into the stack entry that handed the move out,
// after checking that it belongs to the current position, entry and work
// item; a result that does not is refused before anything is written.
int32_t YBWCManager_ProcessSlaveResult(YBWCManager* manager, Request* request);
// A slave's nodes count as nodes of the search its move belongs to.
void YBWCManager_CountSlaveNodes(const Request* request);
// The dispatcher's handler: the nodes always count; the result is merged
// while this process searches.
int32_t YBWCManager_ActionsForSlaveResult(YBWCManager* manager, Request* request);
