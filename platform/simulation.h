#pragma once
// The engine on a simulated cluster (the build with QUORREL_SIMULATION): every
// rank of the job is an actor of one simulation, the clock and sleeps are
// simulated, and the other platform files ask this one what differs. Two
// ways of charging a rank's computation: timed (the simulator measures the
// real time between two of its calls) or modelled (a fixed cost per unit of
// counted work, QUORREL_SIMULATED_NODE_NS nanoseconds per node, so that a
// simulation's figures depend on the code alone, not on the machine's load).
// In the normal build every function here does nothing.
#include <cstdint>

#ifdef QUORREL_SIMULATION
inline constexpr bool kSimulatedCluster = true;
#else
inline constexpr bool kSimulatedCluster = false;
#endif

// Where the modelled mode counts work: a monotonic count (the nodes this
// process searched) read at every charge.
void platform_simulation_set_work_counter(int64_t (*count)());
// Charges the work counted since the last charge as simulated computation
// (modelled mode). Called before every look at the clock and every message
// operation, so that other ranks see this one's messages at the simulated
// time its work took.
#ifdef QUORREL_SIMULATION
void platform_simulation_charge();
#else
inline void platform_simulation_charge() {}
#endif

// The processors of the simulated host this rank runs on.
int platform_simulation_host_cores();
// Passes `ns` nanoseconds of simulated time without computing.
void platform_simulation_sleep_ns(int64_t ns);
