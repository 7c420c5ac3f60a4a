#include "frame/lifecycle.h"

#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "base/log.h"
#include "base/option.h"
#include "base/protocol_flags.h"
#include "base/random.h"
#include "base/time_account.h"
#include "base/timer.h"
#include "base/version.h"
#include "base/ybwc_manager.h"
#include "chess/board.h"
#include "cluster/membership.h"
#include "cluster/message_service.h"
#include "cluster/mpi_wrapper.h"
#include "distributed/distributed.h"
#include "frame/auto_tester.h"
#include "frame/command_line.h"
#include "frame/engine_tables.h"
#include "frame/manager_init.h"
#include "frame/seams.h"
#include "platform/clock.h"
#include "platform/stdin_reader.h"
#include "platform/termination.h"
#include "search/driver.h"
#include "uci/engine_init.h"
#include "uci/loop.h"
#include "uci/uci_send.h"

namespace {

constexpr uint32_t kFinalizeBoundSeconds = 5;
// From SIGTERM, SIGINT or SIGHUP to the end of the process: the orderly end
// takes well under a second; past this a rank waits for a peer that is gone.
constexpr uint32_t kTerminationGraceSeconds = 5;
// The pause before this process's MPI finalisation, worked out while the
// manager still knows the job.
uint32_t FinalizeDelayMs = 0;
// The exit code the process ends with after finalize_environment (the
// caller's; a fatal error's is 1).
int PlannedExitCode = 0;

// From MPI finalisation on: the part of the shutdown that also follows a
// failed MPI start-up.
void finalize_from_mpi(int exit_code_if_stuck) {
  if (MPIWrapper_GetInstance()->bInitialized) {
    // The processes finalise one after the other where that matters (see
    // YBWCManager_FinalizeDelayMs); should one stay stuck in the
    // finalisation all the same, every message of the job has been exchanged
    // by now, and it ends anyway.
    int32_t size = 1;
    const bool several = MPIWrapper_Comm_size(&size) == 0 && size > 1;
    if (several) {
      platform_sleep_ms(FinalizeDelayMs);
      platform_exit_after(kFinalizeBoundSeconds, exit_code_if_stuck);
    }
    const int32_t code = MPIWrapper_Finalize();
    if (several) platform_exit_after(0, 0);
    if (code != 0) {
      YBWCManager* manager = YBWCManager_GetInstance();
      YBWCManager_RestoreLogSettings(manager);
      YBWCManager_Log(manager, "ERROR MPI finalize failed, errorcode = %d\n", code);
      YBWCManager_Destruct(manager);
    }
  }
  MPIWrapper_Release();

  YBWCManager* fresh = YBWCManager_GetInstance();
  YBWCManager_RestoreLogSettings(fresh);
  YBWCManager_Log(fresh, "done\n");

  if (EngineReady) {
    EngineReady = false;
    engine_tables_release_per_game();
  }
  option_release_all();
  YBWCManager_Destruct(fresh);
  LogSettings_Release();
}

void write_banner(YBWCManager* manager) {
  if (manager->bRootMaster) {
    std::fprintf(stdout, "%s %s by %s\n", kEngineName, kEngineVersion, kEngineAuthors);
    std::fflush(stdout);
    YBWCManager_SaveLogSettings(manager);
    manager->pConfiguration->bLogToStdout = 0;
    YBWCManager_Log(manager, "%s (root master) %s by %s\n", kEngineName, kEngineVersion, kEngineAuthors);
    YBWCManager_RestoreLogSettings(manager);
  } else {
    YBWCManager_Log(manager, "%s (non root master) %s by %s\n", kEngineName, kEngineVersion, kEngineAuthors);
  }
}

// A non root master that ends through a fatal error while the others run
// would leave them waiting for it for ever (MPI finalisation waits for every
// process): the whole job ends instead.
bool non_root_master_ends_alone(const YBWCManager* manager) {
  return manager->nSize > 1 && !manager->bRootMaster && manager->bFatalInProgress;
}

}  // namespace

