#pragma once

#include "FleetRequest.h"
#include "Options.h"

#include <ostream>
#include <string>

// The fleet commands, each on a connection of its own to the broker. They print to `out`,
// name what went wrong on standard error, and give the exit status (see Failure.h):
// status and watch 0; a command 0 when every shop applied it, 1 when a shop refused it
// (whatever else happened: a refusal needs a person, resending will not help), otherwise 3
// when a shop did not answer in time or is offline; history 0, 1 when a shop refused, else 3
// when a shop is offline or did not answer. Throws Failure for a broker that cannot be used.
int RunFleet(const Options& options, const FleetRequest& request, std::ostream& out);

// A line on standard error naming what went wrong; with --json an object as main's errors are.
void Complain(bool json, const std::string& message, int status);

int FleetStatus(const Options& options, const FleetRequest& request, std::ostream& out);
int FleetWatch(const Options& options, const FleetRequest& request, std::ostream& out);
int FleetSend(const Options& options, const FleetRequest& request, std::ostream& out);
int FleetHistory(const Options& options, const FleetRequest& request, std::ostream& out);
