// The INI file on any content: a write of one value reads back as written, or is refused and
// leaves the file as it was; every other key reads the same before and after.
#include "AtomicFile.h"
#include "FuzzSupport.h"
#include "IniFile.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Names that look like sections and keys anywhere in the text; each pair is read before and
// after the write, whatever the reader makes of it.
std::vector<std::pair<std::string, std::string>> Candidates(std::string_view text) {
    // The set starts with three names and each line adds at most one, so the loop stops at 24
    // names and there are at most 12 times 12, or 144, pairs to read.
    std::set<std::string> sections{"MAIN"};
    std::set<std::string> keys{"port", "folder"};
    std::size_t begin = 0;
    // An end at the end of the text moves begin one past it, which ends the loop. The empty piece
    // between CR and LF matches neither branch below.
    while (begin <= text.size() && sections.size() + keys.size() < 24) {
        auto end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = Trim(text.substr(begin, end - begin));
        // The line starts with "[", so "]" is found at 1 or later and the length passed to substr
        // cannot wrap.
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos)
            sections.insert(std::string(Trim(line.substr(1, line.find(']') - 1))));
        else if (line.find('=') != std::string_view::npos)
            keys.insert(std::string(Trim(line.substr(0, line.find('=')))));
        begin = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& section : sections)
        for (const auto& key : keys)
            pairs.emplace_back(section, key);
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const std::string section(input.Take(input.Byte() % 12));
    const std::string key(input.Take(input.Byte() % 12));
    // Any first byte but 255 is used up by the test alone, and a second byte then gives a length
    // of 0 to 63. Take returns less when the input runs short.
    const std::size_t valueLength = input.Byte() == 255 ? 3000 : input.Byte() % 64;
    const std::string value(input.Take(valueLength));
    const std::string content(input.All());

    const std::string path = Fuzz::ScratchDirectory() + "settings.ini";
    {
        // The inner block closes the stream, so the content is flushed before the INI reader opens
        // the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    Platform::IniFile ini(path);
    const auto pairs = Candidates(content);
    std::vector<std::string> before;
    // The default stands in for a key the reader does not find, so a key that appears or vanishes
    // through the write shows up as a difference too.
    for (const auto& [s, k] : pairs)
        before.push_back(ini.ReadString(s, k, "<absent>"));

    bool written = true;
    // Only a FileError counts as a refusal; any other exception leaves the target and ends the run
    // as a failure.
    try {
        ini.WriteString(section, key, value);
    } catch (const Platform::FileError&) {
        written = false;
    }
    if (!written) {
        Fuzz::Check(Platform::ReadExistingFile(path) == content,
                    "a refused write changed the file");
    } else {
        // A value longer than IniValueLimit is expected back cut to that many bytes.
        Fuzz::Check(ini.ReadString(section, key, "<absent>") ==
                        value.substr(0, Platform::IniValueLimit),
                    "the value does not read back as written", value);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The written key may change, under any ASCII spelling of its case: after a write to
        // "Port", "port" is skipped as well. After a refused write nothing is skipped, so every
        // pair must read as before.
        if (written && SameName(pairs[i].first, section) && SameName(pairs[i].second, key))
            continue;
        Fuzz::Check(ini.ReadString(pairs[i].first, pairs[i].second, "<absent>") == before[i],
                    "another key changed", pairs[i].first + "/" + pairs[i].second);
    }
    // The atomic replacement leaves nothing beside the file.
    for (const auto& entry : std::filesystem::directory_iterator(Fuzz::ScratchDirectory()))
        Fuzz::Check(entry.path().filename() == "settings.ini", "a file left behind",
                    entry.path().string());
    return 0;
}
