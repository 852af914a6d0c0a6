#pragma once

#include <string>

// Appends `line` (with its newline) to the file at `path` in one write, made durable before it
// returns, in a file only its owner may read; `what` names the file in the error. Throws
// std::runtime_error.
void AppendDurably(const std::string& path, const std::string& line, const std::string& what);
