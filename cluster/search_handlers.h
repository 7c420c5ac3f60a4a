#pragma once
// The messages that concern a search, as the dispatcher hands them on: the
// distributed search registers these handlers (frame/seams.cpp installs
// them), the transport knows nothing else of it. A handler left null drops
// its message, except that a request whose sender waits for an answer is
// still answered (a process without a search, such as a message test).
#include <cstdint>

struct YBWCManager;
struct Request;
struct Result;

struct SearchMessageHandlers {
  // A slave asks for work (REQUEST_TYPE_SLAVE_TRY_TO_GET_WORK): exactly one answer goes back.
  int32_t (*try_to_get_work)(YBWCManager* manager, int32_t slave, int32_t sync_position_id);
  // A master stops, or narrows the window of, a work item this process searches.
  int32_t (*master_stop)(YBWCManager* manager, const Request* request);
  int32_t (*update_search_window)(YBWCManager* manager, const Request* request);
  // A slave's result for a move this process handed out (also one that no
  // longer belongs to the search: its nodes still count).
  int32_t (*slave_result)(YBWCManager* manager, Request* request);
  // The answer to this process's own work request: a work item or "no work available".
  int32_t (*work_answer)(YBWCManager* manager, Result* result);
  // The job searches: this non root master supports it.
  void (*prepare_support_search)(YBWCManager* manager);
  // Remote tests: the root master's stop of the one running here, the test
  // itself (answered with its result), and its result on the root master.
  void (*stop_remote_test_search)(YBWCManager* manager);
  int32_t (*start_remote_test)(YBWCManager* manager, const Request* request);
  int32_t (*remote_test_result)(YBWCManager* manager, const Result* result);
  // Before the root master logs the others off: a search that still runs is stopped.
  void (*stop_running_search)(YBWCManager* manager);
  // Each service call of a non root master: the work cycle's diagnostic lines.
  void (*service_diagnostics)(YBWCManager* manager);
};

void YBWCManager_SetSearchMessageHandlers(const SearchMessageHandlers* handlers);
const SearchMessageHandlers& YBWCManager_SearchMessageHandlers();
