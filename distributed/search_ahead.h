#pragma once
// A rank that waits for work searches ahead. While its requests are out it
// searches the job's position itself, iteration after iteration, into the
// table its host shares: the entries it stores are there when the job's
// search reaches those nodes. It hands nothing out and reports nothing; a
// work item that arrives ends it (the item is kept and searched as soon as
// the search ahead has unwound), as does the end of the job's search.
#include <cstdint>

struct YBWCManager;
struct Result;

// Searches ahead until an item comes or the job's search ends; then searches
// the item that came, if one did.
void YBWCManager_SearchAhead(YBWCManager* manager);
bool YBWCManager_SearchingAhead();
// A work item that arrived while this rank searches ahead: kept, and the
// search ahead ended.
int32_t YBWCManager_KeepItemForAfterSearchAhead(const Result* item);
// One look of the search ahead's message poll: asks for work, and ends the
// search ahead when the job's search no longer wants it.
void YBWCManager_SearchAheadPoll(YBWCManager* manager);
void YBWCManager_LogSearchAhead();
