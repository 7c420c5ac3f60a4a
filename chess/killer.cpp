/*
 * Keeps two killer moves per search height in the table named by killer_table_use, falling back to
 * a file-local default table when that call gets nullptr. Every call below acts only on the table
 * active at that moment.
 */
#include "chess/killer.h"

#include <cstring>

namespace {
killer_table_t DefaultKillers;
}

killer_table_t* ActiveKillers = &DefaultKillers;

void killer_table_use(killer_table_t* table) { ActiveKillers = table != nullptr ? table : &DefaultKillers; }

void killer_clear() { std::memset(ActiveKillers, 0, sizeof(*ActiveKillers)); }

void killer_add(int height, int move) {
  if (height < 0 || height >= KillerHeights) return;
  move_t* slot = ActiveKillers->slot[height];
  // Re-adding the move already in slot 0 changes nothing, so one add never fills both slots with
  // the same move.
  if (slot[0] == move) return;
  slot[1] = slot[0];
  slot[0] = static_cast<move_t>(move);
}

move_t killer_get(int height, int slot) {
  if (height < 0 || height >= KillerHeights || slot < 0 || slot > 1) return MOVE_NONE;
  return ActiveKillers->slot[height][slot];
}

void killer_set(int height, int killer1, int killer2) {
  if (height < 0 || height >= KillerHeights) return;
  ActiveKillers->slot[height][0] = static_cast<move_t>(killer1);
  ActiveKillers->slot[height][1] = static_cast<move_t>(killer2);
}
