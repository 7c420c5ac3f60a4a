#pragma once
// The "setoption" command.
#include <string>

// The name and the value of a setoption line: the name runs from after
// "name " to the character before "value ", the value is the rest of the
// line. False when either word is missing or "name " does not come first.
bool setoption_split(const char* line, std::string& name, std::string& value);

void parse_setoption(const char* line);

// A non root master applies an option the root master forwarded: set, the
// configuration refreshed, and the engine parameters that depend on options
// read again.
void apply_forwarded_option(const char* name, const char* value);
