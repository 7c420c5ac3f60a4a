#pragma once
// What a running work item's master sends while the slave searches it: a
// stop (the item is no longer needed) and a narrower window (a better alpha
// elsewhere in the master's node), which either narrows the running search
// directly or makes the item run again with the new window.
#include <cstdint>

struct YBWCManager;
struct Request;

// The master's stop of a work item (request type 14).
int32_t YBWCManager_ActionsForMasterStop(YBWCManager* manager, const Request* request);
// The master's new window for a work item (request type 16).
int32_t YBWCManager_ActionsForUpdateSearchWindow(YBWCManager* manager, const Request* request);
// Asks the item frame's search to stop (a stop, or a rerun with a better window).
void pellam_actions_for_stop_received(YBWCManager* manager);
void pellam_actions_for_update_search_window_received(YBWCManager* manager, int32_t alpha, int32_t beta);
