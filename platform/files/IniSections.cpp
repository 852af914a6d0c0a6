/*
 * Turns INI text into sections in one pass over the caller's view, copying names, entries and raw
 * text out, so the result outlives the input. Each header closes the raw text of the section
 * before it, and the end of the text closes the last one. The lookup by name runs the same pass
 * and joins the matches.
 */
#include "IniSections.h"

#include "Daypart.h"
#include "IniFile.h"

namespace Platform {

namespace {

std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<IniSection> ReadSections(std::string_view text) {
    // A UTF-8 byte-order mark, as some editors write one, is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<IniSection> sections;
    const char* sectionStart = nullptr;
    // Must run before the next section is pushed, as it writes to the last one; before the first
    // header there is nothing to close.
    const auto closeRaw = [&](const char* end) {
        if (sectionStart == nullptr)
            return;
        // The line breaks after its last line separate it from the next: not its own.
        while (end > sectionStart && (end[-1] == '\r' || end[-1] == '\n'))
            --end;
        sections.back().Raw.assign(sectionStart, end);
    };
    while (!text.empty()) {
        const char* lineStart = text.data();
        const auto end = text.find_first_of("\r\n");
        const auto line = Trim(text.substr(0, end));
        // Drops one break character only, so CR LF leaves an empty line behind, which is skipped
        // below.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            if (close != std::string_view::npos) {
                closeRaw(lineStart);
                sections.push_back({std::string(Trim(line.substr(1, close - 1))), {}, {}});
                sectionStart = lineStart;
                continue;
            }
        }
        // A "[" line without "]" also gets here: "[a=b" becomes key "[a" with value "b".
        const auto equals = line.find('=');
        if (sections.empty() || line.empty() || line.front() == ';' ||
            equals == std::string_view::npos)
            continue;
        // Trimming comes before the quotes are dropped, so blanks inside quotes survive; a lone
        // quote character stays as the value.
        auto value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        sections.back().Entries.push_back({std::string(Trim(line.substr(0, equals))),
                                           std::string(value.substr(0, IniValueLimit))});
    }
    // The emptied view still points at the end of the input.
    closeRaw(text.data());
    return sections;
}

std::vector<IniEntry> SectionEntries(std::string_view text, std::string_view section) {
    std::vector<IniEntry> entries;
    for (auto& found : ReadSections(text))
        if (Protocol::EqualNoCase(found.Name, section))
            for (auto& entry : found.Entries)
                entries.push_back(std::move(entry));
    return entries;
}

} // namespace Platform
