/*
 * Works out, from the processor names stored in the rank handlers, which ranks share this
 * process's host, which rank heads each host, and whether the table broadcasts are worth doing; it
 * also picks which ranks stand by and sets the priority of ranks beside rank 0.
 * YBWCManager_AnalyzeHostTopology must run after every handler's name is filled in, because every
 * other function here reads those names or the nHostIndex it sets. Hosts are told apart only by
 * exact string equality of their names.
 */
#include "cluster/host_topology.h"

#include <algorithm>
#include <cstring>

#include "base/configuration.h"
#include "base/log.h"
#include "base/ybwc_manager.h"
#include "cluster/processor_handler.h"
#include "platform/process.h"

namespace {

// A rank without a handler yields the empty name, so it matches only another nameless rank.
const char* name_of(int32_t rank) {
  const ProcessorHandler* handler = ProcessorHandler_Of(rank);
  return handler != nullptr ? handler->sProcessorName : "";
}

// True when a rank below `rank` runs on the host `name`.
bool lower_rank_on(int32_t rank, const char* name) {
  // Linear scan of ranks 0 .. rank-1; rank 0 has no lower rank and always gives false.
  for (int32_t lower = 0; lower < rank; lower++)
    if (std::strcmp(name_of(lower), name) == 0) return true;
  return false;
}

// The decision lines of one table broadcast; returns whether it is switched on.
bool broadcast_needed(const YBWCManager* manager, bool wanted, bool shared_on_host, const char* disabled,
                      const char* not_needed, const char* needed) {
  if (!wanted) {
    QLOG(0, "%s", disabled);
    return false;
  }
  // A single rank never broadcasts. With a shared-memory table, only other hosts need copies. The
  // hash-target flag stands for both tables because the analysis sets both target flags alike, so
  // it must be settled before this is called.
  if (manager->nSize <= 1 || (shared_on_host && !manager->bHasHashTableBroadcastTargets)) {
    QLOG(0, "%s", not_needed);
    return false;
  }
  QLOG(0, "%s", needed);
  return true;
}

int32_t searching_per_host(const YBWCManager* manager) {
  // Queried once per process, on the first call.
  static const int32_t processors = platform_processor_count();
  const int32_t configured = manager->pConfiguration->nSearchingProcessesPerHost;
  // A zero or negative setting falls back to the processor count.
  return configured > 0 ? configured : processors;
}

}  // namespace

void YBWCManager_AnalyzeHostTopology(YBWCManager* manager) {
  const char* own = manager->sLocalProcessorName;
  // nHostCount starts at 1 for this process's own host; each other host adds one through its
  // lowest rank below.
  manager->bHasHashTableBroadcastTargets = 0;
  manager->nHostCount = 1;
  for (int32_t rank = 0; rank < manager->nSize; rank++) {
    ProcessorHandler* handler = ProcessorHandler_Of(rank);
    if (handler == nullptr) continue;
    // nHostIndex counts the lower ranks with the same name: names A, A, B, A give indices 0, 1, 0,
    // 2.
    handler->nHostIndex = 0;
    for (int32_t lower = 0; lower < rank; lower++)
      if (std::strcmp(name_of(lower), handler->sProcessorName) == 0) handler->nHostIndex++;
    // Ranks on this host, this rank included, share its memory and get no broadcast.
    if (std::strcmp(handler->sProcessorName, own) == 0) {
      handler->bHashTableBroadcastTarget = 0;
      handler->bHistoryTableBroadcastTarget = 0;
      handler->bSameNode = 1;
      continue;
    }
    handler->bSameNode = 0;
    // Only the lowest rank of another host is a target: with own name A and ranks named A, A, B,
    // B, C, the targets are ranks 2 and 4 and nHostCount ends at 3.
    const int32_t target = lower_rank_on(rank, handler->sProcessorName) ? 0 : 1;
    handler->bHashTableBroadcastTarget = target;
    handler->bHistoryTableBroadcastTarget = target;
    if (target) {
      manager->bHasHashTableBroadcastTargets = 1;
      manager->nHostCount++;
      QLOG(7, "INFO rank %d on <%s> has bHashTableBroadcastTarget property\n", rank, handler->sProcessorName);
    }
  }
  // Placed here because RankStandsBy reads the nHostIndex values set just above.
  YBWCManager_LogStandingBy(manager);
  // This process heads its host when no lower rank shares its name.
  manager->bHashTableMaster = lower_rank_on(manager->nRank, own) ? 0 : 1;
  if (manager->bHashTableMaster) QLOG(7, "INFO bHashTableMaster property\n");

  const PellamConfiguration* config = manager->pConfiguration;
  manager->bDoBroadcastTranspositionTable =
      broadcast_needed(manager, config->bBroadcastTranspositionTable, config->bUseSharedMemoryTranspositionTable,
                       "INFO bBroadcastTranspositionTable disabled\n",
                       "INFO bBroadcastTranspositionTable enabled but not really needed\n",
                       "INFO bBroadcastTranspositionTable enabled and potentially needed\n");
  manager->bDoBroadcastHistoryTable =
      broadcast_needed(manager, config->bBroadcastHistoryTable, config->bUseSharedMemoryHistoryTable,
                       "INFO bBroadcastHistoryTable disabled\n",
                       "INFO bBroadcastHistoryTable enabled but not really needed\n",
                       "INFO bBroadcastHistoryTable enabled and potentially needed\n");
}

bool YBWCManager_RankStandsBy(const YBWCManager* manager, int32_t rank) {
  const ProcessorHandler* handler = ProcessorHandler_Of(rank);
  // With 4 searching ranks per host, the ranks with indices 4 and 5 on a six-rank host stand by; a
  // rank without a handler never stands by.
  return handler != nullptr && handler->nHostIndex >= searching_per_host(manager);
}

void YBWCManager_LogStandingBy(const YBWCManager* manager) {
  if (YBWCManager_RankStandsBy(manager, manager->nRank))
    QLOG(0, "INFO stands by: host <%s> searches with %d of its %d ranks\n", manager->sLocalProcessorName,
         YBWCManager_SearchingRanksOfHost(manager), YBWCManager_RanksOfHost(manager));
}

int32_t YBWCManager_RanksOfHost(const YBWCManager* manager) {
  int32_t count = 0;
  for (int32_t rank = 0; rank < manager->nSize; rank++)
    if (std::strcmp(name_of(rank), manager->sLocalProcessorName) == 0) count++;
  return count;
}

int32_t YBWCManager_SearchingRanksOfHost(const YBWCManager* manager) {
  // Six ranks on a host with four allowed give 4; two ranks give 2.
  return std::min(YBWCManager_RanksOfHost(manager), searching_per_host(manager));
}

void YBWCManager_AdjustProcessPriority(YBWCManager* manager) {
  // Only non-root ranks whose name equals rank 0's are changed; a false setting restores normal
  // priority rather than leaving it as it is.
  if (manager->bRootMaster) return;
  const ProcessorHandler* root = ProcessorHandler_Of(0);
  if (root == nullptr || std::strcmp(root->sProcessorName, manager->sLocalProcessorName) != 0) return;
  const bool below_normal = manager->pConfiguration->bAdjustProcessPriority != 0;
  if (!platform_set_below_normal_priority(below_normal))
    QLOG(1, "ERROR YBWCManager_AdjustProcessPriority(... failed to set the %s priority\n",
         below_normal ? "below normal" : "normal");
}
