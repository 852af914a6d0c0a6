/*
 * Converts commands and their results between structs and JSON text, and makes the ids that tie a
 * result to its command. The two parsers differ on bad input: ParseCommand throws a CommandError
 * that carries the id once one was read, so the sender can still be answered, while ParseResult
 * just returns nothing. Unknown JSON members are ignored by both.
 */
#include "Command.h"

#include <nlohmann/json.hpp>

#include <random>

namespace Fleet {

using Json = nlohmann::json;

bool ValidId(std::string_view id) noexcept {
    if (id.empty() || id.size() > MaxIdLength)
        return false;
    // Bytes from 0x80 up pass thanks to the cast, so an id may hold UTF-8 text; the length limit
    // counts bytes.
    for (const char c : id)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

std::string ComposeCommand(const Command& command) {
    Json json{{"id", command.Id}, {"op", command.Op}, {"args", command.Args}};
    if (command.Raw)
        json["raw"] = true;
    if (command.Expires)
        json["expires"] = FormatIso8601(*command.Expires);
    // With the replace handler, invalid UTF-8 in an argument becomes a replacement character; the
    // default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Command ParseCommand(std::string_view text) {
    if (text.size() > MaxCommandBytes)
        throw CommandError(
            "the command is longer than " + std::to_string(MaxCommandBytes) + " bytes", {});
    // With exceptions off, malformed text yields a discarded value, which the next check turns
    // into a CommandError like any other non-object.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw CommandError("the command is no JSON object", {});
    Command command;
    const auto id = json.find("id");
    // The order matters: get_ref may be used only after the iterator and the string type are
    // checked.
    if (id == json.end() || !id->is_string() || !ValidId(id->get_ref<const std::string&>()))
        throw CommandError("the command has no usable \"id\" (1.." + std::to_string(MaxIdLength) +
                               " characters without blanks)",
                           {});
    command.Id = id->get<std::string>();
    // Later errors go through this helper so that they carry the id; it must therefore come after
    // command.Id is set.
    const auto fail = [&](const std::string& reason) { return CommandError(reason, command.Id); };
    const auto op = json.find("op");
    if (op == json.end() || !op->is_string() || op->get_ref<const std::string&>().empty())
        throw fail("the command has no \"op\"");
    command.Op = op->get<std::string>();
    if (const auto args = json.find("args"); args != json.end()) {
        if (!args->is_array())
            throw fail("\"args\" is no list");
        for (const auto& arg : *args) {
            if (!arg.is_string())
                throw fail("\"args\" holds something other than text");
            command.Args.push_back(arg.get<std::string>());
        }
    }
    if (const auto raw = json.find("raw"); raw != json.end()) {
        if (!raw->is_boolean())
            throw fail("\"raw\" is neither true nor false");
        command.Raw = raw->get<bool>();
    }
    // A null "expires" counts as left out, so the command has no expiry; an unreadable time is
    // refused rather than taken as no expiry.
    if (const auto expires = json.find("expires"); expires != json.end() && !expires->is_null()) {
        if (!expires->is_string())
            throw fail("\"expires\" is no ISO 8601 time");
        command.Expires = ParseIso8601(expires->get_ref<const std::string&>());
        if (!command.Expires)
            throw fail("\"expires\" is no ISO 8601 time: " + expires->get<std::string>());
    }
    return command;
}

std::string ComposeResult(const Result& result) {
    // An empty id is written as null, for a command whose id could not be read; ParseResult turns
    // it back into an empty string.
    Json json{{"id", result.Id.empty() ? Json(nullptr) : Json(result.Id)},
              {"ok", result.Ok},
              {"reason", result.Reason}};
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Result> ParseResult(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto id = json.find("id");
    const auto ok = json.find("ok");
    // "id" must be present but need not be text, while "ok" must be a real boolean; a missing
    // "reason" just stays empty.
    if (id == json.end() || ok == json.end() || !ok->is_boolean())
        return std::nullopt;
    Result result;
    result.Id = id->is_string() ? id->get<std::string>() : std::string();
    result.Ok = ok->get<bool>();
    if (const auto reason = json.find("reason"); reason != json.end() && reason->is_string())
        result.Reason = reason->get<std::string>();
    return result;
}

std::string NewId() {
    std::random_device random;
    std::string id;
    static constexpr char Hex[] = "0123456789abcdef";
    // 32 digits of 4 bits each give 128 random bits, and the result always passes ValidId.
    for (int i = 0; i < 32; ++i)
        id += Hex[random() % 16];
    return id;
}

} // namespace Fleet
