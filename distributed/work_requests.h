#pragma once
// A supporting process asks for work while the job searches: which rank it
// asks, how soon it asks again after a refusal, and what it does with the
// answer (a work item is run at once, work_item.h).
#include <cstdint>

struct YBWCManager;
struct Result;

// Sends a work request when the process supports the job's search, does not
// stand by, has none out and its pause after refusals is over.
int32_t YBWCManager_CheckSendRequestForWork(YBWCManager* manager);
// The back-off after refusals: true when a request may go out on this call.
bool YBWCManager_IsTimeToRequestWork(YBWCManager* manager);
// The rank to ask: drawn from the generator, seeded with the rank ("Work
// Target Seed Per Rank", else alike on every rank).
int32_t YBWCManager_ChooseWorkTarget(YBWCManager* manager);
// The dispatcher's handler of the answer to this process's work request (a
// work item, run at once, or "no work available"); a help request's answer
// goes to helping.h.
int32_t YBWCManager_ActionsForWorkAnswer(YBWCManager* manager, Result* answer);
// Logs how long this process's work requests took to be answered, by its own
// host and by the others (end of the job).
void YBWCManager_LogWorkRoundTrips();
