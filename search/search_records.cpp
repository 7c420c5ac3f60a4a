#include "search/search_records.h"

#include "base/ybwc_manager.h"
#include "search/search_frame.h"

int search_process_count() {
  const int size = YBWCManager_GetInstance()->nSize;
  return size < 1 ? 1 : size;
}
