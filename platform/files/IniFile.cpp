#include "IniFile.h"

#include "AtomicFile.h"
#include "Integer.h"

#include <optional>
#include <vector>

namespace Platform {

namespace {

char Fold(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

bool Blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One line of the file and the line end that followed it (empty for a last line without one).
struct RawLine {
    std::string_view Text;
    std::string_view End;
};

// The file as lines; LF, CR LF and a lone CR end a line.
std::vector<RawLine> SplitLines(std::string_view text) {
    std::vector<RawLine> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        const std::size_t endLength =
            text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        lines.push_back({text.substr(begin, i - begin), text.substr(i, endLength)});
        i += endLength - 1;
        begin = i + 1;
    }
    if (begin < text.size())
        lines.push_back({text.substr(begin), {}});
    return lines;
}

// The section named by a "[name]" line, if the line is one.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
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
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyValue{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

bool HasLineBreakOrNul(std::string_view text) noexcept {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A line break in a name or value would split it into lines of its own and corrupt the file,
// and a name the reader could never match again would be written in vain.
void CheckWritable(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value) {
    const auto refuse = [&path](const std::string& why) {
        throw FileError("cannot write " + path + ": " + why);
    };
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value))
        refuse("a line break or NUL in a section, key or value");
    if (section.empty() || section.find(']') != std::string_view::npos ||
        Trim(section).size() != section.size())
        refuse("bad section name '" + std::string(section) + "'");
    if (key.empty() || key.find('=') != std::string_view::npos || key.front() == ';' ||
        key.front() == '[' || Trim(key).size() != key.size())
        refuse("bad key name '" + std::string(key) + "'");
}

// Reads strip blanks around a value and one pair of enclosing quotes; a value that would lose
// either is written inside double quotes, so it reads back byte for byte.
std::string Quoted(std::string_view value) {
    const bool blankAtEnd = !value.empty() && (Blank(value.front()) || Blank(value.back()));
    const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                          value.back() == value.front();
    if (!blankAtEnd && !enclosed)
        return std::string(value);
    return "\"" + std::string(value) + "\"";
}

} // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto content = ReadWholeFile(Path);
    bool inSection = false;
    for (const auto& line : SplitLines(content)) {
        if (const auto name = SectionOf(line.Text)) {
            inSection = EqualNoCase(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto pair = KeyValueOf(line.Text); pair && EqualNoCase(pair->Key, key)) {
            auto value = pair->Value;
            // The profile functions strip one pair of enclosing quotes.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return std::string(value.substr(0, IniValueLimit));
        }
    }
    return std::string(defaultValue.substr(0, IniValueLimit));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    const auto text = ReadString(section, key, {});
    if (text.empty())
        return defaultValue;
    try {
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            return Protocol::StrToInt("$" + text.substr(2));
        return Protocol::StrToInt(text);
    } catch (const Protocol::ConvertError&) {
        return defaultValue;
    }
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    CheckWritable(Path, section, key, value);
    const auto content = ReadWholeFile(Path);
    auto lines = SplitLines(content);
    const std::string stored = Quoted(value);
    const std::string keyLine = std::string(key) + "=" + stored;
    const std::string sectionLine = "[" + std::string(section) + "]";
    // New lines end like the file's first line, so a hand-written LF file stays LF.
    const std::string_view newline =
        !lines.empty() && !lines.front().End.empty() ? lines.front().End : std::string_view("\r\n");

    // The key's line in a section of that name (the first one, as reads find it), or else the
    // place for it: after the last non-blank line of the first section of that name.
    std::optional<std::size_t> keyAt;
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < lines.size() && !keyAt; ++i) {
        if (const auto name = SectionOf(lines[i].Text)) {
            inSection = EqualNoCase(*name, section);
            inFirstSection = inSection && !insertAfter;
            if (inFirstSection)
                insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto pair = KeyValueOf(lines[i].Text); pair && EqualNoCase(pair->Key, key))
            keyAt = i;
        else if (inFirstSection && !Trim(lines[i].Text).empty())
            insertAfter = i;
    }

    std::vector<RawLine> added;
    std::size_t addAt = lines.size();
    std::string replaced;
    if (keyAt) {
        // Only the value changes; the key keeps its spelling and spacing.
        const auto text = lines[*keyAt].Text;
        auto valueAt = text.find('=') + 1;
        while (valueAt < text.size() && Blank(text[valueAt]))
            ++valueAt;
        replaced = std::string(text.substr(0, valueAt)) + stored;
        lines[*keyAt].Text = replaced;
    } else if (insertAfter) {
        added.push_back({keyLine, newline});
        addAt = *insertAfter + 1;
    } else {
        added.push_back({sectionLine, newline});
        added.push_back({keyLine, newline});
    }
    if (!added.empty() && addAt > 0 && lines[addAt - 1].End.empty())
        lines[addAt - 1].End = newline;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(addAt), added.begin(), added.end());

    std::string out;
    out.reserve(content.size() + keyLine.size() + sectionLine.size() + 4);
    for (const auto& line : lines)
        out.append(line.Text).append(line.End);
    ReplaceFile(Path, out);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

} // namespace Platform
