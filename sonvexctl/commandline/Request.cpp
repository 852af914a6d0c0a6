/*
 * Turns the words of one command line into a checked Request, or throws a Failure carrying the
 * message to show. ParseRequest chooses by the first word: short commands are read in place, while
 * schedule, hours, steps, dates, history and announce go to parsers of their own, where the second
 * word may choose again. Each parser gets the whole list, command word included, so counts and
 * indexes start at that word. A refusal throws, so no half-filled Request reaches the caller.
 * IsChange sorts the finished kinds into those that change something at the service and those that
 * only ask.
 */
#include "Request.h"

#include "Announcement.h"
#include "Arguments.h"
#include "CrossfadeLength.h"
#include "Failure.h"
#include "HistoryRange.h"
#include "Messages.h"
#include "SheduleWindow.h"

#include <stdexcept>
#include <string_view>

namespace {

// Since this never returns, a function may end in a call to it without a return statement, and
// code after a failed check may dereference the optional that was tested.
[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

// The count takes in the command word and any subcommand: "folder NAME" is 2 and "schedule add DAY
// HH:MM HH:MM FOLDER" is 6.
void ExpectCount(const std::vector<std::string>& words, std::size_t count, std::string_view usage) {
    if (words.size() != count)
        Refuse("usage: sonvexctl " + std::string(usage));
}

int Day(const std::string& word) {
    const auto day = ParseDay(word);
    if (!day)
        Refuse("unknown day '" + word + "': use 0 (Sunday) .. 6, mon .. sun, or пн .. вс");
    return *day;
}

// Also called by ParseSheduleSet with a list built to the same shape, so both ways of writing a
// window obey the same rules. The positions are fixed: day at 2, times at 3 and 4, folder at 5.
Request ParseSheduleAdd(const std::vector<std::string>& words) {
    ExpectCount(words, 6, "schedule add DAY HH:MM HH:MM FOLDER");
    Request request;
    request.Type = Request::Kind::SheduleAdd;
    const auto day = ParseDay(words[2]);
    if (!day)
        Refuse("unknown day '" + words[2] + "': use 0 (Sunday) .. 6, mon .. sun, or пн .. вс");
    request.Weekday = *day;
    // Both results may be empty at this point. They are dereferenced only after the loop below has
    // refused a bad word, and the loop goes over pointers to the words so that the message can
    // quote the one at fault.
    const auto from = ParseTime(words[3]);
    const auto to = ParseTime(words[4]);
    for (const auto* time : {&words[3], &words[4]})
        if (!ParseTime(*time))
            Refuse("bad time '" + *time + "': use HH:MM, hour 00-23, minute 00-59");
    // The service never matches a window that ends before it starts, and an empty one would
    // never play.
    if (*from > *to)
        Refuse("the window starts after it ends: " + words[3] + " - " + words[4] +
               " (a window past midnight is two entries)");
    // The times are "HHMM" text of equal width, so comparing them as text orders them by the
    // clock: 17:30 to 09:00 compares "1730" with "0900" and is refused above, 09:00 to 09:00 is
    // refused here.
    if (*from == *to)
        Refuse("the window is empty: it starts and ends at " + words[3]);
    request.From = *from;
    request.To = *to;
    // The helper gives back a message when the name will not do and nothing when it will. The
    // limit is the schedule's own; the folder command passes a different one.
    if (const auto problem = FolderNameProblem(words[5], Protocol::SheduleFolderNameLimit))
        Refuse(*problem);
    request.Folder = words[5];
    return request;
}

Request ParseHistory(const std::vector<std::string>& words) {
    if (words.size() > 3)
        Refuse("usage: sonvexctl history [FROM [TO]]");
    Request request;
    request.Type = Request::Kind::History;
    // Everything after the command word is taken as a date, none, one or two of them. The loop
    // below must run before the comparison, which dereferences the parsed dates without testing
    // them.
    request.Dates.assign(words.begin() + 1, words.end());
    for (const auto& date : request.Dates)
        if (!Protocol::ParseHistoryDate(date))
            Refuse("bad date '" + date + "': use YYYY-MM-DD, a real day from 1970 on");
    // Only a FROM later than TO is refused, so the same date twice asks for a single day.
    if (request.Dates.size() == 2 && *Protocol::ParseHistoryDate(request.Dates[0]) >
                                         *Protocol::ParseHistoryDate(request.Dates[1]))
        Refuse("the range ends before it begins: " + request.Dates[0] + " " + request.Dates[1]);
    return request;
}

// "schedule set [DAY HH:MM HH:MM FOLDER]...": the whole week in one change, so a shop never
// keeps half of an old week beside half of a new one; nothing at all empties it.
Request ParseSheduleSet(const std::vector<std::string>& words) {
    // ParseShedule calls this only when a second word exists, so the subtraction cannot wrap below
    // zero. Two words alone leave 0 and give an empty Week; seven leave 5, which is not a multiple
    // of 4, and are refused.
    if ((words.size() - 2) % 4 != 0)
        Refuse("usage: sonvexctl schedule set [DAY HH:MM HH:MM FOLDER]...");
    Request request;
    request.Type = Request::Kind::SheduleReplace;
    for (std::size_t i = 2; i < words.size(); i += 4) {
        // The group is dressed up as a "schedule add" command. With ten words, i is 2 and then 6,
        // so the second window is read from words 6 to 9.
        const auto one = ParseSheduleAdd(
            {"schedule", "add", words[i], words[i + 1], words[i + 2], words[i + 3]});
        // Each window is held against those already accepted, and is added only afterwards so that
        // it never meets itself. Monday 08:00-12:00 followed by Monday 12:00-18:00 is refused
        // because the two touch; the same times on different days are fine. One clash refuses the
        // whole week.
        for (const auto& other : request.Week)
            if (other.Weekday == one.Weekday &&
                Protocol::SheduleWindowsMeet(one.From, one.To, other.From, other.To))
                Refuse("the windows " + words[i] + " " + words[i + 1] + "-" + words[i + 2] +
                       " and " + other.From.substr(0, 2) + ":" + other.From.substr(2) + "-" +
                       other.To.substr(0, 2) + ":" + other.To.substr(2) +
                       " overlap; windows that touch count as overlapping");
        request.Week.push_back({one.Weekday, one.From, one.To, one.Folder});
    }
    return request;
}

Request ParseShedule(const std::vector<std::string>& words) {
    if (words.size() == 1) {
        Request request;
        request.Type = Request::Kind::Shedule;
        return request;
    }
    // A second word exists from here on, as the bare command returned above.
    if (words[1] == "add")
        return ParseSheduleAdd(words);
    if (words[1] == "set")
        return ParseSheduleSet(words);
    // The word count tells the two forms of del apart: five words name a window by day and times,
    // and any other count falls through to the form with an entry number, whose usage text shows
    // both.
    if (words[1] == "del" && words.size() == 5) {
        // By day and times: the same entry whatever the numbers became.
        Request request;
        request.Type = Request::Kind::SheduleDelete;
        // The marker that the entry is to be found by Weekday, From and To. Leaving the default 0
        // would make the request look like one that gives an entry number.
        request.Index = -1;
        request.Weekday = Day(words[2]);
        const auto from = ParseTime(words[3]);
        const auto to = ParseTime(words[4]);
        for (const auto* time : {&words[3], &words[4]})
            if (!ParseTime(*time))
                Refuse("bad time '" + *time + "': use HH:MM, hour 00-23, minute 00-59");
        request.From = *from;
        request.To = *to;
        return request;
    }
    if (words[1] == "del") {
        ExpectCount(words, 3, "schedule del N | del DAY HH:MM HH:MM");
        const auto index = ParseIndex(words[2]);
        if (!index)
            Refuse("bad entry number '" + words[2] + "': the # column of sonvexctl schedule");
        Request request;
        request.Type = Request::Kind::SheduleDelete;
        request.Index = *index;
        return request;
    }
    Refuse("usage: sonvexctl schedule [add DAY HH:MM HH:MM FOLDER | del N | del DAY HH:MM HH:MM | "
           "set [DAY HH:MM HH:MM FOLDER]...]");
}

// Goes through two forms: ParseTime checks the typed "HH:MM" and yields "HHMM" text, and ParseHHMM
// turns that text into the number kept in opening hours and steps.
int Minute(const std::string& word) {
    const auto time = ParseTime(word);
    if (!time)
        Refuse("bad time '" + word + "': use HH:MM, hour 00-23, minute 00-59");
    return *Protocol::ParseHHMM(*time);
}

// "HH:MM-HH:MM", "closed" or "open" (all day).
Protocol::DayHours DayHoursOf(const std::string& word) {
    // The two words are tested before the dash is looked for, since neither holds one and both
    // would otherwise be refused as bad hours.
    if (word == "closed")
        return {Protocol::DayHours::Kind::Closed};
    if (word == "open")
        return {Protocol::DayHours::Kind::AllDay};
    const auto dash = word.find('-');
    if (dash == std::string::npos)
        Refuse("bad hours '" + word + "': use HH:MM-HH:MM, closed or open");
    // The split is at the first dash, so "08:00-20:00" gives "08:00" and "20:00". Each half is
    // refused on its own by Minute, with a message quoting just that half.
    Protocol::DayHours hours{Protocol::DayHours::Kind::Window, Minute(word.substr(0, dash)),
                             Minute(word.substr(dash + 1))};
    // The service cannot tell whether equal times mean open all day or closed.
    if (hours.Open == hours.Close)
        Refuse("the opening and closing times are equal: use open or closed for a whole day");
    // Only equal times are refused, not a closing time before the opening one, so 22:00-02:00 gets
    // through here, unlike a schedule window.
    return hours;
}

Request ParseHours(const std::vector<std::string>& words) {
    Request request;
    if (words.size() == 1) {
        request.Type = Request::Kind::Hours;
        return request;
    }
    ExpectCount(words, 3, "hours [DAY HH:MM-HH:MM|closed|open]");
    request.Type = Request::Kind::HoursSet;
    // Braces evaluate from left to right, so a bad day is reported before bad hours.
    request.Hours = {Day(words[1]), DayHoursOf(words[2])};
    return request;
}

// "[DAY] HH:MM" at words[first...]: a step of one weekday, or of every day without DAY.
Protocol::StepKey StepKeyOf(const std::vector<std::string>& words, std::size_t first,
                            std::size_t count) {
    // The count is how many words make up the key, and the callers make sure it is 1 or 2 before
    // they call. A weekday of -1 stands for every day.
    if (count == 2)
        return {Day(words[first]), Minute(words[first + 1])};
    return {-1, Minute(words[first])};
}

Request ParseSteps(const std::vector<std::string>& words) {
    Request request;
    if (words.size() == 1) {
        request.Type = Request::Kind::Steps;
        return request;
    }
    if (words[1] == "add") {
        // The optional DAY makes two lengths valid, so ExpectCount, which knows a single one, does
        // not fit.
        if (words.size() != 4 && words.size() != 5)
            Refuse("usage: sonvexctl steps add [DAY] HH:MM N|N%");
        request.Type = Request::Kind::StepSet;
        // Three words are not part of the key: the command, "add" and the volume at the end.
        // "steps add mon 08:00 30%" has five words, leaving 2 for day and time; without "mon" it
        // leaves 1.
        request.Step = StepKeyOf(words, 2, words.size() - 3);
        const auto volume = ParseVolume(words.back());
        // A step has to name the level to reach, so a relative volume such as +5% is refused even
        // though ParseVolume can read it.
        if (!volume || volume->Relative)
            Refuse("bad volume '" + words.back() + "': a level 0..65535 or 0%..100%");
        request.Percent = volume->Percent;
        request.Amount = volume->Amount;
        return request;
    }
    if (words[1] == "del") {
        if (words.size() != 3 && words.size() != 4)
            Refuse("usage: sonvexctl steps del [DAY] HH:MM");
        request.Type = Request::Kind::StepDelete;
        // Without a volume at the end only two words are taken off: "steps del 08:00" leaves 1 and
        // "steps del mon 08:00" leaves 2.
        request.Step = StepKeyOf(words, 2, words.size() - 2);
        return request;
    }
    Refuse("usage: sonvexctl steps [add [DAY] HH:MM N|N% | del [DAY] HH:MM]");
}

// "KEY VALUE" as [DATES] writes them, checked as the service checks them.
Protocol::DateKey DateKeyOf(const std::string& word) {
    const auto key = Protocol::ParseDateKey(word);
    if (!key)
        Refuse("bad date '" + word +
               "': use YYYY-MM-DD, YYYY-MM-DD..YYYY-MM-DD (both days included) or --MM-DD (every "
               "year), a day that exists and a range that does not end before it begins");
    return *key;
}

Request ParseDates(const std::vector<std::string>& words) {
    Request request;
    if (words.size() == 1) {
        request.Type = Request::Kind::Dates;
        return request;
    }
    if (words[1] == "add") {
        ExpectCount(words, 4, "dates add DATE closed|HHMM-HHMM|folder=NAME|HHMM-HHMM;folder=NAME");
        request.Type = Request::Kind::DateSet;
        // The date is read before the value, so when both are bad the message is about the date.
        request.Date.Key = DateKeyOf(words[2]);
        const auto value = Protocol::ParseDateValue(words[3]);
        if (!value)
            Refuse("bad special day '" + words[3] +
                   "': use closed, HHMM-HHMM (two different times), folder=NAME or "
                   "HHMM-HHMM;folder=NAME, NAME one folder of the music directory");
        request.Date.Value = *value;
        // The length is measured on the formatted key and value together, so this has to wait
        // until both are set. A range takes more room than a single date and leaves less for the
        // folder name.
        if (Protocol::FormatDateArgument(request.Date).size() > Protocol::DateLineLimit)
            Refuse("the folder name is too long for a special day");
        return request;
    }
    if (words[1] == "del") {
        ExpectCount(words, 3, "dates del DATE");
        request.Type = Request::Kind::DateDelete;
        request.Date.Key = DateKeyOf(words[2]);
        return request;
    }
    Refuse("usage: sonvexctl dates [add DATE VALUE | del DATE]");
}

// What is wrong with an announcement, in words, from the reason the reader gives: the name, a
// "KEY=VALUE" it could not take, a missing file or trigger.
std::string AnnouncementProblem(const std::string& reason) {
    // The reason is text from Protocol::ReadAnnouncement. An equals sign in it marks a key and
    // value that were not taken; without one it is a fixed phrase.
    const auto equals = reason.find('=');
    if (equals == std::string::npos) {
        // These phrases are matched exactly and must stay the same as those the reader throws. Any
        // other reason without an equals sign ends in the sentence about triggers, so a new phrase
        // needs a case here.
        if (reason == "имя")
            return "the name is empty, longer than 100 bytes or holds ; = [ or ]";
        if (reason == "нет file")
            return "file=NAME is missing";
        return "it needs exactly one of every_tracks=N, every_minutes=M, at=HH:MM";
    }
    std::string key = reason.substr(0, equals);
    // Folds A to Z by hand, so the result does not depend on the locale and bytes outside that
    // range stay as they are.
    for (auto& c : key)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Known keys in lower case with what each accepts. A key found here had a bad value:
    // "Mode=loud" becomes "bad mode 'loud': between or duck". A key not found is reported as
    // unknown, spelled as it was typed. A new key belongs both here and in the list of the last
    // message.
    const std::vector<std::pair<std::string_view, std::string_view>> hints{
        {"file", "a plain file name inside announcements/"},
        {"every_tracks", "a number of tracks from 1 to 10080"},
        {"every_minutes", "a number of minutes from 1 to 10080"},
        {"at", "a time HH:MM"},
        {"days", "weekdays such as mon,tue,sat"},
        {"mode", "between or duck"},
        {"duck_db", "a number from 1 to 60"},
        {"latest", "seconds from 0 to 86400"}};
    for (const auto& [known, hint] : hints)
        if (key == known)
            return "bad " + key + " '" + reason.substr(equals + 1) + "': " + std::string(hint);
    return "unknown key '" + reason.substr(0, equals) +
           "': the keys are file, every_tracks, every_minutes, at, days, mode, duck_db, latest";
}

// "announce", "announce add NAME KEY=VALUE...", "announce del NAME", "announce play NAME".
Request ParseAnnounce(const std::vector<std::string>& words) {
    Request request;
    if (words.size() == 1) {
        request.Type = Request::Kind::Announcements;
        return request;
    }
    if (words[1] == "add") {
        // Four words are the least: announce, add, the name and one KEY=VALUE. Which keys are
        // needed together is left to ReadAnnouncement.
        if (words.size() < 4)
            Refuse("usage: sonvexctl announce add NAME file=FILE every_tracks=N|every_minutes=M|"
                   "at=HH:MM [days=mon,..] [mode=between|duck] [duck_db=N] [latest=S]");
        Protocol::AnnouncementKeys keys;
        for (std::size_t i = 3; i < words.size(); ++i) {
            // Only the first equals sign splits, so a value may hold more of them: "file=a=b.mp3"
            // gives the key file and the value "a=b.mp3".
            const auto equals = words[i].find('=');
            if (equals == std::string::npos || words[i].find(';') != std::string::npos)
                Refuse("bad announcement key '" + words[i] + "': KEY=VALUE, without ';'");
            auto value = words[i].substr(equals + 1);
            // "at=19:45" as the other commands write times.
            if (Protocol::EqualNoCase(words[i].substr(0, equals), "at") && value.size() == 5 &&
                value[2] == ':')
                value.erase(2, 1);
            // The key keeps its typed case, and "at=19:45" arrives here as "1945"; a value already
            // written without the colon is passed on unchanged.
            keys.emplace_back(words[i].substr(0, equals), value);
        }
        // Only the reader's std::invalid_argument is turned into a refusal; other exceptions pass
        // through.
        try {
            const auto a = Protocol::ReadAnnouncement(words[2], keys);
            request.Announcement = Protocol::FormatAnnouncementEntry(a);
            request.AnnouncementName = a.Name;
        } catch (const std::invalid_argument& why) {
            Refuse("bad announcement: " + AnnouncementProblem(why.what()));
        }
        // Measured on the formatted entry, which is what the limit applies to, not on the words as
        // typed.
        if (request.Announcement.size() > Protocol::ServiceArgumentLimit(Protocol::CmdAnnounceAdd))
            Refuse("the announcement is too long for one line");
        request.Type = Request::Kind::AnnounceAdd;
        return request;
    }
    if (words[1] == "del" || words[1] == "play") {
        ExpectCount(words, 3, "announce " + words[1] + " NAME");
        request.Type =
            words[1] == "del" ? Request::Kind::AnnounceDelete : Request::Kind::AnnouncePlay;
        // Here the field holds the bare name, while for add it holds the whole entry and the name
        // goes to AnnouncementName.
        request.Announcement = words[2];
        return request;
    }
    Refuse("usage: sonvexctl announce [add NAME KEY=VALUE... | del NAME | play NAME]");
}

} // namespace

Request ParseRequest(const std::vector<std::string>& words, bool raw) {
    if (words.empty())
        Refuse("no command given (see sonvexctl --help)");
    const auto& command = words[0];
    Request request;
    // Fills the shared request and also returns a copy of it. The command word serves as its own
    // usage text, so "next now" is answered with "usage: sonvexctl next".
    const auto simple = [&](Request::Kind kind) {
        ExpectCount(words, 1, command);
        request.Type = kind;
        return request;
    };
    if (command == "status")
        return simple(Request::Kind::Status);
    if (command == "play" || command == "pause" || command == "stop") {
        // The returned copy is dropped on purpose: the call checks the count and sets the kind on
        // request itself, which then gets its State.
        simple(Request::Kind::Transport);
        request.State = command == "play"    ? Protocol::StatePlay
                        : command == "pause" ? Protocol::StatePause
                                             : Protocol::StateStop;
        return request;
    }
    if (command == "next")
        return simple(Request::Kind::Next);
    if (command == "prev")
        return simple(Request::Kind::Prev);
    if (command == "folders")
        return simple(Request::Kind::Folders);
    if (command == "watch")
        return simple(Request::Kind::Watch);
    if (command == "vol" || command == "volume") {
        // Of all the commands this alone looks at raw. "vol 30" is refused without it, while "vol
        // 30%", "vol +30", "vol 0" and "vol 100" pass either way.
        ExpectCount(words, 2, "vol N|+N|-N|N%|+N%|-N%");
        const auto volume = ParseVolume(words[1]);
        if (!volume)
            Refuse("bad volume '" + words[1] + "': a level 0..65535 or 0%..100%, or a step +N, -N");
        // A level that low is all but silent: far likelier a percent whose '%' was lost.
        if (!raw && !volume->Relative && !volume->Percent && volume->Amount > 0 &&
            volume->Amount < 100)
            Refuse("volume " + words[1] + " of 65535 is all but silent: write " + words[1] +
                   "% for percent (\\% in a crontab line), or add --raw to set that level");
        request.Type = Request::Kind::Volume;
        request.Relative = volume->Relative;
        request.Percent = volume->Percent;
        request.Amount = volume->Amount;
        return request;
    }
    if (command == "shuffle") {
        ExpectCount(words, 2, "shuffle on|off");
        // Anything but the two exact words is refused first, so the comparison below may take "not
        // on" to mean off.
        if (words[1] != "on" && words[1] != "off")
            Refuse("usage: sonvexctl shuffle on|off");
        request.Type = Request::Kind::Shuffle;
        request.Shuffle = words[1] == "on";
        return request;
    }
    if (command == "crossfade") {
        ExpectCount(words, 2, "crossfade SECONDS");
        const auto length = Protocol::ParseCrossfade(words[1]);
        if (!length)
            Refuse("bad crossfade '" + words[1] + "': seconds 0..10, up to three decimals");
        request.Type = Request::Kind::Crossfade;
        request.Crossfade = *length;
        return request;
    }
    if (command == "folder") {
        ExpectCount(words, 2, "folder NAME");
        // The limit is what the service accepts as the argument of a folder change.
        if (const auto problem = FolderNameProblem(
                words[1], Protocol::ServiceArgumentLimit(Protocol::CmdFolderChange)))
            Refuse(*problem);
        request.Type = Request::Kind::Folder;
        request.Folder = words[1];
        return request;
    }
    if (command == "schedule")
        return ParseShedule(words);
    if (command == "hours")
        return ParseHours(words);
    if (command == "steps")
        return ParseSteps(words);
    if (command == "dates")
        return ParseDates(words);
    if (command == "history")
        return ParseHistory(words);
    if (command == "announce")
        return ParseAnnounce(words);
    Refuse("unknown command '" + command + "' (see sonvexctl --help)");
}

// ParseFleetRequest relies on this to refuse commands that only ask. A kind not listed falls to
// the default and counts as no change, so a new changing command must be added here before the
// fleet can send it.
bool IsChange(Request::Kind kind) noexcept {
    using Kind = Request::Kind;
    switch (kind) {
    case Kind::Transport:
    case Kind::Next:
    case Kind::Prev:
    case Kind::Volume:
    case Kind::Shuffle:
    case Kind::Crossfade:
    case Kind::Folder:
    case Kind::SheduleAdd:
    case Kind::SheduleDelete:
    case Kind::SheduleReplace:
    case Kind::HoursSet:
    case Kind::StepSet:
    case Kind::StepDelete:
    case Kind::DateSet:
    case Kind::DateDelete:
    case Kind::AnnounceAdd:
    case Kind::AnnounceDelete:
    case Kind::AnnouncePlay:
        return true;
    default:
        return false;
    }
}
