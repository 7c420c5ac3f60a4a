/*
 * Turns the search's shared state (SearchCurrent, SearchBest, RootProgress) into plain report
 * records and hands them to the callbacks set by search_set_callbacks. Reports from a frame above
 * level 0 are dropped, except those of report_best_move. report_best_line also keeps MultiPVReport
 * ordered by value and sets RootProgress's bad-iteration flags. report_postmove turns a stored
 * start time into an elapsed time.
 */
#include "search/report.h"

#include <algorithm>
#include <cstdio>

#include "base/speed.h"
#include "base/ybwc_manager.h"
#include "chess/trans.h"
#include "chess/value.h"
#include "platform/clock.h"
#include "search/driver.h"
#include "search/search_frame.h"
#include "search/search_hooks.h"

multipv_report_t MultiPVReport[MultiPVMax];

namespace {

// Zero-initialised, so every report is dropped until search_set_callbacks installs callbacks.
SearchCallbacks Callbacks{};

// A search in a frame above the bottom one (a work item searched while the
// process's own search waits) is another process's: nothing of it is reported.
bool reporting() { return CurrentFrame->nLevel == 0; }

// Lines to report: nMultiPV + 1, kept inside the ten slots whatever the
// option or the limits hold.
int report_line_count() { return std::clamp(SearchLimits->nMultiPV, 0, MultiPVMax - 1) + 1; }

bool send_additional_info() {
  const PellamConfiguration* config = YBWCManager_GetInstance()->pConfiguration;
  return config != nullptr && config->bSendAdditionalUCIInfo != 0;
}

// Entries the other processes of this host last reported writing into a table
// they share with this one.
uint64_t shared_table_entries_of_others() {
  // Zero unless the table is shared and the hook is installed, so hashfull then counts only this
  // process's entries.
  if (!Trans->memory.bShared || SearchHookTable.shared_table_entries_of_others == nullptr) return 0;
  return SearchHookTable.shared_table_entries_of_others();
}

statistics_report_t statistics() {
  statistics_report_t report;
  report.time = SearchCurrent->time;
  report.nodes = SearchCurrent->node_nb;
  report.speed = SearchCurrent->speed;
  report.cpu = SearchCurrent->cpu;
  report.hashfull =
      Trans != nullptr && Trans->table != nullptr ? trans_hashfull(Trans, shared_table_entries_of_others()) : 0.0;
  return report;
}

}  // namespace

void search_set_callbacks(const SearchCallbacks& callbacks) { Callbacks = callbacks; }

int value_to_mate(int value) {
  // Worked values: ValueMate - 1 gives (2)/2 = 1 move and ValueMate - 3 gives 2 moves; -ValueMate
  // + 2 gives -1, the side to move being mated.
  if (value > ValueEvalInf) return (ValueMate + 1 - value) / 2;
  if (value < -ValueEvalInf) return -((value + ValueMate) / 2);
  return 0;
}

void multipv_slot_place(multipv_report_t slots[MultiPVMax], int line, const multipv_report_t& slot) {
  line = std::clamp(line, 0, MultiPVMax - 1);
  int place = line;
  for (int j = 0; j < line; ++j) {
    if (slots[j].value < slot.value) {
      place = j;
      break;
    }
  }
  for (int k = line; k > place; --k) slots[k] = slots[k - 1];
  slots[place] = slot;
}

void multipv_slots_clear() {
  for (multipv_report_t& slot : MultiPVReport) {
    slot.mate = slot.depth = slot.max_depth = slot.value = 0;
    slot.time = 0.0;
    slot.nodes = 0;
    slot.pv[0] = MOVE_NONE;
  }
}

void report_iteration_start(int depth) {
  if (Callbacks.on_iteration == nullptr || !reporting()) return;
  Callbacks.on_iteration(iteration_report_t{depth, false, 0, 0.0, 0, 0.0});
}

void report_iteration_end(int depth) {
  if (Callbacks.on_iteration == nullptr || !reporting()) return;
  Callbacks.on_iteration(iteration_report_t{depth, true, SearchCurrent->max_depth, SearchCurrent->time,
                                            SearchCurrent->node_nb, SearchCurrent->speed});
}

void report_statistics() {
  update_search_time();
  // Throttles to once a second: with last_time 3.2, a time of 4.1 reports nothing, and 4.2 reports
  // and becomes last_time. last_time moves even when a higher frame drops the report.
  if (SearchCurrent->time < SearchInfo->last_time + 1.0) return;
  SearchInfo->last_time = SearchCurrent->time;
  if (Callbacks.on_statistics != nullptr && reporting()) Callbacks.on_statistics(statistics());
}

