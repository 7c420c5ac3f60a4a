/*
 * Holds the process's single DistributedState; reset assigns a fresh default record.
 */
#include "distributed/distributed_state.h"

namespace {

DistributedState State;

}  // namespace

DistributedState& distributed_state() { return State; }

void distributed_state_reset() { State = DistributedState{}; }
