#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Platform {

// A file that could not be read or written.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at `path` with `content` so that a crash leaves either the old or the new
// file, never half of one: a temporary file in the same directory, flushed, then renamed over
// the old one. A file without write permission is refused as the platform's profile functions
// refuse it, also for root. Throws FileError; the old file is then left as it was and no
// temporary file stays behind.
void ReplaceFile(const std::string& path, std::string_view content);

// The whole file, or nothing when it does not exist. Throws FileError when it exists but
// cannot be read.
std::string ReadWholeFile(const std::string& path);

// The whole file. Throws FileError when it does not exist or cannot be read.
std::string ReadExistingFile(const std::string& path);

bool FileExists(const std::string& path) noexcept;

} // namespace Platform
