/*
 * Gives the process count, never less than one, and resets a limits record to no limits while
 * leaving its position and root list as they are.
 */
#include "search/search_records.h"

#include "base/ybwc_manager.h"
#include "search/search_frame.h"

int search_process_count() {
  const int size = YBWCManager_GetInstance()->nSize;
  return size < 1 ? 1 : size;
}

void search_limits_clear(search_limits_t& limits) {
  limits.bInfinite = false;
  limits.bDepthIsLimited = false;
  limits.nDepthLimit = 0;
  limits.bTimeIsLimited = false;
  limits.bTimeIsFixed = false;
  limits.dTimeLimit1 = 0.0;
  limits.dTimeLimit2 = 0.0;
  limits.nMultiPV = 0;
  limits.nNodeLimit = 0;
  limits.searchmoves.count = 0;
}