void end_job_for_lost_peer(int32_t rank, int64_t silent_ms) {
  YBWCManager* manager = YBWCManager_GetInstance();
  char text[256];
  std::snprintf(text, sizeof text,
                "ERROR rank %d has not answered for %lld ms (\"Peer Timeout\"): the job is ended\n", rank,
                static_cast<long long>(silent_ms));
  log_console_warning(text);
  YBWCManager_Log(manager, "%s", text);
  if (manager->bRootMaster) {
    std::snprintf(text, sizeof text, "info string rank %d stopped answering: the engine ends", rank);
    uci_send("%s", text);
  }
  // Neither a search nor the orderly shutdown can finish without that rank:
  // what this process created goes, and the launcher ends the others.
  // An abort would wait for the launcher to kill this process (srun does so
  // only after its kill wait, 30 s by default). A process that ends without
  // finalising makes every launcher end the job; the ranks it leaves behind
  // under srun hear nothing more from the root master and end themselves.
  engine_tables_release_created_segments();
  platform_exit_now(1);
}

void finalize_environment(const char* reason) {
  YBWCManager* manager = YBWCManager_GetInstance();
  YBWCManager_Log(manager, "%s", reason);
  YBWCManager_SaveLogSettings(manager);
  if (non_root_master_ends_alone(manager)) {
    YBWCManager_Log(manager, "ERROR non root master %d cannot go on: the job is ended\n", manager->nRank);
    engine_tables_release_created_segments();
    MPIWrapper_Abort(1);
  }
  const int exit_code = manager->bFatalInProgress ? 1 : PlannedExitCode;
  FinalizeDelayMs = YBWCManager_FinalizeDelayMs(manager);
  YBWCManager_Destruct(manager);  // runs the manager's finalisation: log-off and shutdown of the others
  if (!YBWCManager_JobShutDownInOrder()) {
    YBWCManager_Log(YBWCManager_GetInstance(), "ERROR not every rank has shut down: the job is ended\n");
    MPIWrapper_Abort(1);
  }
  finalize_from_mpi(exit_code);
}

void main_loop() {
  EngineReady = false;
  SearchRunning = false;
  SearchUnbounded = false;
  Delay = false;
  search_clear();
  search_set_input_fen(START_FEN);

  YBWCManager* manager = YBWCManager_GetInstance();
  manager->nState = NODE_STATE_IDLE;
  if (manager->bRootMaster) {
    const int32_t code = YBWCManager_HookPosition(manager, "position startpos");
    if (code != 0) QLOG(1, "ERROR loop_step(... failed at YBWCManager_HookPosition(..., errorcode = %d\n", code);
    while (!manager->bFatalInProgress) {
      shutdown_on_termination_request();
      YBWCManager_ServiceMessages(manager);
      if (stdin_has_input() || manager->pAutoTester->bActive || platform_stdin_wait_while_idle()) {
        loop_step();
      } else {
        Timer_WaitForInterval(manager->pRootPollTimer);
      }
    }
  } else {
    init_engine_once();
    distributed_non_root_master_loop(manager);
  }
}

int node_main(int argc, char** argv) {
  install_seams();
  option_reset_all();

  const int32_t mpi_code = MPIWrapper_Init(&argc, &argv);
  if (mpi_code != 0) {
    YBWCManager* manager = YBWCManager_GetInstance();
    YBWCManager_RestoreLogSettings(manager);
    YBWCManager_Log(manager, "ERROR MPI init failed, errorcode = %d\n", mpi_code);
    YBWCManager_Destruct(manager);
    finalize_from_mpi(1);
    return 1;
  }

  // Before the ranks log on: a GUI may end a job it only probed at once.
  platform_termination_signals_install(kTerminationGraceSeconds, 1);
  YBWCManager* manager = YBWCManager_GetInstance();
  const int32_t init_code = YBWCManager_Init(manager, &argc, &argv);
  const bool stop_requested = manager->pCommandLine != nullptr && manager->pCommandLine->bStopRequest;
  if (init_code != 0) {
    if (!stop_requested) YBWCManager_Log(manager, "ERROR YBWCManager_Init(... failed, errorcode = %d\n", init_code);
    PlannedExitCode = 1;
    finalize_environment("finalizing environment...\n");
    return 1;
  }

  YBWCManager_Log(manager,
                  manager->bRootMaster ? "root environment for <%s> successfully initialized\n"
                                       : "non root environment for <%s> successfully initialized\n",
                  manager->sLocalProcessorName);
  if (stop_requested) {
    const int exit_code = manager->pCommandLine->nExitCode;
    PlannedExitCode = exit_code;
    finalize_environment("finalizing environment...\n");
    return exit_code;
  }

  std::setvbuf(stdout, nullptr, _IONBF, 0);
  random_seed(static_cast<uint32_t>(platform_time_seconds()));
  time_account_reset();
  write_banner(manager);
  engine_startup();

  main_loop();
  finalize_environment("finalizing environment...\n");
  return 0;
}
