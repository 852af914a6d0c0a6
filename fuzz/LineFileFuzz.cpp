// The line-file reader on any file, and a write of what it read reading back the same.
#include "AtomicFile.h"
#include "FuzzSupport.h"
#include "LineFile.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// A simple model of the reader: CR, LF and CR LF each end one entry, and empty entries are kept.
// "a\r\n\rb" gives "a", "" and "b".
std::vector<std::string> Reference(std::string_view text) {
    // Text ends at the first NUL; with none, find returns npos and substr keeps everything.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += text[i];
        }
    }
    // A last piece without a line break still counts, while a final break adds no empty entry:
    // "a\n" gives just "a".
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = Fuzz::ScratchDirectory() + "SheduleFolders.ini";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto lines = Platform::ReadLineFile(path);
    Fuzz::Check(lines == Reference(text), "lines differ from the reference split");
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    for (const auto& line : lines)
        Fuzz::Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                    "a line break or NUL inside an entry");

    Platform::WriteLineFile(path, lines);
    // Built from the entries, not the input, since writing makes all breaks alike: "a\nb" becomes
    // "a\r\nb\r\n".
    std::string written;
    for (const auto& line : lines)
        written.append(line).append("\r\n");
    Fuzz::Check(Platform::ReadExistingFile(path) == written, "not written with CR LF per entry");
    Fuzz::Check(Platform::ReadLineFile(path) == lines, "a write does not read back the same");

    // An entry with a line break is refused and leaves the file as it was.
    auto broken = lines;
    // The bad entry comes last, so a writer that put out the good ones before noticing it would be
    // caught by the final comparison.
    broken.push_back("a\r\nb");
    try {
        Platform::WriteLineFile(path, broken);
        Fuzz::Check(false, "an entry with a line break was written");
    } catch (const Platform::FileError&) {
    }
    Fuzz::Check(Platform::ReadExistingFile(path) == written, "a refused write changed the file");
    return 0;
}
