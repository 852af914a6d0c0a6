#pragma once

#include "Sonvex.h"

// Runs the service in the foreground, as systemd's ExecStart runs it: starts the player thread,
// reports readiness, waits for SIGTERM or SIGINT, stops the thread. Returns the exit status;
// when the thread has not finished within the stop wait, ends the process with status 0
// instead of waiting for it any longer.
int RunForeground(TSonvex& sonvex);
