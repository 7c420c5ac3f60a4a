// The cluster side of a node's shutdown: statistics, log-off of the other
// ranks and release of the tables.
#include <cinttypes>

#include "base/log.h"
#include "base/protocol_flags.h"
#include "base/time_account.h"
#include "base/wait_lengths.h"
#include "base/return_position.h"
#include "base/speed.h"
#include "base/ybwc_manager.h"
#include "cluster/hash_table_buffer.h"
#include "cluster/membership.h"
#include "cluster/mpi_wrapper.h"
#include "distributed/helping.h"
#include "distributed/search_ahead.h"
#include "distributed/stop_latency.h"
#include "distributed/work_requests.h"
#include "frame/engine_tables.h"
#include "frame/manager_init.h"

namespace {

// Stays true unless finalize_root_master gets past its startup check; there it takes the value of
// YBWCManager_AllNonRootMastersShutDown, whether or not the waits failed.
bool ShutDownInOrder = true;

void log_work_counters(YBWCManager* manager) {
  QLOG(0, "INFO nTotalWorkRequestedCount %" PRId64 "\n", manager->nTotalWorkRequestedCount);
  QLOG(0, "INFO nTotalWorkStartedCount %" PRId64 "\n", manager->nTotalWorkStartedCount);
  QLOG(0, "INFO nTotalWorkAbortedCount %" PRId64 "\n", manager->nTotalWorkAbortedCount);
  QLOG(0, "INFO nTotalWorkFinishedCount %" PRId64 "\n", manager->nTotalWorkFinishedCount);
  QLOG(0, "INFO nTotalWorkAbortSendCount %" PRId64 "\n", manager->nTotalWorkAbortSendCount);
  QLOG(0, "INFO nTotalUpdateSearchWindowSendCount %" PRId64 "\n", manager->nTotalUpdateSearchWindowSendCount);
  QLOG(0, "INFO nTotalForcedWindowUpdateRerunCount %" PRId64 "\n", manager->nTotalForcedWindowUpdateRerunCount);
}

// Returns 0 without waiting when the non root masters never started up; bLoggedOn and
// ShutDownInOrder then keep their values.
int32_t finalize_root_master(YBWCManager* manager) {
  if (!manager->bNonRootMastersStartedUp) {
    QLOG(1, "ERROR YBWCManager_Finalize(... shutdown skipped because of an error during the startup phase\n");
    return 0;
  }
  int32_t result = 0;
  // On a failed log-off wait, its code becomes the result and both the totals and the shutdown
  // wait are skipped.
  int32_t code = YBWCManager_WaitForNonRootMasterLoggedOff(manager);
  if (code != 0) {
    QLOG(1, "ERROR YBWCManager_Finalize(... failed at YBWCManager_WaitForNonRootMasterLoggedOff(..., errorcode = %d\n",
         code);
    result = code;
  } else {
    // The overall total adds the other masters' nodes to the root's own, and both rates use the
    // root's dTotalSearchTime; the time is logged in milliseconds.
    const int64_t all_nodes = manager->nTotalNodes + manager->nTotalNodesOfNonRootMasters;
    QLOG(0, "INFO total nodes searched %" PRId64 " total nps %.0f\n", manager->nTotalNodes,
         nodes_per_second(manager->nTotalNodes, manager->dTotalSearchTime));
    QLOG(0, "INFO total time %.0f sum off all total nodes searched %" PRId64 " overall total nps %.0f\n",
         manager->dTotalSearchTime * 1000, all_nodes, nodes_per_second(all_nodes, manager->dTotalSearchTime));
    // Attached segments are detached only on the path where log-off succeeded, before the wait for
    // shutdown.
    engine_tables_detach_attached_segments();
    code = YBWCManager_WaitForNonRootMasterShutdown(manager);
    if (code != 0) {
      QLOG(1,
           "ERROR YBWCManager_Finalize(... failed at YBWCManager_WaitForNonRootMasterShutdown(..., errorcode = %d\n",
           code);
      result = code;
    }
  }
  // Runs on every path past the startup check, so the root counts as logged off even when a wait
  // failed.
  manager->bLoggedOn = 0;
  ShutDownInOrder = YBWCManager_AllNonRootMastersShutDown(manager);
  return result;
}

// Integer percentage, truncated: 37 of 200 gives 3700 / 200 = 18; a zero whole gives 0 instead of
// dividing by zero.
int percent_of(int64_t part, int64_t whole) { return whole == 0 ? 0 : static_cast<int>(100 * part / whole); }

void log_non_root_statistics(YBWCManager* manager) {
  if (manager->nSyncPositionId <= 0) return;
  QLOG(0, "INFO total nodes searched %" PRId64 " \n", manager->nTotalNodes);
  QLOG(0, "INFO total nodes overhead caused by window updates %" PRId64 " \n", manager->nWindowUpdateOverheadNodes);
  QLOG(0, "INFO total nodes overhead caused by aborts %" PRId64 " \n", manager->nAbortOverheadNodes);
  QLOG(0, "INFO total time searching work items %.0f\n", manager->dTotalWorkItemTime * 1000);
  // Indexes returnPositionStatistics by the position in kReturnPositions, so it needs at least
  // that many entries; positions without work items are left out.
  for (std::size_t i = 0; i < kReturnPositions.size(); ++i) {
    const ReturnPositionStatistics& s = manager->returnPositionStatistics[i];
    if (s.nWorkItems <= 0) continue;
    QLOG(0,
         "    INFO %" PRId64 " work items received from a master node at %s nodes %" PRId64 " window overhead %" PRId64
         " %d%% abort overhead %" PRId64 " %d%%\n",
         s.nWorkItems, kReturnPositions[i].name, s.nNodes, s.nWindowOverheadNodes,
         percent_of(s.nWindowOverheadNodes, s.nNodes), s.nAbortOverheadNodes,
         percent_of(s.nAbortOverheadNodes, s.nNodes));
  }
}

// What the transposition-table broadcast sent and received (jobs that broadcast only).
void log_broadcast_statistics(const YBWCManager* manager) {
  if (!manager->bDoBroadcastTranspositionTable) return;
  const HashTableBroadcastStatistics& statistics = HashTableBuffer_Statistics();
  QLOG(0,
       "INFO hash table broadcast: %" PRId64 " chunks sent in %" PRId64 " messages of %" PRId64
       " bytes, %" PRId64 " chunks received, %" PRId64 " entries stored\n",
       statistics.nChunksSent, statistics.nMessagesSent, statistics.nBytesSent, statistics.nChunksReceived,
       statistics.nEntriesStored);
}

// What the help of this process's waiting entries did.
void log_help_statistics() {
  const HelpStatistics& help = YBWCManager_HelpStatistics();
  if (help.nRequests == 0) return;
  QLOG(0, "INFO help while waiting: %" PRId64 " requests, %" PRId64 " items searched (%" PRId64
          " ended for the own search), %" PRId64 " answered unsearched\n",
       help.nRequests, help.nItemsSearched, help.nItemsEnded, help.nItemsUnsearched);
}

// What this process sent and received over the whole job (every rank).
void log_message_traffic() {
  const MessageTraffic& traffic = MPIWrapper_Traffic();
  QLOG(0, "INFO messages: %" PRId64 " sent (%" PRId64 " bytes), %" PRId64 " received (%" PRId64 " bytes)\n",
       traffic.nSent, traffic.nBytesSent, traffic.nReceived, traffic.nBytesReceived);
}

// Where this process's time went (every rank, for the scaling bench).
void log_time_shares(const YBWCManager* manager) {
  QLOG(0, "INFO time shares: %s %.3f s, %s %.3f s, %s %.3f s, %s %.3f s, %s %.3f s, %s %.3f s, nodes %" PRId64 "\n",
       time_share_name(TimeShare::OwnSearch), time_account_seconds(TimeShare::OwnSearch),
       time_share_name(TimeShare::WorkItems), time_account_seconds(TimeShare::WorkItems),
       time_share_name(TimeShare::WaitingForSlaves), time_account_seconds(TimeShare::WaitingForSlaves),
       time_share_name(TimeShare::WaitingForWork), time_account_seconds(TimeShare::WaitingForWork),
       time_share_name(TimeShare::Messages), time_account_seconds(TimeShare::Messages),
       time_share_name(TimeShare::Idle), time_account_seconds(TimeShare::Idle),
       manager->nNodesOfEarlierPositions + manager->nTotalNodes);
}

// How this process's waits for work were spread over their lengths (the
// supporting processes; the root master never waits for work).
void log_wait_lengths() {
  // Sums every bucket of nCount; only the first four appear in the line. Returns silently when no
  // wait ended and none was cut short.
  const WaitLengths& waits = time_account_wait_lengths();
  int64_t ended = 0;
  for (int64_t count : waits.nCount) ended += count;
  if (ended + waits.nCutShortCount == 0) return;
  // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5.
  const auto ms = [](int64_t ns) { return static_cast<double>(ns) / 1e6; };
  // The mean of first waits is 0 when there were none: 3,000,000 ns over 2 gives 1.5 ms.
  const double first_mean = waits.nFirstCount > 0 ? ms(waits.nFirstNs) / static_cast<double>(waits.nFirstCount) : 0.0;
  QLOG(0, "INFO waits for work: %" PRId64 " ended by an item (under 0.1 ms %" PRId64 ", %.1f ms; 0.1-1 ms %" PRId64
          ", %.1f ms; 1-10 ms %" PRId64 ", %.1f ms; 10 ms and more %" PRId64 ", %.1f ms); the first of a search %" PRId64
          " (mean %.1f ms, longest %.1f ms); cut short by the search's end %" PRId64 " (%.1f ms)\n",
       ended, waits.nCount[0], ms(waits.nNs[0]), waits.nCount[1], ms(waits.nNs[1]), waits.nCount[2], ms(waits.nNs[2]),
       waits.nCount[3], ms(waits.nNs[3]), waits.nFirstCount, first_mean, ms(waits.nFirstLongestNs),
       waits.nCutShortCount, ms(waits.nCutShortNs));
}

}  // namespace

bool YBWCManager_JobShutDownInOrder() { return ShutDownInOrder; }

// Counters and time statistics are logged only after a position was synchronised. The root master
// then runs its log-off and shutdown waits, and any other rank logs its own statistics. Every rank
// logs the broadcast statistics and releases its tables. The result is the root's last failing
// wait code, otherwise 0.
int32_t YBWCManager_Finalize(YBWCManager* manager) {
  if (manager->nSyncPositionId > 0) {
    log_work_counters(manager);
    log_time_shares(manager);
    log_wait_lengths();
    log_message_traffic();
    log_help_statistics();
    YBWCManager_LogWorkRoundTrips();
    YBWCManager_LogStopLatency();
    YBWCManager_LogSearchAhead();
  }
  int32_t result = 0;
  if (manager->bRootMaster) {
    result = finalize_root_master(manager);
  } else {
    log_non_root_statistics(manager);
  }
  log_broadcast_statistics(manager);
  // Runs on every rank and every path, including after a failed wait on the root master.
  engine_tables_release_created_segments();
  // Engine tables are released only when EngineReady is set.
  if (EngineReady) engine_tables_release();
  return result;
}
