#pragma once

#include "Options.h"
#include "Output.h"
#include "Request.h"

// Connects, carries out the request and prints its result; throws Failure when it cannot.
void RunRequest(const Options& options, const Request& request, Output& output);
