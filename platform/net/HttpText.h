#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace Platform {

// A resource could not be fetched within its limits.
class FetchFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body of an http or https resource, at most `limit` bytes within `timeout`; throws
// FetchFailed for any other scheme, an error, a larger body or a slower answer.
std::string FetchText(const std::string& uri, std::size_t limit, std::chrono::milliseconds timeout);

} // namespace Platform
