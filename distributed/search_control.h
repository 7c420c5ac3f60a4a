#pragma once
// What the root master's control requests do to the search of this process:
// a non root master supports a search of the job, runs a remote test and
// stops it; the root master reports a remote test's result as its own, and
// stops its own search (and its slaves) before it logs the others off.
#include <cstdint>

struct YBWCManager;
struct Request;
struct Result;

// The job searches: statistics cleared, the table's ages recomputed.
void YBWCManager_PrepareSupportSearch(YBWCManager* manager);
void YBWCManager_StopRemoteTestSearch(YBWCManager* manager);
// Searches the go parameters as a root search of its own and answers with
// its result. A node that cannot take the test (a search running, a best
// move held back) answers at once with an empty result.
int32_t YBWCManager_StartRemoteTest(YBWCManager* manager, const Request* request);
// Root master: the remote test's result is reported as its own search's.
int32_t YBWCManager_ActionsForRemoteTestResult(YBWCManager* manager, const Result* result);
// The root master's search has ended: the requests waiting for its work are
// answered, and the supporting ranks go back to idle.
int32_t YBWCManager_SearchEnded(YBWCManager* manager);
// A search that still runs when the root master logs the others off (a
// "quit" or the end of input during a search): its slaves are stopped and the
// supporting ranks sent back to idle, so that every rank can take the
// log-off; a remote test is stopped and its result awaited.
void YBWCManager_StopRunningSearch(YBWCManager* manager);
