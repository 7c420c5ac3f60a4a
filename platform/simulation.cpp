/*
 * Charges each rank's counted work as simulated computation and gives the simulated host's cores
 * and sleeps; in the normal build these functions do nothing. Setting the counter reads it at
 * once, so work done before counts as already charged; each charge then turns only the counter's
 * growth since the previous charge into seconds of simulated execution.
 */
#include "platform/simulation.h"

#ifdef QUORREL_SIMULATION

#include <simgrid/host.h>
#include <smpi/smpi.h>

#include <cstdlib>
#include <ctime>

namespace {

int64_t (*WorkCounter)() = nullptr;
// The counter's value at the last charge; only growth past it is charged.
int64_t Charged = 0;
// Nanoseconds of simulated computation per unit of work; 0 in the timed mode.
double node_ns() {
  const char* text = std::getenv("QUORREL_SIMULATED_NODE_NS");
  return text != nullptr ? std::strtod(text, nullptr) : 0.0;
}
const double NodeNs = node_ns();

}  // namespace

void platform_simulation_set_work_counter(int64_t (*count)()) {
  WorkCounter = count;
  Charged = count != nullptr ? count() : 0;
}

void platform_simulation_charge() {
  if (WorkCounter == nullptr || NodeNs <= 0.0) return;
  const int64_t now = WorkCounter();
  // A counter that stands still or goes back charges nothing and leaves Charged as it was.
  if (now <= Charged) return;
  const int64_t work = now - Charged;
  Charged = now;
  // For example 2000 nodes at 500 ns each charge 2000 * 500 * 1e-9 = 0.001 seconds.
  smpi_execute(static_cast<double>(work) * NodeNs * 1e-9);
}

int platform_simulation_host_cores() { return sg_host_core_count(sg_host_self()); }

void platform_simulation_sleep_ns(int64_t ns) {
  // Whole seconds and the remaining nanoseconds: 1500000000 gives 1 s and 500000000 ns.
  timespec request{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&request, nullptr);
}

#else

void platform_simulation_set_work_counter(int64_t (*)()) {}
int platform_simulation_host_cores() { return 0; }
void platform_simulation_sleep_ns(int64_t) {}

#endif
