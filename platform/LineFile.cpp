/*
 * Splits a text file into lines and writes lines back: reading accepts LF, CR or CRLF endings,
 * while writing ends each line with CRLF and passes the whole text to ReplaceFile at once.
 */
#include "LineFile.h"

#include "AtomicFile.h"

#include <cerrno>
#include <cstring>

namespace Platform {

std::vector<std::string> ReadLineFile(const std::string& path) {
    // A missing file is an error here: the caller checks existence where absence is allowed.
    if (!FileExists(path))
        throw FileError("cannot open " + path + ": " + std::strerror(ENOENT));
    std::string text = ReadWholeFile(path);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);

    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.emplace_back(text, begin, i - begin);
            // CRLF counts as one ending; without this skip "a\r\nb" would read as "a", "" and "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            begin = i + 1;
        }
    }
    // Keeps an unterminated last line; a final line ending adds no empty line.
    if (begin < text.size())
        lines.emplace_back(text, begin);
    return lines;
}

void WriteLineFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& line : lines)
        content.append(line).append("\r\n");
    ReplaceFile(path, content);
}

} // namespace Platform
