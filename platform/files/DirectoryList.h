#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The entries of a directory, files and subdirectories alike, without hidden ones (a leading
// dot, which also drops "." and ".."), sorted by name without regard to ASCII case (ties by
// bytes), the order an operator knows as "directory order". A directory that does not exist
// or cannot be read gives an empty list. Names that hold a CR or LF are left out too, as no
// protocol line could carry them; `unlisted`, when given, receives how many were.
std::vector<std::string> ListDirectory(const std::string& path, std::size_t* unlisted = nullptr);

// True when `a` comes before `b` in that order.
bool ListedBefore(std::string_view a, std::string_view b);

} // namespace Platform
