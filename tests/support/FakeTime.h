#pragma once

#include <string>

namespace TestSupport {

// libfaketime (Debian package faketime), to be preloaded into a program whose wall clock a test
// sets; empty when it is not installed.
std::string FakeTimeLibrary();

} // namespace TestSupport
