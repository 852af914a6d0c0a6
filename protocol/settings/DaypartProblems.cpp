/*
 * Words the reason for a refusal by testing the parts of an argument in turn and naming the first
 * that fails. Call these functions only after the matching parser has refused the text: the last
 * reason is reached by elimination and would be given for a valid argument too.
 */
#include "Daypart.h"

namespace Protocol {

namespace {

// Four digits that are no time of day, or something other than four digits.
std::string TimeProblem(std::string_view text) {
    // "2460" is four digits but no time of day; "9:00" has the wrong form.
    if (text.size() == 4 && text.find_first_not_of("0123456789") == std::string_view::npos)
        return "время вне суток: " + std::string(text);
    return "ожидается время ЧЧММ: " + std::string(text);
}

std::string DayHoursProblem(std::string_view value) {
    if (value.size() != 9 || value[4] != '-')
        return "ожидается ЧЧММ-ЧЧММ, closed или пусто";
    for (const auto part : {value.substr(0, 4), value.substr(5)})
        if (!ParseHHMM(part))
            return TimeProblem(part);
    // The form and both times have passed, so equal times, as in "0900-0900", are what remains.
    return "начало и конец совпадают";
}

} // namespace

std::string HoursProblem(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos)
        return "ожидается день=ЧЧММ-ЧЧММ";
    if (!ParseWeekday(argument.substr(0, equals)))
        return "неизвестный день: " + std::string(argument.substr(0, equals));
    return DayHoursProblem(argument.substr(equals + 1));
}

std::string StepKeyProblem(std::string_view key) {
    if (key.size() == 8 && key[3] == '.') {
        if (!ParseWeekday(key.substr(0, 3)))
            return "неизвестный день: " + std::string(key.substr(0, 3));
        // The weekday is known here, so the time must be at fault.
        return TimeProblem(key.substr(4));
    }
    return TimeProblem(key);
}

std::string StepProblem(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos)
        return "ожидается ЧЧММ=громкость";
    if (!ParseStepKey(argument.substr(0, equals)))
        return StepKeyProblem(argument.substr(0, equals));
    // Reached with a readable key, as in "0900=70000", so the volume is to blame.
    return "громкость не число от 0 до " + std::to_string(MaxVolume);
}

} // namespace Protocol
