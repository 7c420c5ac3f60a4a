#pragma once
// The supervisor between the GUI and the engine job. It passes every line
// both ways unchanged and remembers the session (SessionState). When the job
// ends without "quit" it starts it again, answers the new job's handshake
// itself, brings it back to the session's options and position and gives it
// the running search again, so that the GUI gets its one "bestmove" for each
// "go". Past a number of restarts within a minute it gives up. "quit", the
// GUI closing its side and the termination signals end the job in order;
// nothing of it is left running, nor in the shared-memory directory.
#include "supervisor/command_line.h"

// Runs until the session ends; the process's exit code: 0 after "quit", the
// GUI's end of input or a termination signal, 1 when the job could not be
// kept running.
int supervisor_run(const SupervisorSettings& settings);
