/*
 * Writes and reads one-line CSV records. Record passes each value through Field, which first
 * repairs the UTF-8, then blanks control characters and only then decides on quotes. Split undoes
 * the quoting, but not the repairs or the blanks.
 */
#include "HistoryCsv.h"

namespace HistoryCsv {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `text[at]`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, so they end in the 0 branch, as stray
    // continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Below F0 90 the character would fit in three bytes; above F4 8F it would lie past
        // U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and the test keeps the loop below
    // inside the text.
    if (at + length > text.size())
        return 0;
    // The narrowed range holds for the second byte alone: E0 80 80 fails because 80 is below A0,
    // while E2 82 AC gives 3.
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto length = SequenceLength(text, at);
        if (length == 0) {
            out += Replacement;
            // One byte is skipped, not the length the lead byte promised, so a good character
            // behind it survives: C3 41 becomes U+FFFD and "A".
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string Field(std::string_view text) {
    std::string clean = ValidUtf8(text);
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // Tested after the replacement, so a value that ended in a line break now ends in a blank and
    // is quoted.
    const bool quote = clean.find_first_of(",\"") != std::string::npos ||
                       (!clean.empty() && (clean.front() == ' ' || clean.back() == ' '));
    if (!quote)
        return clean;
    std::string out = "\"";
    for (const char c : clean) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string Record(const std::vector<std::string_view>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += Field(fields[i]);
    }
    return line;
}

std::vector<std::string> Split(std::string_view line) {
    // One field exists from the start: an empty line gives one empty field, and a trailing comma
    // adds another.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            // Quotes may open in the middle of a field, and text after the closing one joins the
            // same field: a"b,c"d reads as ab,cd.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace HistoryCsv
