#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A JSON string of the bytes: escapes where JSON needs them, and U+FFFD for each byte that
// is not part of valid UTF-8 (names pass from the service byte for byte).
std::string JsonString(std::string_view bytes);

// A JSON object built member by member, in the order given.
class JsonObject {
public:
    JsonObject& String(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, std::int64_t value);
    JsonObject& Bool(std::string_view key, bool value);
    // `json` is already JSON text: an object, an array, a number.
    JsonObject& Raw(std::string_view key, std::string_view json);
    std::string Text() const { return Body + "}"; }

private:
    void Key(std::string_view key);
    std::string Body = "{";
};
