#pragma once

#include <stdexcept>

namespace Platform {

// GStreamer could not be initialised (no registry, no core plugins).
class GstInitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Initialises GStreamer once per process; later calls return at once. Throws GstInitError when
// the first attempt fails (a later call tries again).
void EnsureGstInitialised();

} // namespace Platform
