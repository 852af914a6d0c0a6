/*
 * Support for the fuzz targets: a property check that aborts the process on failure, and one
 * scratch directory per process, made on first use and shared by later calls.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace Fuzz {

void Check(bool condition, const char* what, std::string_view detail) {
    if (condition)
        return;
    // The detail is a view that need not end in NUL, so its length is passed along.
    std::fprintf(stderr, "property failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

namespace {

struct Scratch {
    Scratch() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/sonvex-fuzz-XXXXXX";
        // mkdtemp writes the final name over the X characters in place.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        Path = pattern + "/";
        Owner = ::getpid();
    }
    ~Scratch() {
        // Forked workers of libFuzzer leave the directory to the process that made it.
        if (::getpid() != Owner)
            return;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::string Path;
    pid_t Owner;
};

} // namespace

const std::string& ScratchDirectory() {
    static const Scratch scratch;
    return scratch.Path;
}

} // namespace Fuzz
