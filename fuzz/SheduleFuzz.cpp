// The schedule argument taken apart and shown as the client's display line, and the strict
// integer conversion it relies on.
#include "FuzzSupport.h"
#include "Integer.h"
#include "Shedule.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view argument(reinterpret_cast<const char*>(data), size);

    const auto entry = Protocol::SplitShedule(argument);
    Fuzz::Check(entry.Day.size() <= 1 && entry.From.size() <= 4 && entry.To.size() <= 4,
                "fields wider than their layout");
    Fuzz::Check(entry.Folder.size() <= 91, "a folder longer than 91 characters");
    Fuzz::Check(Protocol::ComposeShedule(entry.Day, entry.From, entry.To, entry.Folder) ==
                    argument.substr(0, Protocol::SheduleArgumentLimit),
                "the fields do not make up the argument cut to 100");

    try {
        const auto line = Protocol::SheduleDisplayLine(argument);
        const auto day = Protocol::StrToInt(entry.Day);
        const std::string shown =
            day >= 0 && day < 7 ? std::string(Protocol::DayAbbrev[static_cast<std::size_t>(day)])
                                : std::string("??");
        Fuzz::Check(line.rfind(shown + "   ", 0) == 0, "the weekday is not shown first", line);
        Fuzz::Check(line.size() >= entry.Folder.size() &&
                        line.compare(line.size() - entry.Folder.size(), std::string::npos,
                                     entry.Folder) == 0,
                    "the folder does not end the line", line);
        Fuzz::Check(line.find(" - ") != std::string::npos, "no range shown", line);
    } catch (const Protocol::ConvertError&) {
        // A weekday that is no integer; the client reports it.
        bool converts = true;
        try {
            Protocol::StrToInt(entry.Day);
        } catch (const Protocol::ConvertError&) {
            converts = false;
        }
        Fuzz::Check(!converts, "a display line refused for a weekday that converts");
    }

    // The conversion either fails or gives a value whose decimal text converts back to it.
    try {
        const auto value = Protocol::StrToInt(argument);
        Fuzz::Check(Protocol::StrToInt(Protocol::IntToStr(value)) == value,
                    "a converted value does not survive its own decimal text");
    } catch (const Protocol::ConvertError&) {
    }
    return 0;
}
