/*
 * Reads and writes single keys of an INI file, going back to the file on every call, so nothing is
 * cached between calls. Both directions split the text into lines and recognise sections and keys
 * through the same helpers, so a write replaces the very line a read would find. The integer
 * methods go through the string ones. A write rebuilds the whole text in memory and then replaces
 * the file with it.
 */
#include "IniFile.h"

#include "AtomicFile.h"
#include "Integer.h"

#include <optional>
#include <vector>

namespace Platform {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) noexcept {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The file as lines, without their line ends (LF, CR LF or a lone CR).
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The lines are views into `text`, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(begin, i - begin));
            // CR LF counts as one end; taken as two, it would add an empty line after every line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            begin = i + 1;
        }
    }
    // A last line without a line end still counts, while a final line end adds no empty line.
    if (begin < text.size())
        lines.push_back(text.substr(begin));
    return lines;
}

// The section named by a "[name]" line, if the line is one.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    // Anything after the bracket is ignored: "[ Main ] x" names "Main". Without a closing bracket
    // the line is no section and may still be read as a key.
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyValue {
    std::string_view Key;
    std::string_view Value;
};

std::optional<KeyValue> KeyValueOf(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::nullopt;
    // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyValue{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

} // namespace

// The first matching key wins, and a section that appears again further down is searched too. A
// key present with nothing after its '=' gives an empty string, not the default.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto content = ReadWholeFile(Path);
    bool inSection = false;
    for (const auto line : SplitLines(content)) {
        if (const auto name = SectionOf(line)) {
            inSection = EqualNoCase(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto pair = KeyValueOf(line); pair && EqualNoCase(pair->Key, key)) {
            // Blanks were trimmed before the quotes go, so quoting keeps the blanks inside them.
            auto value = pair->Value;
            // The profile functions strip one pair of enclosing quotes.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            // The limit counts bytes after the quotes are gone, and holds for the default as well.
            return std::string(value.substr(0, IniValueLimit));
        }
    }
    return std::string(defaultValue.substr(0, IniValueLimit));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    // With an empty default, a missing key and an empty value look alike here, and both give
    // `defaultValue`.
    const auto text = ReadString(section, key, {});
    if (text.empty())
        return defaultValue;
    try {
        // "0x1F" is handed on as "$1F", which is 31. A bare "0x" has no digits to rewrite and goes
        // on unchanged, as does a signed "-0x1F".
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            return Protocol::StrToInt("$" + text.substr(2));
        return Protocol::StrToInt(text);
    } catch (const Protocol::ConvertError&) {
        return defaultValue;
    }
}

// Replaces the key's first line, or adds one to the section, or adds the section too. Other lines
// keep their text and order, but each leaves with CR LF, whatever it ended with before.
void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
    const auto content = ReadWholeFile(Path);
    const auto lines = SplitLines(content);
    const std::string newLine = std::string(key) + "=" + std::string(value);

    std::string out;
    out.reserve(content.size() + newLine.size() + section.size() + 8);
    auto emit = [&out](std::string_view line) { out.append(line).append("\r\n"); };

    bool inSection = false;
    bool sectionSeen = false;
    bool written = false;
    std::size_t sectionEnd = 0; // index in `out` after the last line that belongs to the section
    for (const auto line : lines) {
        if (const auto name = SectionOf(line)) {
            // Once the key is written no later section counts as a match, so a duplicate further
            // down stays as it was.
            inSection = !written && EqualNoCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            emit(line);
            if (inSection)
                sectionEnd = out.size();
            continue;
        }
        if (inSection) {
            if (const auto pair = KeyValueOf(line); pair && EqualNoCase(pair->Key, key)) {
                emit(newLine);
                written = true;
                inSection = false;
                continue;
            }
            emit(line);
            // Blank lines at the end of a section don't move the mark, so a new key lands above
            // them. With "[A]", "x=1" and a blank line, the mark stays at 10, after two lines of 5
            // bytes each, and the key goes in there. Where the section appears twice, the last one
            // sets the mark.
            if (!Trim(line).empty())
                sectionEnd = out.size();
            continue;
        }
        emit(line);
    }
    if (!written) {
        if (sectionSeen) {
            out.insert(sectionEnd, newLine + "\r\n");
        } else {
            // The last line was emitted with its line end, so the header starts on a line of its
            // own even if the file had none there.
            out.append("[").append(section).append("]\r\n");
            emit(newLine);
        }
    }
    ReplaceFile(Path, out);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

} // namespace Platform
