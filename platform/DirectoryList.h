#pragma once

#include <string>
#include <vector>

namespace Platform {

// The entries of a directory, files and subdirectories alike, without hidden ones (a leading
// dot, which also drops "." and ".."), sorted by name without regard to ASCII case (ties by
// bytes), the order an operator knows as "directory order". A directory that does not exist
// or cannot be read gives an empty list.
std::vector<std::string> ListDirectory(const std::string& path);

} // namespace Platform
