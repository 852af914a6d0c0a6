#pragma once

#include <string>

// A password typed on the terminal without echo, asked twice; read as one line from standard
// input when that is no terminal (a script, a test). Throws std::runtime_error.
std::string AskPassword(const std::string& account);
