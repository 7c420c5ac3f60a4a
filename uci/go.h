#pragma once
// The "go" command: its parameters, read into the search's limits.
#include "search/time_control.h"

// Reads the keywords of a go line (the line may begin with "go"; unknown words
// are skipped). False when a keyword misses its argument; the keywords
// before it are read.
bool go_parameters_read(const char* text, GoParameters& go);
// The same, where a keyword missing its argument ends the process through
// my_fatal with "parse_go(): missing argument\n".
void go_parameters_parse(const char* text, GoParameters& go);

// The legal moves among the move texts of "searchmoves" (an "info string"
// names each text that is not one); none: every move is searched.
void searchmoves_read(const std::string& texts, const board_state_t& board, move_list_t& moves);

// Parses the go parameters, sets the limits for the position "position" set
// up, and runs the whole search (search_go); returns when it has ended.
void parse_go(const char* line);
