#pragma once

#include <chrono>
#include <string>

namespace Platform {

// Whether a TCP connection to the host and port of an http or https URI opens within `timeout`,
// through a proxy where the system sets one, as GIO connects. A server that is not there is told
// by this alone, without the HTTP stack and a pipeline, for a fraction of their cost. Blocks up
// to `timeout`; false for anything that is no http or https URI.
bool HostReachable(const std::string& uri, std::chrono::milliseconds timeout);

} // namespace Platform
