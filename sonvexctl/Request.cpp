/*
 * Turns the words of a command line into one Request, or throws a Failure with BadArguments and a
 * message for the user. ParseRequest picks the branch by the first word and hands "schedule" on to
 * ParseShedule, which does the same with the second word. The texts themselves are read by the
 * functions of Arguments.h, which return nothing or a problem, and the wording of most refusals is
 * added here. Nothing is sent from here.
 */
#include "Request.h"

#include "Arguments.h"
#include "Failure.h"
#include "Messages.h"
#include "SheduleWindow.h"

#include <string_view>

namespace {

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

// The count includes the command word and any subcommand: "schedule del N" is 3 words. It has to
// run before the arguments are indexed, as words[2] and the like are not checked again.
void ExpectCount(const std::vector<std::string>& words, std::size_t count, std::string_view usage) {
    if (words.size() != count)
        Refuse("usage: sonvexctl " + std::string(usage));
}

Request ParseSheduleAdd(const std::vector<std::string>& words) {
    ExpectCount(words, 6, "schedule add DAY HH:MM HH:MM FOLDER");
    Request request;
    request.Type = Request::Kind::SheduleAdd;
    const auto day = ParseDay(words[2]);
    if (!day)
        Refuse("unknown day '" + words[2] + "': use 0 (Sunday) .. 6, mon .. sun, or пн .. вс");
    request.Weekday = *day;
    // Both times are parsed before either is checked; the loop below then parses each again so
    // that its message can quote the bad word. Only after that loop may from and to be
    // dereferenced.
    const auto from = ParseTime(words[3]);
    const auto to = ParseTime(words[4]);
    for (const auto* time : {&words[3], &words[4]})
        if (!ParseTime(*time))
            Refuse("bad time '" + *time + "': use HH:MM, hour 00-23, minute 00-59");
    // The service never matches a window that ends before it starts.
    if (*from > *to)
        Refuse("the window starts after it ends: " + words[3] + " - " + words[4] +
               " (a window past midnight is two entries)");
    // Both texts have the fixed form HHMM, which is why comparing them as strings gives the order
    // in time: "0930" sorts before "1000", while an unpadded "930" would sort after it. Equal
    // times pass.
    request.From = *from;
    request.To = *to;
    if (const auto problem = FolderNameProblem(words[5], Protocol::SheduleFolderNameLimit))
        Refuse(*problem);
    request.Folder = words[5];
    return request;
}

// Expects words[0] to be "schedule" already. The bare command must be handled first, since
// words[1] exists only from two words on.
Request ParseShedule(const std::vector<std::string>& words) {
    if (words.size() == 1) {
        Request request;
        request.Type = Request::Kind::Shedule;
        return request;
    }
    if (words[1] == "add")
        return ParseSheduleAdd(words);
    if (words[1] == "del") {
        ExpectCount(words, 3, "schedule del N");
        // Checks the form of the number only; whether such an entry exists is not known here, and
        // 0 is accepted too.
        const auto index = ParseIndex(words[2]);
        if (!index)
            Refuse("bad entry number '" + words[2] + "': the # column of sonvexctl schedule");
        Request request;
        request.Type = Request::Kind::SheduleDelete;
        request.Index = *index;
        return request;
    }
    // Reached for any second word other than "add" and "del". Refuse does not return, so no
    // Request has to follow.
    Refuse("usage: sonvexctl schedule [add DAY HH:MM HH:MM FOLDER | del N]");
}

} // namespace

// Command words are compared exactly, so "Play" is unknown.
Request ParseRequest(const std::vector<std::string>& words) {
    if (words.empty())
        Refuse("no command given (see sonvexctl --help)");
    const auto& command = words[0];
    Request request;
    // Sets the kind on the request captured by reference and also returns a copy of it. Commands
    // without further fields return that copy at once; the transport branch ignores it and goes on
    // filling the captured request.
    const auto simple = [&](Request::Kind kind) {
        ExpectCount(words, 1, command);
        request.Type = kind;
        return request;
    };
    if (command == "status")
        return simple(Request::Kind::Status);
    if (command == "play" || command == "pause" || command == "stop") {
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
        ExpectCount(words, 2, "vol N|+N|-N|N%|+N%|-N%");
        const auto volume = ParseVolume(words[1]);
        if (!volume)
            Refuse("bad volume '" + words[1] + "': a level 0..65535 or 0%..100%, or a step +N, -N");
        request.Type = Request::Kind::Volume;
        // Sign and unit stay apart: "-5%" arrives as Relative true, Percent true, Amount -5.
        // Nothing is converted to a level here.
        request.Relative = volume->Relative;
        request.Percent = volume->Percent;
        request.Amount = volume->Amount;
        return request;
    }
    if (command == "shuffle") {
        ExpectCount(words, 2, "shuffle on|off");
        if (words[1] != "on" && words[1] != "off")
            Refuse("usage: sonvexctl shuffle on|off");
        request.Type = Request::Kind::Shuffle;
        // Only "on" and "off" get this far, so false always means "off".
        request.Shuffle = words[1] == "on";
        return request;
    }
    if (command == "folder") {
        ExpectCount(words, 2, "folder NAME");
        // The same check as for a schedule entry, but with the byte limit of the folder change
        // command instead of the schedule's own.
        if (const auto problem = FolderNameProblem(
                words[1], Protocol::ServiceArgumentLimit(Protocol::CmdFolderChange)))
            Refuse(*problem);
        request.Type = Request::Kind::Folder;
        request.Folder = words[1];
        return request;
    }
    if (command == "schedule")
        return ParseShedule(words);
    Refuse("unknown command '" + command + "' (see sonvexctl --help)");
}
