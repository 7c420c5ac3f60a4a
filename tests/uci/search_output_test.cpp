// The UCI lines made from the search's reports, byte for byte.
#include "uci/search_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/ybwc_manager.h"

namespace {

// Moves from texts such as "e2e4 e7e5" (no promotions), 0-terminated.
void pv_from_text(const char* text, move_t* pv) {
  // Each word's letter and digit become a file and a rank counted from 0: "e2e4" gives
  // square_make(4, 1) to square_make(4, 3); pv needs room for every move plus the terminating
  // MOVE_NONE.
  std::istringstream in(text);
  int n = 0;
  for (std::string word; in >> word;)
    pv[n++] = move_encode(square_make(word[0] - 'a', word[1] - '1'), square_make(word[2] - 'a', word[3] - '1'));
  pv[n] = MOVE_NONE;
}

// Captures what the root master would print while `send` runs.
template <typename Send>
std::string printed(Send send) {
  YBWCManager* manager = YBWCManager_GetInstance();
  // The flag is saved and put back after the capture so that other tests see the manager as
  // before.
  const int32_t root_master = manager->bRootMaster;
  manager->bRootMaster = 1;  // only the root master prints
  testing::internal::CaptureStdout();
  send();
  const std::string out = testing::internal::GetCapturedStdout();
  manager->bRootMaster = root_master;
  return out;
}

TEST(PvText, LongestPvFitsAndShortBuffersCutAtAMove) {
  move_t pv[PvSize];
  // a7a8q: five characters, the longest move text.
  const move_t promotion = move_encode(square_make(0, 6), square_make(0, 7), MOVE_PROMOTE_QUEEN);
  for (int i = 0; i < PvSize - 1; ++i) pv[i] = promotion;
  pv[PvSize - 1] = MOVE_NONE;
  char text[PvTextSize];
  // 255 * 6 - 1 counts 255 moves of five characters, with one space between moves and none after
  // the last.
  EXPECT_EQ(pv_to_text(pv, PvSize, text, sizeof text), static_cast<std::size_t>(255 * 6 - 1));
  EXPECT_EQ(std::string(text, 12), "a7a8q a7a8q ");

  char small[14];
  // 14 bytes would hold "a7a8q a7a8q a" plus the terminator, but the text stops at 11 characters,
  // a whole number of moves and never part of one.
  EXPECT_EQ(pv_to_text(pv, PvSize, small, sizeof small), 11u);
  EXPECT_STREQ(small, "a7a8q a7a8q");

  const move_t empty[1] = {MOVE_NONE};
  EXPECT_EQ(pv_to_text(empty, PvSize, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
}

TEST(SearchOutput, ScoreLinesCarryBoundsAndMateScores) {
  multipv_report_t slots[MultiPVMax]{};
  slots[0].value = 35;
  slots[0].depth = 3;
  slots[0].max_depth = 5;
  slots[0].time = 120;
  slots[0].nodes = 4242;
  pv_from_text("e2e4 e7e5", slots[0].pv);
  slots[1] = slots[0];
  // With mate set, the line shows "score mate 2" in place of the centipawn value.
  slots[1].value = 29997;
  slots[1].mate = 2;
  slots[1].time = 0;
  slots[1].nodes = 0;
  pv_from_text("d1h5", slots[1].pv);
  const std::string out = printed([&] {
    // Traced through the expected text, the second field is the number of slots printed; a last
    // field of 3 prints plain scores, 2 adds lowerbound, 1 adds upperbound and 0 prints nothing.
    uci_send_best_lines({slots, 2, 3});
    uci_send_best_lines({slots, 1, 2});
    uci_send_best_lines({slots, 1, 1});
    uci_send_best_lines({slots, 1, 0});
    uci_send_best_lines({slots, 99, 3});  // never more than the ten slots
  });
  std::string expected =
      "info multipv 1 depth 3 seldepth 5 score cp 35 time 120 nodes 4242 pv e2e4 e7e5\n"
      "info multipv 2 depth 3 seldepth 5 score mate 2 time 0 nodes 0 pv d1h5\n"
      "info multipv 1 depth 3 seldepth 5 score cp 35 lowerbound time 120 nodes 4242 pv e2e4 e7e5\n"
      "info multipv 1 depth 3 seldepth 5 score cp 35 upperbound time 120 nodes 4242 pv e2e4 e7e5\n";
  ASSERT_EQ(out.substr(0, expected.size()), expected);
  int lines = 0;
  // Counts newlines after the known prefix: the request for 99 yields exactly MultiPVMax lines,
  // the zeroed slots included.
  for (char c : out.substr(expected.size())) lines += c == '\n';
  EXPECT_EQ(lines, MultiPVMax);
}

TEST(SearchOutput, IterationStatisticsCurrentMoveBestMoveAndPostmoveLines) {
  const move_t e2e4 = move_encode(square_make(4, 1), square_make(4, 3));
  const move_t e7e5 = move_encode(square_make(4, 6), square_make(4, 4));
  // As printed below, 2.5 s gives time 2500, 49382715.6 gives nps 49382716, 0.9876 gives cpuload
  // 988 and 412.0 gives hashfull 412.
  const statistics_report_t statistics{2.5, 123456789012LL, 49382715.6, 0.9876, 412.0};
  const std::string out = printed([&] {
    // With the second field false only the depth is printed; true adds seldepth, the time in ms
    // (1.2344 becomes 1234) and nps rounded (4050.6 becomes 4051).
    uci_send_iteration({7, false, 0, 0.0, 0, 0.0});
    uci_send_iteration({7, true, 19, 1.2344, 5000, 4050.6});
    uci_send_statistics(statistics);
    uci_send_current_move({e2e4, 3, 0, false});
    // A last field of true adds currprocessorid.
    uci_send_current_move({e2e4, 3, 2, true});
    uci_send_bestmove({statistics, e2e4, e7e5, 0});
    // A ponder move of MOVE_NONE drops the ponder part.
    uci_send_bestmove({statistics, e2e4, MOVE_NONE, 0});
    // Without a best move, an info line with a score comes first and the move prints as 0000:
    // -30000 shows as mate 0, and 0 as cp 0.
    uci_send_bestmove({statistics, MOVE_NONE, MOVE_NONE, -30000});  // mated
    uci_send_bestmove({statistics, MOVE_NONE, MOVE_NONE, 0});       // stalemate
    // MOVE_NULL prints as null, and a positive eval gets a space where a minus sign would go, as
    // "posteval  25" against "posteval -7" shows.
    uci_send_postmove({MOVE_NULL, 4, 1, 1.5, 3000, 2000.0, -30000, 30000, 25, "10:00:00.000", "10:00:01.500"});
    uci_send_postmove({e2e4, 1, 0, 0.0, 1, 0.0, -30000, 30000, -7, "10:00:00.000", "10:00:00.000"});
  });
  EXPECT_EQ(out,
            "info depth 7\n"
            "info depth 7 seldepth 19 time 1234 nodes 5000 nps 4051\n"
            "info time 2500 nodes 123456789012 nps 49382716 cpuload 988\n"
            "info hashfull 412\n"
            "info currmove e2e4 currmovenumber 3\n"
            "info currmove e2e4 currmovenumber 3 currprocessorid 2\n"
            "bestmove e2e4 ponder e7e5\n"
            "bestmove e2e4\n"
            "info depth 0 score mate 0\n"
            "bestmove 0000\n"
            "info depth 0 score cp 0\n"
            "bestmove 0000\n"
            "info postmove null postmovenumber 4 postprocessorid 1 posttime 1500 postnodes 3000 postnps 2000 "
            "postworkalpha -30000 postworkbeta 30000 posteval  25 posttimestamp 10:00:00.000 - 10:00:01.500\n"
            "info postmove e2e4 postmovenumber 1 postprocessorid 0 posttime 0 postnodes 1 postnps 0 "
            "postworkalpha -30000 postworkbeta 30000 posteval -7 posttimestamp 10:00:00.000 - 10:00:00.000\n");
}

}  // namespace
