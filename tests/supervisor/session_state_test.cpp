// What the supervisor remembers of the GUI's lines, and the commands that
// bring a restarted engine back to it.
#include "supervisor/session_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(SessionState, RestoresTheLastSettingOfEachOptionThenTheNewGameAndThePosition) {
  SessionState state;
  EXPECT_EQ(state.record("setoption name Hash value 64", 0), GuiLine::Recorded);
  state.record("setoption name Ponder value true", 0);
  state.record("setoption name hash value 32", 0);  // names match without regard to case
  state.record("setoption name Broken", 0);         // no value: the engine ignores it
  state.record("position startpos moves e2e4", 0);
  state.record("ucinewgame", 0);
  state.record("position fen 8/8/8/8/8/8/8/K6k w - - 0 1", 0);
  EXPECT_EQ(state.restore_lines(), (Lines{"setoption name Ponder value true", "setoption name hash value 32",
                                          "ucinewgame", "position fen 8/8/8/8/8/8/8/K6k w - - 0 1"}));
  EXPECT_EQ(state.record("isready", 0), GuiLine::IsReady);
  EXPECT_EQ(state.record("uci", 0), GuiLine::Uci);
  EXPECT_EQ(state.record("quit", 0), GuiLine::Quit);
  EXPECT_EQ(state.record("debug on", 0), GuiLine::Other);
  EXPECT_TRUE(state.resume_lines(0, 0).empty());
}

TEST(SessionState, WhatTheEngineIgnoresDuringASearchChangesNothing) {
  SessionState state;
  state.record("position startpos", 0);
  state.record("go depth 9", 0);
  state.record("position startpos moves d2d4", 10);
  state.record("setoption name Hash value 64", 10);
  state.record("ucinewgame", 10);
  state.record("go depth 3", 10);
  EXPECT_EQ(state.restore_lines(), (Lines{"position startpos"}));
  EXPECT_EQ(state.resume_lines(20, 0), (Lines{"go depth 9"}));
  state.search_ended();
  EXPECT_TRUE(state.resume_lines(30, 0).empty());
  state.record("position startpos moves d2d4", 40);
  EXPECT_EQ(state.restore_lines(), (Lines{"position startpos moves d2d4"}));
}

TEST(SessionState, AClockSearchGoesOnWithTheTimeLeftOnTheMoversClockLessTheMargin) {
  SessionState state;
  state.record("position startpos moves e2e4", 0);  // black to move
  state.record("go wtime 5000 btime 4000 winc 100 binc 100 movestogo 20", 1000);
  EXPECT_EQ(state.resume_lines(2500, 100),
            (Lines{"go wtime 5000 btime 2400 winc 100 binc 100 movestogo 20"}));
  EXPECT_EQ(state.resume_lines(9000, 100).front(), "go wtime 5000 btime 1 winc 100 binc 100 movestogo 20");

  SessionState white;
  white.record("position fen 8/8/8/8/8/8/8/K6k b - - 0 1 moves h1g1", 0);
  white.record("go movetime 1000 wtime 3000 btime 3000", 0);
  white.record("stop", 300);  // the GUI's stop reaches the search again
  EXPECT_EQ(white.resume_lines(400, 50), (Lines{"go wtime 2550 btime 3000 movetime 550", "stop"}));
}

TEST(SessionState, DepthNodesInfiniteAndPonderSearchesAreGivenAgainAsTheyWere) {
  for (const char* line : {"go depth 12", "go nodes 50000", "go infinite searchmoves e2e4",
                           "go ponder wtime 5000 btime 5000"}) {
    SessionState state;
    state.record(line, 0);
    EXPECT_EQ(state.resume_lines(60000, 100), (Lines{line}));
  }
  // After "ponderhit" the GUI's clock runs from the hit: a clock search.
  SessionState state;
  state.record("go ponder wtime 5000 btime 5000", 0);
  state.record("ponderhit", 3000);
  EXPECT_EQ(state.resume_lines(4000, 100), (Lines{"go wtime 3900 btime 5000"}));
}

TEST(SessionState, AKeywordThatMissedItsArgumentIsLeftOutWhenTheSearchIsGivenAgain) {
  // The engine ends on such a line; giving it again would end the next one.
  SessionState state;
  state.record("go depth 6 movestogo", 0);
  EXPECT_EQ(state.resume_lines(0, 0), (Lines{"go depth 6"}));
}

}  // namespace
