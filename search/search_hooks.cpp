/*
 * Holds the one hook table the search calls through and replaces it as a whole.
 */
#include "search/search_hooks.h"

SearchHooks SearchHookTable{};

void search_set_hooks(const SearchHooks& hooks) { SearchHookTable = hooks; }
