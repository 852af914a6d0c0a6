/*
 * Returns the first of three fixed library paths that exists on disk, tried in listed order, or an
 * empty string when none does.
 */
#include "FakeTime.h"

#include <filesystem>

namespace TestSupport {

std::string FakeTimeLibrary() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                  "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                                  "/usr/lib/faketime/libfaketimeMT.so.1"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return {};
}

} // namespace TestSupport
