/*
 * Adds the package's lines to a unit text at two fixed anchors and writes the result out. Both
 * insertions must succeed before the output is opened, so a missing anchor leaves an existing
 * output file untouched.
 */
#include "PackagedUnitFile.h"

#include <fstream>
#include <iostream>

namespace {

bool InsertAfter(const std::string& program, std::string& text, const std::string& anchor,
                 const std::string& lines) {
    // Only the first occurrence of the anchor counts.
    const auto at = text.find(anchor);
    if (at == std::string::npos) {
        std::cerr << program << ": the unit has no \"" << anchor << "\"\n";
        return false;
    }
    text.insert(at + anchor.size(), lines);
    return true;
}

} // namespace

int WritePackagedUnit(const std::string& program, const std::string& output, std::string text,
                      const std::string& description, const std::string& unitLines,
                      const std::string& serviceLines) {
    if (!InsertAfter(program, text, "[Unit]\nDescription=" + description + "\n", unitLines) ||
        !InsertAfter(program, text, "[Service]\nType=notify\n", serviceLines))
        return 1;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, since buffered data may fail to reach the disk only then.
    if (!out) {
        std::cerr << program << ": cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
