#pragma once

#include <string>
#include <vector>

namespace Platform {

// A text file read as a list of lines: CR LF, a lone LF and a lone CR each end a line, the text
// ends at the first NUL, a final line break adds no entry, empty lines elsewhere are entries.
// Throws FileError when the file does not exist or cannot be read.
std::vector<std::string> ReadLineFile(const std::string& path);

// Every element followed by CR LF; an empty list gives an empty file. Replaced atomically;
// throws FileError, leaving the old file as it was, also when an element holds a CR, LF or
// NUL, which would not read back as one entry.
void WriteLineFile(const std::string& path, const std::vector<std::string>& lines);

} // namespace Platform
