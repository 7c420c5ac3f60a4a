#include "frame/seams.h"

#include "base/fatal.h"
#include "base/ybwc_manager.h"
#include "cluster/engine_hooks.h"
#include "cluster/history_broadcast.h"
#include "cluster/message_service.h"
#include "cluster/peer_watch.h"
#include "distributed/distributed.h"
#include "frame/auto_tester.h"
#include "frame/engine_tables.h"
#include "frame/lifecycle.h"
#include "platform/simulation.h"
#include "search/driver.h"
#include "sharing/table_memory.h"
#include "uci/engine_init.h"
#include "uci/go.h"
#include "uci/loop.h"
#include "uci/position.h"
#include "uci/search_output.h"
#include "uci/setoption.h"
#include "uci/uci_send.h"

namespace {

// The automatic tester stands in for standard input while it runs.
bool tester_active() { return YBWCManager_GetInstance()->pAutoTester->bActive != 0; }
const char* tester_next_line() { return AutoTester_GetNextUCIString(YBWCManager_GetInstance()->pAutoTester); }
void tester_deactivate() { YBWCManager_GetInstance()->pAutoTester->bActive = 0; }

// Only the protocol layer writes protocol lines: the message service's
// keep-alive goes through it.
void send_keep_alive() { uci_send("info keepalive"); }

// What the root master's requests do to a non root master's engine and
// tables, and the hash-size steps on every rank.
ClusterEngineHooks engine_hooks() {
  ClusterEngineHooks hooks{};
  hooks.init_engine_once = init_engine_once;
  hooks.parse_position = parse_position;
  hooks.parse_go = parse_go;
  hooks.apply_option = apply_forwarded_option;
  hooks.alloc_tables = engine_tables_alloc;
  hooks.detach_shared_tables = engine_tables_detach_attached_segments;
  hooks.detach_transposition_table = engine_tables_detach_transposition_table;
  hooks.delete_transposition_table = engine_tables_delete_transposition_table;
  hooks.realloc_transposition_table = engine_tables_realloc_transposition_table;
  return hooks;
}

// Every node this process searched, for the simulated cluster's modelled
// computation time (positions reset the count of the current one).
int64_t nodes_searched() {
  const YBWCManager* manager = g_pYBWCManagerInstance;
  return manager != nullptr ? manager->nNodesOfEarlierPositions + manager->nTotalNodes : 0;
}

}  // namespace

void install_seams() {
  set_shutdown_handler(finalize_environment);
  loop_set_command_script(CommandScript{tester_active, tester_next_line, tester_deactivate});
  search_output_install();
  search_set_input_poll(poll_commands_during_search);
  const ClusterEngineHooks hooks = engine_hooks();
  YBWCManager_SetEngineHooks(&hooks);
  YBWCManager_SetHistoryAccumulation(YBWCManager_AccumulateHistoryUpdate, YBWCManager_AccumulateHistTotUpdate);
  YBWCManager_SetKeepAliveWriter(send_keep_alive);
  PeerWatch_SetLostHandler(end_job_for_lost_peer);
  distributed_register();
  platform_simulation_set_work_counter(nodes_searched);
}
