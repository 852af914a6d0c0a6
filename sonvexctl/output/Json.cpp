/*
 * Turns bytes and plain values into JSON text. JsonString walks its input one UTF-8 sequence at a
 * time, with Utf8Length deciding how many bytes to take, and quotes the result. Each JsonObject
 * method that adds a member first calls Key, which writes the separator and the name, then appends
 * its value to Body; Text closes the brace on a copy, so more members can follow.
 */
#include "Json.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t length;
    std::uint32_t point;
    if (first < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms.
    if (first >= 0xC2 && first <= 0xDF)
        length = 2, point = first & 0x1F;
    else if (first >= 0xE0 && first <= 0xEF)
        length = 3, point = first & 0x0F;
    else if (first >= 0xF0 && first <= 0xF4)
        length = 4, point = first & 0x07;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not valid UTF-8.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // E0 80 80 gives point 0, below 0x800, and ED A0 80 gives 0xD800, a surrogate; both return 0.
    if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view bytes) {
    std::string json = "\"";
    while (!bytes.empty()) {
        const auto length = Utf8Length(bytes);
        const char c = bytes.front();
        if (length == 0) {
            // One byte is dropped, not the whole broken sequence: in E2 41 the E2 becomes U+FFFD
            // and the A after it is kept.
            json += "\\ufffd";
            bytes.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        } else
            json.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return json + "\"";
}

void JsonObject::Key(std::string_view key) {
    // Body starts as "{", so a size of 1 means that no member has been written and no comma is
    // due.
    if (Body.size() > 1)
        Body += ',';
    Body += JsonString(key);
    Body += ':';
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
    Key(key);
    Body += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
    Key(key);
    Body += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    Body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    Body += json;
    return *this;
}
