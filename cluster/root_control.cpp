/*
 * Turns root-master engine events into requests to the other ranks, and applies options forwarded
 * by the root on each rank. Broadcasts go through YBWCManager_SendToPeers and single targets
 * through send_request. New-game and option hooks wait, through send_and_wait, until every rank
 * has set its answer flag in its processor handler. A hash-size change is a three-step series of
 * forwarded pseudo-options: ChangeHashSize performs each step locally after its round, and
 * YBWCManager_ApplyForwardedOption performs it on the other ranks. bNoTransStore stays 1 on both
 * sides from the first step to the third.
 */
#include "cluster/root_control.h"

#include <strings.h>

#include <string>

#include "base/configuration.h"
#include "base/log.h"
#include "base/option.h"
#include "base/protocol_flags.h"
#include "base/ybwc_manager.h"
#include "chess/history.h"
#include "chess/killer.h"
#include "chess/trans.h"
#include "cluster/engine_hooks.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/membership.h"
#include "cluster/message_send.h"
#include "cluster/processor_handler.h"
#include "cluster/request.h"
#include "cluster/result.h"

namespace {

// Each hook member may be null and is checked at every use below.
const ClusterEngineHooks& hooks() { return *YBWCManager_GetEngineHooks(); }

// The hooks that wait: the answer flag of every rank is cleared, the request
// goes out, and the wait lasts until every rank has answered.
int32_t send_and_wait(YBWCManager* manager, const char* hook, const char* init_name,
                      const std::function<int32_t(Request*)>& init, int32_t ProcessorHandler::*answered,
                      int32_t& answer_count) {
  // answered is a pointer to member, so the new-game and set-option flags share this code. Flags
  // and the count are cleared before sending, so answers from an earlier round cannot end this
  // wait. A failed send returns its code without waiting.
  answer_count = 0;
  for (int32_t rank = 0; rank < manager->nSize; rank++)
    if (ProcessorHandler* handler = ProcessorHandler_Of(rank)) handler->*answered = 0;
  const int32_t code = YBWCManager_SendToPeers(manager, hook, init_name, init, false);
  if (code != 0) return code;
  return YBWCManager_WaitForPeers(manager, hook, [manager, answered] {
    return YBWCManager_EveryPeer(manager, [answered](const ProcessorHandler& h) { return h.*answered != 0; });
  });
}

// Case-insensitive, so "hash" also matches "Hash".
bool is_option(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

}  // namespace

int32_t YBWCManager_HookPosition(YBWCManager* manager, const char* position_line) {
  // Incremented before packing, because the initialiser carries the manager's nSyncPositionId; it
  // advances even if the send fails.
  ++manager->nSyncPositionId;
  return YBWCManager_SendToPeers(manager, "YBWCManager_HookPosition", "Request_InitRootMasterSyncPosition",
                                 [position_line](Request* r) { return Request_InitRootMasterSyncPosition(r, position_line); },
                                 false);
}

int32_t YBWCManager_HookGo(YBWCManager* manager) {
  // Rank 0 is skipped; every other rank's transposition use count restarts at 0 for the new
  // search.
  for (int32_t rank = 1; rank < manager->nSize; rank++)
    if (ProcessorHandler* handler = ProcessorHandler_Of(rank)) handler->nTransUsed = 0;
  return YBWCManager_SendToPeers(manager, "YBWCManager_HookGo", "Request_InitRootMasterSupportSearch",
                                 Request_InitRootMasterSupportSearch, false);
}

int32_t YBWCManager_HookSearchTerminated(YBWCManager* manager) {
  if (!manager->bRootMaster) return 0;
  return YBWCManager_SendToPeers(manager, "YBWCManager_HookSearchTerminated", "Request_InitRootMasterIdleInvitation",
                                 Request_InitRootMasterIdleInvitation, false);
}

int32_t YBWCManager_HookStop(YBWCManager* manager) {
  // Only a remote test with a target rank of 1 or more has a search to stop; otherwise nothing is
  // sent and 0 is returned.
  if (manager->nState != NODE_STATE_REMOTE_TEST || manager->nRemoteTestProcessorId < 1) return 0;
  return send_request(manager->nRemoteTestProcessorId, "YBWCManager_HookStop", "Request_InitRootMasterStopRemoteSearch",
                      Request_InitRootMasterStopRemoteSearch);
}

int32_t YBWCManager_HookNewGame(YBWCManager* manager) {
  return send_and_wait(manager, "YBWCManager_HookNewGame", "Request_InitRootMasterNewGame",
                       Request_InitRootMasterNewGame, &ProcessorHandler::bSyncedNewGame,
                       manager->nSyncedNewGameCount);
}

int32_t YBWCManager_HookSetOption(YBWCManager* manager, const char* name, const char* value) {
  return send_and_wait(
      manager, "YBWCManager_HookSetOption", "Request_InitRootMasterSetOption",
      [name, value](Request* r) { return Request_InitRootMasterSetOption(r, name, value); },
      &ProcessorHandler::bSyncedSetOption, manager->nSyncedSetOptionCount);
}

int32_t YBWCManager_HookRemoteTest(YBWCManager* manager, int32_t processor_id, const char* go_parameters) {
  // Stored before sending, and kept even if the send fails, so HookStop aims at this rank.
  manager->nRemoteTestProcessorId = processor_id;
  return send_request(processor_id, "YBWCManager_HookRemoteTest", "Request_InitRootMasterRemoteTest",
                      [go_parameters](Request* r) { return Request_InitRootMasterRemoteTest(r, go_parameters); });
}

int32_t YBWCManager_ChangeHashSize(YBWCManager* manager) {
  // Each step waits for every rank: no process still maps the old segment
  // when the first one creates the segment of the new size.
  manager->bNoTransStore = 1;
  if (manager->pHashTableSendBuffer != nullptr) HashTableBuffer_Reset(manager->pHashTableSendBuffer);
  // first_code keeps the first nonzero code while later steps still run: step 1 failing with 5 and
  // step 3 with 7 returns 5. bNoTransStore returns to 0 even when a step fails.
  int32_t first_code = YBWCManager_HookSetOption(manager, kHashStep1Detach, "");
  if (hooks().detach_transposition_table != nullptr) hooks().detach_transposition_table();
  int32_t code = YBWCManager_HookSetOption(manager, kHashStep2Delete, "");
  if (first_code == 0) first_code = code;
  if (hooks().delete_transposition_table != nullptr) hooks().delete_transposition_table();
  if (hooks().realloc_transposition_table != nullptr) hooks().realloc_transposition_table(option_get_hash_megabytes());
  code = YBWCManager_HookSetOption(manager, kHashStep3Init, option_get("Hash"));
  if (first_code == 0) first_code = code;
  manager->bNoTransStore = 0;
  return first_code;
}

void YBWCManager_SetUpSyncPosition(YBWCManager*, const char* position_command) {
  // With a null command the engine is still set up and the tables cleared, but no position is
  // parsed.
  if (hooks().init_engine_once != nullptr) hooks().init_engine_once();
  if (hooks().parse_position != nullptr && position_command != nullptr) {
    std::string line = position_command;  // the parser cuts the line in place
    hooks().parse_position(line.data());
  }
  // Every new position starts from fresh tables (and marks them ready for
  // the increments other processes send about it).
  killer_clear();
  history_block_reset();
}

void YBWCManager_NewGameActions(YBWCManager*) {
  // The table is wiped only when the engine is ready, no search or delay is running and the table
  // exists; otherwise a new game leaves it as it is.
  if (EngineReady && !SearchRunning && !Delay && Trans != nullptr && Trans->table != nullptr) trans_wipe(Trans);
}

void YBWCManager_ApplyForwardedOption(YBWCManager* manager, const char* name, const char* value) {
  if (is_option(name, kHashStep1Detach)) {
    manager->bNoTransStore = 1;
    if (manager->pHashTableSendBuffer != nullptr) HashTableBuffer_Reset(manager->pHashTableSendBuffer);
    // A failed wait is only logged; the detach below goes ahead anyway.
    const int32_t code = YBWCManager_WaitForSyncAfterBroadcast(manager);
    if (code != 0)
      QLOG(1, "ERROR YBWCManager_ApplyForwardedOption(... failed at YBWCManager_WaitForSyncAfterBroadcast(..., errorcode = %d\n",
           code);
    if (hooks().detach_transposition_table != nullptr) hooks().detach_transposition_table();
  } else if (is_option(name, kHashStep2Delete)) {
    if (hooks().delete_transposition_table != nullptr) hooks().delete_transposition_table();
  } else if (is_option(name, kHashStep3Init)) {
    // The new size is stored as the Hash option and the configuration reread before the table is
    // reallocated, so the reallocation uses the new size.
    option_set_value("Hash", value);
    PellamConfiguration_ReadFromOptions(manager->pConfiguration);
    if (hooks().realloc_transposition_table != nullptr) hooks().realloc_transposition_table(option_get_hash_megabytes());
    manager->bNoTransStore = 0;
  } else if (is_option(name, "Hash")) {
    // The size arrives with the third step of the change.
  } else {
    // Any other option goes to the engine hook, and two options then trigger extra actions on this
    // process.
    if (hooks().apply_option != nullptr) hooks().apply_option(name, value);
    if (is_option(name, "Lower Process Priority To Favor GUI Updates")) YBWCManager_AdjustProcessPriority(manager);
    if (is_option(name, "Searching Processes Per Host")) YBWCManager_LogStandingBy(manager);
  }
}

