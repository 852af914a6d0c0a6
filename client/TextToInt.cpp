/*
 * Replaces the converter's error with a std::runtime_error that quotes the text, so "12a" is named
 * in the message.
 */
#include "TextToInt.h"

#include "Integer.h"

#include <stdexcept>
#include <string>

std::int32_t TextToInt(std::string_view text) {
    try {
        return Protocol::StrToInt(text);
    } catch (const Protocol::ConvertError&) {
        std::string message;
        message.append(1, '\'').append(text).append("' не является целым числом");
        throw std::runtime_error(message);
    }
}
