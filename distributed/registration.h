#pragma once
// Connects the distributed search to the two layers it stands on: the
// dispatcher's handler table (cluster/search_handlers.h) and the search's
// hooks (search/search_hooks.h). The process entry calls it once, before
// MPI starts; a program that never calls it searches alone.
void distributed_register();
