#include "LineFile.h"

#include "AtomicFile.h"

namespace Platform {

std::vector<std::string> ReadLineFile(const std::string& path) {
    std::string text = ReadExistingFile(path);
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);

    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.emplace_back(text, begin, i - begin);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            begin = i + 1;
        }
    }
    if (begin < text.size())
        lines.emplace_back(text, begin);
    return lines;
}

void WriteLineFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& line : lines) {
        // Such an element would read back as several entries (or cut the text short) and put
        // the parallel schedule files out of step.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw FileError("cannot write " + path + ": a line break or NUL in an entry");
        content.append(line).append("\r\n");
    }
    ReplaceFile(path, content);
}

} // namespace Platform
