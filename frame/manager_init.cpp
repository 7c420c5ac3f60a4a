// Start-up and destruction of the process's manager: its identity in the
// job, the records it owns and the logon of the other ranks.
#include "frame/manager_init.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "base/log.h"
#include "base/timer.h"
#include "base/ybwc_manager.h"
#include "cluster/broadcast_send.h"
#include "cluster/membership.h"
#include "cluster/message_service.h"
#include "cluster/mpi_wrapper.h"
#include "cluster/processor_handler.h"
#include "frame/auto_tester.h"
#include "frame/command_line.h"
#include "platform/process.h"
#include "sharing/segment_names.h"

namespace {

// Steps 2 to 7 of the start-up, which log their failures without a level
// check under the restored log settings.
int32_t init_identity(YBWCManager* manager) {
  // The size comes first because one handler is built per rank. Each failure here returns either
  // the MPI code or 15.
  int32_t code = MPIWrapper_Comm_size(&manager->nSize);
  if (code != 0) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed at MPIWrapper_Comm_size(..., errorcode = %d\n", code);
    return code;
  }
  // YBWCManager_Destruct walks kMaxProcessors handler slots, so a larger job is refused before any
  // handler is constructed.
  if (manager->nSize > kMaxProcessors) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed, %d processes exceed the limit of %d\n",
                    manager->nSize, kMaxProcessors);
    return 15;
  }
  // One handler per rank, this process's own included; YBWCManager_Init sets each one's state
  // later.
  for (int32_t rank = 0; rank < manager->nSize; ++rank) {
    manager->pProcessorHandlers[rank] = ProcessorHandler_Construct(rank);
  }
  code = MPIWrapper_Comm_rank(&manager->nRank);
  if (code != 0) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed at MPIWrapper_Comm_rank(..., errorcode = %d\n", code);
    return code;
  }
  // Rank 0 is always the root master.
  manager->bRootMaster = manager->nRank == 0;

  char name[kProcessorNameSize] = {};
  int32_t length = 0;
  if (MPIWrapper_Get_processor_name(name, &length) != 0) {
    YBWCManager_Log(manager,
                    "ERROR YBWCManager_Init(... failed at MPIWrapper_Get_processor_name(..., errorcode = %d\n", 15);
    return 15;
  }
  // Copied with truncation to the field's size.
  std::snprintf(manager->sLocalProcessorName, sizeof manager->sLocalProcessorName, "%s", name);

  // A launcher that started several processes which MPI sees as jobs of one
  // each (srun without the MPI plug-in, or another MPI library's launcher)
  // would give every process a game of its own on one output: refuse.
  const int launched = platform_launcher_process_count();
  // Only a job of one that the launcher reports as several processes is refused; a genuine
  // single-process run passes.
  if (manager->nSize == 1 && launched > 1) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "ERROR the launcher started %d processes, but MPI sees each as a job of its own: start the job "
                  "with the launcher of the MPI library this engine was built with, or srun --mpi=pmi2\n",
                  launched);
    log_console_warning(text);
    YBWCManager_Log(manager, "%s", text);
    return 15;
  }

  int64_t job_id = 0;
  // The processor name alone may be shared by several machines (a name set
  // by hand, containers); the machine's own identity tells them apart.
  const std::string host_key = platform_machine_id() + "/" + manager->sLocalProcessorName;
  // The job id comes from this host key and the process id, and is handed to
  // SharedMemory_SetJobId.
  code = MPIWrapper_HostJobId(host_key.c_str(), platform_process_id(), &job_id);
  if (code != 0) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed at MPIWrapper_HostJobId(..., errorcode = %d\n", code);
    return code;
  }
  SharedMemory_SetJobId(job_id);

  // The root master's name goes to the log but not to stdout. It is also written into handler 0,
  // its own.
  if (manager->bRootMaster) {
    YBWCManager_SaveLogSettings(manager);
    manager->pConfiguration->bLogToStdout = 0;
    YBWCManager_Log(manager, "Root processor name is <%s>\n", manager->sLocalProcessorName);
    YBWCManager_RestoreLogSettings(manager);
    std::snprintf(manager->pProcessorHandlers[0]->sProcessorName,
                  sizeof manager->pProcessorHandlers[0]->sProcessorName, "%s", manager->sLocalProcessorName);
  }

  // Parsed only after the MPI identity is known, from the argc and argv stored by
  // YBWCManager_Init. Only the root master dumps the arguments, and only when there are any.
  manager->pCommandLine = CommandLine_Construct(manager->pArgc, manager->pArgv);
  if (CommandLine_Parse(manager->pCommandLine) != 0) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed at CommandLine_Parse(..., errorcode = %d\n", 15);
    return 15;
  }
  if (*manager->pArgc > 1 && manager->bRootMaster) CommandLine_Dump(manager->pCommandLine, manager);
  return 0;
}

}  // namespace

