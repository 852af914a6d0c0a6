#pragma once

#include <string_view>

// What `sonvexctl --help` prints.
extern const std::string_view HelpText;
