#pragma once
// Signs of life between the root master and the other ranks, so that a job
// never hangs on a dead peer, whatever its launcher does when a process dies
// (some end the whole job, some leave the others running for ever).
//
// Every message received counts as a sign of life of its sender. The root
// master asks each logged-on rank for one every second (a heartbeat request,
// answered at once); a rank that has said nothing for "Peer Timeout"
// milliseconds is taken for dead, and so is the root master by a logged-on
// rank that has heard nothing from it that long. The lost-peer handler that
// the process entry installs then ends the job.
#include <cstdint>

struct YBWCManager;

// The rank and how long it has been silent; does not return.
using PeerLostHandler = void (*)(int32_t rank, int64_t silent_ms);
void PeerWatch_SetLostHandler(PeerLostHandler handler);

// A message from `rank` arrived.
void PeerWatch_Heard(int32_t rank);
// From every service of the messages: sends the root master's heartbeats
// when they are due and checks the silences.
void PeerWatch_Tick(YBWCManager* manager);
// Forgets every time heard (a new job in the same process, tests).
void PeerWatch_Reset();
