#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct IniEntry {
    std::string Key;
    std::string Value;
};

struct IniSection {
    std::string Name;
    std::vector<IniEntry> Entries; // in file order, repeats kept
    // The section as the text has it, from its header up to the next one, without the line
    // breaks at its end.
    std::string Raw;
};

// Every section of an INI text in file order, its keys read as the INI class reads one key:
// names trimmed, values trimmed and cut to the value limit, one pair of enclosing quotes
// dropped, ";" lines and lines without "=" skipped. A UTF-8 byte-order mark is skipped. A name met
// again is a section of its own. The INI class has no way to list sections or keys; this reads them
// all at once.
std::vector<IniSection> ReadSections(std::string_view text);

// The entries of every section named `section` (without regard to case), in file order.
std::vector<IniEntry> SectionEntries(std::string_view text, std::string_view section);

} // namespace Platform
