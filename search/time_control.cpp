#include "search/time_control.h"

#include <algorithm>

#include "base/option.h"

namespace {

constexpr int kMovesToGoDefault = 30;
constexpr int kDepthMax = 1000;
// A fixed time per move ends this much before the named time: what the
// search needs to stop (its slaves included) and print its best move.
constexpr double kStopMarginSeconds = 0.005;
// No move takes more than this share of the clock less "Move Overhead": the
// rest is the margin for stopping, replying and the clock's own slack.
constexpr double kClockCeiling = 0.95;
// A clock search's hard limit stays within this share of the clock (and half
// the increment) unless its soft limit needs more: a search that overruns
// its soft limit must not spend what later moves need.
constexpr double kHardLimitShareOfClock = 0.25;

}  // namespace

TimeOptions time_options_read() {
  TimeOptions options{};
  options.nSearchDepth = option_get_int("Search Depth");
  options.nSearchTime = option_get_int("Search Time");
  options.bPonder = option_get_bool("Ponder");
  options.nMoveOverhead = option_get_int_clamped("Move Overhead");
  return options;
}

void time_allocate(const GoParameters& go, int side_to_move, const TimeOptions& options, search_limits_t& limits) {
  search_limits_clear(limits);

  int64_t depth = options.nSearchDepth;
  if (depth < 1) depth = go.depth;
  if (depth >= 0) {
    limits.bDepthIsLimited = true;
    limits.nDepthLimit = static_cast<int32_t>(std::min<int64_t>(depth, kDepthMax));
  } else if (go.mate >= 0) {
    limits.bDepthIsLimited = true;
    limits.nDepthLimit = static_cast<int32_t>(std::min<int64_t>(2 * std::min<int64_t>(go.mate, kDepthMax) - 1, kDepthMax));
  } else if (go.depth != kGoNotGiven) {
    // A negative depth that was given: the shallowest search there is.
    limits.bDepthIsLimited = true;
    limits.nDepthLimit = 0;
  }
  // "nodes 0" asks for as little search as there can be.
  if (go.nodes != kGoNotGiven) limits.nNodeLimit = std::max<int64_t>(go.nodes, 1);

  int64_t movestogo = go.movestogo;
  if (movestogo < 1 || movestogo > kMovesToGoDefault) movestogo = kMovesToGoDefault;
  const double inc = std::max<double>(0.0, static_cast<double>(side_to_move == 0 ? go.winc : go.binc) / 1000.0);

  const bool clock_given = side_to_move == 0 ? go.bWtimeGiven : go.bBtimeGiven;
  const double time = std::max<double>(0.0, static_cast<double>(side_to_move == 0 ? go.wtime : go.btime) / 1000.0);
  const double usable = std::max(0.0, time - std::max(0, options.nMoveOverhead) / 1000.0);
  const double ceiling = kClockCeiling * usable;

  double t = -1.0;
  if (options.nSearchTime > 0) {
    t = options.nSearchTime;
  } else if (go.bMovetimeGiven) {
    t = std::max<double>(0.0, static_cast<double>(go.movetime) / 1000.0);
  }
  if (t >= 0.0) {
    // The caller waits for exactly this time: one hard limit, no soft one;
    // a clock given as well still bounds it.
    limits.bTimeIsLimited = true;
    limits.bTimeIsFixed = true;
    limits.dTimeLimit1 = limits.dTimeLimit2 = std::max(0.0, t - kStopMarginSeconds);
    if (clock_given) limits.dTimeLimit1 = limits.dTimeLimit2 = std::min(limits.dTimeLimit2, ceiling);
  } else if (clock_given) {
    // A clock too low for 5% and a second spends its share of what is left,
    // and with an increment the increment, up to half the clock.
    const double low_clock = std::min(usable * 0.5, inc + usable / static_cast<double>(movestogo));
    const double time_max = std::min(std::max(0.95 * time - 1.0, low_clock), ceiling);
    const double total = time_max + inc * static_cast<double>(movestogo - 1);
    limits.bTimeIsLimited = true;
    limits.dTimeLimit1 = std::min(time_max, total / static_cast<double>(movestogo) * (options.bPonder ? 1.25 : 1.0));
    const double hard_share = kHardLimitShareOfClock * usable + inc * 0.5;
    limits.dTimeLimit2 = std::min(time_max, std::max(limits.dTimeLimit1, std::min(total * 0.5, hard_share)));
  }

  limits.bInfinite = go.bInfinite || go.bPonder;
}
