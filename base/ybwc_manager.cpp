/*
 * Holds the process-wide manager and a separate log-settings record, each made on first request.
 * The manager starts zeroed, then gets its non-zero defaults, its configuration, its poll timers
 * and the return-position lookup tables. The log settings live in their own allocation so that
 * Save and Restore can carry the rank and log switches across the manager's destruction and
 * rebuilding. The accessors at the end go through GetInstance, so calling them also creates a
 * default manager when none exists.
 */
#include "base/ybwc_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/log.h"
#include "base/option.h"
#include "base/return_position.h"
#include "base/timer.h"

YBWCManager* g_pYBWCManagerInstance = nullptr;

namespace {

LogSettings* LogSettingsInstance = nullptr;

void build_return_position_tables(YBWCManager* manager) {
  // Both tables are indexed directly: a return position's value maps to its place in
  // kReturnPositions, and back. For example, 410 maps to 20. Values with no row read -1, and
  // unused indices read 0.
  for (auto& index : manager->nReturnPositionValueToIndex) index = -1;
  for (auto& value : manager->nReturnPositionIndexToValue) value = 0;
  for (std::size_t i = 0; i < kReturnPositions.size(); ++i) {
    manager->nReturnPositionValueToIndex[kReturnPositions[i].value] = static_cast<int16_t>(i);
    manager->nReturnPositionIndexToValue[i] = static_cast<int16_t>(kReturnPositions[i].value);
  }
}

}  // namespace

YBWCManager* YBWCManager_Construct() {
  auto* manager = static_cast<YBWCManager*>(my_malloc(sizeof(YBWCManager)));
  // The zero fill covers every counter, pointer and flag. The assignments below set only the
  // fields whose default is not zero.
  std::memset(manager, 0, sizeof *manager);
  manager->nState = NODE_STATE_INITIAL;
  manager->nRank = -1;
  manager->nSize = -1;
  manager->nRemoteTestProcessorId = -1;
  manager->nMasterId = -1;
  manager->bSeedRandom = 1;
  manager->bEnableWorkDistribution = 1;
  manager->pConfiguration = static_cast<PellamConfiguration*>(my_malloc(sizeof(PellamConfiguration)));
  PellamConfiguration_Construct(manager->pConfiguration);
  manager->pRootPollTimer = Timer_Create(2);
  manager->pNonRootPollTimer = Timer_Create(1);
  build_return_position_tables(manager);
  return manager;
}

YBWCManager* YBWCManager_GetInstance() {
  // The first call constructs the manager; later calls return that same record.
  if (g_pYBWCManagerInstance == nullptr) g_pYBWCManagerInstance = YBWCManager_Construct();
  return g_pYBWCManagerInstance;
}

LogSettings* LogSettings_GetInstance() {
  if (LogSettingsInstance == nullptr) {
    LogSettingsInstance = static_cast<LogSettings*>(my_malloc(sizeof(LogSettings)));
    // Until the configuration is read, log as the options say (all off by
    // default): start-up must not write files or standard error that nobody
    // asked for.
    *LogSettingsInstance = LogSettings{-1, option_get_bool("Log To Common File") ? 1 : 0,
                                       option_get_bool("Log To Specific File") ? 1 : 0,
                                       option_get_bool("Log To Stdout") ? 1 : 0};
  }
  return LogSettingsInstance;
}

// After a release, the next GetInstance builds a fresh record from the options.
void LogSettings_Release() {
  std::free(LogSettingsInstance);
  LogSettingsInstance = nullptr;
}

// Copies manager to record; Restore copies back, so a Save must come before the manager is torn
// down.
void YBWCManager_SaveLogSettings(YBWCManager* manager) {
  LogSettings* settings = LogSettings_GetInstance();
  settings->nRank = manager->nRank;
  settings->bLogToCommonFile = manager->pConfiguration->bLogToCommonFile;
  settings->bLogToFile = manager->pConfiguration->bLogToFile;
  settings->bLogToStdout = manager->pConfiguration->bLogToStdout;
}

void YBWCManager_RestoreLogSettings(YBWCManager* manager) {
  const LogSettings* settings = LogSettings_GetInstance();
  manager->nRank = settings->nRank;
  manager->pConfiguration->bLogToCommonFile = settings->bLogToCommonFile;
  manager->pConfiguration->bLogToFile = settings->bLogToFile;
  manager->pConfiguration->bLogToStdout = settings->bLogToStdout;
}

// Before start-up this reads the default -1.
int32_t YBWCManager_Rank() { return YBWCManager_GetInstance()->nRank; }

// The flag stays 0 from the zero fill until start-up sets it, so this is false until then.
bool YBWCManager_IsRootMaster() { return YBWCManager_GetInstance()->bRootMaster != 0; }