void report_best_move() {
  const search_best_t& best = SearchBest[0];
  best_move_report_t report;
  report.statistics = statistics();
  report.move = best.move;
  report.value = best.value;
  report.ponder = MOVE_NONE;
  // pv[1] is MOVE_NONE for a one-move line, which leaves ponder MOVE_NONE as well.
  if (best.move != MOVE_NONE && best.pv[0] == best.move && best.pv[1] != MOVE_NULL) report.ponder = best.pv[1];
  // Sent whatever the frame level, with the statistics always ahead of the best move.
  if (Callbacks.on_statistics != nullptr) Callbacks.on_statistics(report.statistics);
  if (Callbacks.on_bestmove != nullptr) Callbacks.on_bestmove(report);
}

void report_current_move() {
  update_search_time();
  if (SearchCurrent->time < 1.0 || Callbacks.on_current_move == nullptr || !reporting()) return;
  current_move_report_t report;
  report.move = RootProgress->nMove;
  report.move_number = RootProgress->nMovePos + 1;
  report.with_processor_id = send_additional_info();
  report.processor_id = report.with_processor_id ? search_root_move_slave_rank(RootProgress->nMovePos) : 0;
  Callbacks.on_current_move(report);
}

void report_best_line() {
  update_search_time();
  const int line = std::clamp(SearchCurrent->multipv, 0, MultiPVMax - 1);
  const search_best_t& best = SearchBest[line];

  multipv_report_t slot;
  std::copy(std::begin(best.pv), std::end(best.pv), std::begin(slot.pv));
  slot.mate = value_to_mate(best.value);
  slot.depth = best.depth;
  slot.max_depth = SearchCurrent->max_depth;
  slot.value = best.value;
  slot.time = SearchCurrent->time * 1000.0;
  slot.nodes = SearchCurrent->node_nb;
  const int lines = report_line_count();
  if (reporting()) multipv_slot_place(MultiPVReport, line, slot);
  // At depth 1 the lines go out only once the last line has been placed, so the first iteration
  // reports all its lines together. Deeper iterations report after every line.
  if ((best.depth > 1 || (best.depth == 1 && line == lines - 1)) && Callbacks.on_best_lines != nullptr && reporting()) {
    Callbacks.on_best_lines(best_lines_report_t{MultiPVReport, lines, best.flags});
  }

  if (best.depth > 1) {
    // A value at least 50 below the last one marks the iteration bad: nLastValue 20 and value -30
    // set the flag, while value -29 clears it. A bad iteration also clears bEasy and bStopSearch.
    if (best.value <= RootProgress->nLastValue - 50) {
      RootProgress->bBadIteration = true;
      RootProgress->bEasy = false;
      RootProgress->bStopSearch = false;
    } else {
      RootProgress->bBadIteration = false;
    }
  }
}

void report_postmove(int move, int index, int slave_rank, double& start_time, int64_t nodes, int alpha, int beta,
                     int value, const char* start_time_text) {
  // Without the option, start_time is left untouched.
  if (!send_additional_info()) return;
  update_search_time();
  const double elapsed = SearchCurrent->time - start_time;
  // The caller's start time now holds the elapsed seconds, not a clock reading.
  start_time = elapsed;
  if (Callbacks.on_postmove == nullptr || !reporting()) return;
  postmove_report_t report;
  report.move = move;
  report.move_number = index + 1;
  report.processor_id = std::max(slave_rank, 0);
  report.time = elapsed;
  report.nodes = nodes;
  report.speed = nodes_per_second(nodes, elapsed);
  report.alpha = alpha;
  report.beta = beta;
  report.value = value;
  // end_time_text points into this function's stack, so the record's end time is valid only while
  // the callback runs.
  char end_time_text[16];
  wall_clock_text(end_time_text, sizeof end_time_text);
  report.start_time_text = start_time_text;
  report.end_time_text = end_time_text;
  Callbacks.on_postmove(report);
}

void wall_clock_text(char* text, std::size_t size) {
  const LocalTime now = platform_local_time();
  char buffer[16];
  // Each field is reduced modulo its width, so the text is at most 12 characters and fits the
  // 16-byte buffer. It is then copied into text, truncated to size.
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%03u", static_cast<unsigned>(now.hour) % 100u,
                static_cast<unsigned>(now.minute) % 100u, static_cast<unsigned>(now.second) % 100u,
                static_cast<unsigned>(now.millisecond) % 1000u);
  std::snprintf(text, size, "%s", buffer);
}