// pArgc and pArgv are stored before init_identity, whose command-line parsing reads them. A
// failing identity step returns at once, before any configuration, timers or broadcast buffers are
// set up. On the root master, a failure to wait for the others or to send machine info still sets
// bLoggedOn but makes the result 15.
int32_t YBWCManager_Init(YBWCManager* manager, int* pArgc, char*** pArgv) {
  manager->pArgc = pArgc;
  // Constructed only once; a second call keeps the existing tester.
  if (manager->pAutoTester == nullptr) manager->pAutoTester = AutoTester_Construct();
  manager->pArgv = pArgv;
  YBWCManager_RestoreLogSettings(manager);

  int32_t result = init_identity(manager);
  if (result != 0) return result;

  // The configuration is read from the file first, then from the options.
  PellamConfiguration_Init(manager->pConfiguration, "Quorrel.ini");
  PellamConfiguration_ReadFromOptions(manager->pConfiguration);

  const PellamConfiguration* config = manager->pConfiguration;
  // Slots 0 to 3 hold the four diagnostic timers; slot 1 is restarted in
  // YBWCManager_ActionsForWorkAnswer.
  manager->pDumpTimers[0] = Timer_Create(static_cast<uint32_t>(config->nDebugWaitForSlaveRate));
  manager->pDumpTimers[1] = Timer_Create(static_cast<uint32_t>(config->nDebugWaitForWorkRate));
  manager->pDumpTimers[2] = Timer_Create(static_cast<uint32_t>(config->nDebugAtWorkRate));
  manager->pDumpTimers[3] = Timer_Create(static_cast<uint32_t>(config->nDebugAwaitingResultRate));
  YBWCManager_ConstructBroadcastBuffers(manager);

  // After --help, --version or a command-line error every rank stops: the
  // other ranks never log on, so the root master does not wait for them.
  if (manager->bRootMaster && !manager->pCommandLine->bStopRequest) {
    AutoTester_CommandLineToTests(manager->pAutoTester, manager->pCommandLine);
    if (manager->pAutoTester->bActive) AutoTester_Dump(manager->pAutoTester, manager);
    int32_t code = YBWCManager_WaitForNonRootMasterStartedUp(manager);
    if (code != 0) {
      QLOG(1, "ERROR YBWCManager_Init(... failed at YBWCManager_WaitForNonRootMasterStartedUp(..., errorcode = %d\n",
           15);
      result = 15;
    } else {
      YBWCManager_AnalyzeHostTopology(manager);
      code = YBWCManager_SendMachineInfo(manager);
      if (code != 0) {
        QLOG(1, "ERROR YBWCManager_Init(... failed at YBWCManager_SendMachineInfo(..., errorcode = %d\n", code);
        result = 15;
      }
    }
    manager->bLoggedOn = 1;
  }

  // Reached on success and on a failed logon alike, so each handler's state is set whenever
  // init_identity succeeded.
  for (int32_t rank = 0; rank < manager->nSize; ++rank) {
    manager->pProcessorHandlers[rank]->nState =
        rank == manager->nRank ? PROCESSOR_STATE_OWN_RANK : PROCESSOR_STATE_PEER;
  }
  return result;
}

void YBWCManager_Destruct(YBWCManager* manager) {
  // bDestructing makes any further call return at once, including one reached from inside
  // YBWCManager_Finalize.
  if (manager == nullptr || manager->bDestructing) return;
  manager->bDestructing = 1;
  // Finalisation runs first, while the handlers, timers and buffers still exist.
  const int32_t code = YBWCManager_Finalize(manager);
  if (code != 0 && log_level_enabled(1)) {
    YBWCManager_Log(manager, "ERROR YBWCManager_Destruct(... failed at YBWCManager_Finalize(..., errorcode = %d\n",
                    code);
  }
  YBWCManager_ReleaseDelayedRequests(manager);
  YBWCManager_ReleaseHeldMessages();
  for (Timer*& timer : manager->pDumpTimers) {
    Timer_Destruct(timer);
    timer = nullptr;
  }
  // Walks all kMaxProcessors slots and skips empty ones, so only handlers that were constructed
  // are destructed.
  for (int32_t rank = 0; rank < kMaxProcessors; ++rank) {
    if (manager->pProcessorHandlers[rank] == nullptr) continue;
    ProcessorHandler_Destruct(manager->pProcessorHandlers[rank]);
    manager->pProcessorHandlers[rank] = nullptr;
  }
  YBWCManager_DestructBroadcastBuffers(manager);
  Timer_Destruct(manager->pRootPollTimer);
  Timer_Destruct(manager->pNonRootPollTimer);
  AutoTester_Destruct(manager->pAutoTester);
  CommandLine_Destruct(manager->pCommandLine);
  std::free(manager->pConfiguration);
  // The global pointer is cleared only when it points at this manager, so it no longer refers to
  // the freed memory.
  if (g_pYBWCManagerInstance == manager) g_pYBWCManagerInstance = nullptr;
  std::free(manager);
}

