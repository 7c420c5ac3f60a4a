#pragma once
// Where a suspended node search continues when its child returns. The
// values travel in work items, so they are fixed.
//
// One table says what each return position means, so that every rule that
// depends on it (the move that stands on the board while the child runs, the
// window the child was called with, whether the entry may hand out work
// there) reads the same row.
#include <array>
#include <cstdint>

enum ReturnPosition : int32_t {
  RETURN_POSITION_UNDEFINED = 0,
  RETURN_POSITION_FUNCTION_END = 1,
  RETURN_POSITION_FULL_ROOT_01 = 110,
  RETURN_POSITION_FULL_ROOT_01_1 = 111,
  RETURN_POSITION_FULL_ROOT_01_2 = 112,
  RETURN_POSITION_FULL_ROOT_02 = 120,
  RETURN_POSITION_FULL_ROOT_03 = 130,
  RETURN_POSITION_FULL_ROOT_03_1 = 131,
  RETURN_POSITION_FULL_ROOT_04 = 140,
  RETURN_POSITION_FULL_SEARCH_01 = 210,
  RETURN_POSITION_FULL_SEARCH_02 = 220,
  RETURN_POSITION_FULL_SEARCH_03 = 230,
  RETURN_POSITION_FULL_SEARCH_03_1 = 231,
  RETURN_POSITION_FULL_SEARCH_04 = 240,
  RETURN_POSITION_FULL_SEARCH_05 = 250,
  RETURN_POSITION_FULL_SEARCH_06 = 260,
  RETURN_POSITION_FULL_SEARCH_07 = 270,
  RETURN_POSITION_FULL_SEARCH_08 = 280,
  RETURN_POSITION_FULL_SEARCH_09 = 290,
  RETURN_POSITION_FULL_NO_NULL_01 = 310,
  RETURN_POSITION_FULL_QUIESCENCE_01 = 410,
};

// What the parent has on the board while the child runs.
enum class BoardMove : uint8_t {
  None,       // nothing: the child searches the parent's own position
  NullMove,   // the parent's null move
  EntryMove,  // the move the parent is searching
};

// The window the parent called the child with, in the parent's alpha a and
// beta b as they are now. Some rules fix one bound only; a null window
// closes with any change.
enum class CallWindowRule : uint8_t {
  Unknown,           // no parent window to follow (the bottom of a search)
  Same,              // (a, b)
  Negated,           // (-b, -a)
  NegatedWideLow,    // (-b - 50, -a), or (-b, -a) in a slave's interior work item
  NegatedAlphaOnly,  // (-b, ...)
  NegatedBetaOnly,   // (..., -a)
  BetaOnly,          // (..., b)
  NullScout,         // (-a - 1, -a), null window
  NullMove,          // (-b, 1 - b), null window
};

struct ReturnPositionInfo {
  ReturnPosition value;
  const char* name;
  const char* resumes_after;  // what the entry waits for while its child runs
  BoardMove board_move;
  CallWindowRule window;
  // An entry its parent called from here may hand out its moves. Not a node
  // its parent searches with a null window before a possible re-search (270),
  // nor the root's re-search of such a move (120, 130).
  bool bWorkMayBeHandedOut;
};

// In index order: the index of a return position is its place in this list.
inline constexpr std::array<ReturnPositionInfo, 21> kReturnPositions{{
    {RETURN_POSITION_UNDEFINED, "RETURN_POSITION_UNDEFINED", "-", BoardMove::None, CallWindowRule::Unknown, false},
    {RETURN_POSITION_FUNCTION_END, "RETURN_POSITION_FUNCTION_END", "the bottom of a search: nothing",
     BoardMove::None, CallWindowRule::Unknown, true},
    {RETURN_POSITION_FULL_ROOT_01, "RETURN_POSITION_FULL_ROOT_01", "root: a move's first search",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_ROOT_01_1, "RETURN_POSITION_FULL_ROOT_01_1", "root: the re-search of a fail low",
     BoardMove::EntryMove, CallWindowRule::NegatedAlphaOnly, true},
    {RETURN_POSITION_FULL_ROOT_01_2, "RETURN_POSITION_FULL_ROOT_01_2", "root: the re-search of a fail high",
     BoardMove::EntryMove, CallWindowRule::NegatedBetaOnly, true},
    {RETURN_POSITION_FULL_ROOT_02, "RETURN_POSITION_FULL_ROOT_02", "root: a later move's scout",
     BoardMove::EntryMove, CallWindowRule::NullScout, false},
    {RETURN_POSITION_FULL_ROOT_03, "RETURN_POSITION_FULL_ROOT_03", "root: the re-search of a scout that failed high",
     BoardMove::EntryMove, CallWindowRule::NegatedWideLow, false},
    {RETURN_POSITION_FULL_ROOT_03_1, "RETURN_POSITION_FULL_ROOT_03_1", "root: the re-search after a re-search",
     BoardMove::EntryMove, CallWindowRule::NegatedBetaOnly, true},
    {RETURN_POSITION_FULL_ROOT_04, "RETURN_POSITION_FULL_ROOT_04", "root: a reduced move searched to full depth",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_SEARCH_01, "RETURN_POSITION_FULL_SEARCH_01", "interior: the quiescence at the horizon",
     BoardMove::None, CallWindowRule::Same, true},
    {RETURN_POSITION_FULL_SEARCH_02, "RETURN_POSITION_FULL_SEARCH_02", "interior: the null move's search",
     BoardMove::NullMove, CallWindowRule::NullMove, true},
    {RETURN_POSITION_FULL_SEARCH_03, "RETURN_POSITION_FULL_SEARCH_03", "interior: the null move's verification",
     BoardMove::None, CallWindowRule::Same, true},
    {RETURN_POSITION_FULL_SEARCH_03_1, "RETURN_POSITION_FULL_SEARCH_03_1", "interior: the razoring quiescence",
     BoardMove::None, CallWindowRule::Same, true},
    {RETURN_POSITION_FULL_SEARCH_04, "RETURN_POSITION_FULL_SEARCH_04", "interior: internal iterative deepening",
     BoardMove::None, CallWindowRule::Same, true},
    {RETURN_POSITION_FULL_SEARCH_05, "RETURN_POSITION_FULL_SEARCH_05",
     "interior: internal iterative deepening again, after a fail low", BoardMove::None, CallWindowRule::BetaOnly, true},
    {RETURN_POSITION_FULL_SEARCH_06, "RETURN_POSITION_FULL_SEARCH_06", "interior: a move's search with the window",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_SEARCH_07, "RETURN_POSITION_FULL_SEARCH_07", "interior: a later move's scout in a PV node",
     BoardMove::EntryMove, CallWindowRule::NullScout, false},
    {RETURN_POSITION_FULL_SEARCH_08, "RETURN_POSITION_FULL_SEARCH_08", "interior: the re-search of a scout",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_SEARCH_09, "RETURN_POSITION_FULL_SEARCH_09",
     "interior: a reduced move searched to full depth", BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_NO_NULL_01, "RETURN_POSITION_FULL_NO_NULL_01", "verification: a move's search",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
    {RETURN_POSITION_FULL_QUIESCENCE_01, "RETURN_POSITION_FULL_QUIESCENCE_01", "quiescence: a move's search",
     BoardMove::EntryMove, CallWindowRule::Negated, true},
}};

// The row of a return position; the UNDEFINED row for any other value.
constexpr const ReturnPositionInfo& return_position_info(int value) {
  for (const ReturnPositionInfo& info : kReturnPositions)
    if (info.value == value) return info;
  return kReturnPositions[0];
}
