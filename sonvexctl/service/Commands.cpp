/*
 * Carries out one parsed request against the service. RunRequest opens a Session and picks a case
 * by the request's type: queries print the state the session holds or stream the history, and
 * changes are checked against that state where needed, sent as a command and waited for until the
 * service echoes them. The state is a live reference that the session updates while it waits, so a
 * change is reported after its echo, and values needed from before are copied first. Watch takes
 * the session over and replaces it after a lost connection. Refusals leave as Failure exceptions
 * that carry the exit code.
 */
#include "Commands.h"

#include "CrossfadeLength.h"
#include "Failure.h"
#include "Integer.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Session.h"
#include "Shedule.h"
#include "SheduleWindow.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

bool Named(const Protocol::Line& line, std::string_view name) {
    return line.Name == name;
}

// The request's amount as a level or a step of 0..65535, percent rounded to the nearest.
std::int64_t Amount(const Request& request) {
    // Half of the divisor is added with the sign of the amount, because integer division cuts
    // towards zero. With a maximum of 65535, 50 percent gives (3276750 + 50) / 100 = 32768, and -5
    // percent gives (-327675 - 50) / 100 = -3277, where +50 would give -3276. An amount not in
    // percent is passed through.
    return request.Percent ? (static_cast<std::int64_t>(request.Amount) * Protocol::MaxVolume +
                              (request.Amount < 0 ? -50 : 50)) /
                                 100
                           : request.Amount;
}

// An absolute request needs no known volume, a relative one does. The sum is formed and clamped in
// 64 bits before it is narrowed: from 65000, a step of 5 percent (3277) reaches 68277 and ends at
// 65535.
std::int32_t TargetVolume(const Request& request, const PlayerState& state) {
    const auto amount = Amount(request);
    if (!request.Relative)
        return static_cast<std::int32_t>(amount);
    if (!state.Volume)
        Refuse("the service sent no volume to step from");
    // A step past either end stops there, as a knob would.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*state.Volume + amount, 0, Protocol::MaxVolume));
}

// The name must match exactly, case included. Callers run this before they send anything, so a
// refusal leaves the service unchanged.
void CheckFolderKnown(const PlayerState& state, const std::string& folder) {
    if (std::find(state.Folders.begin(), state.Folders.end(), folder) == state.Folders.end())
        Refuse("the service has no folder '" + folder + "' (sonvexctl folders lists them)");
}

// The first entry of the same weekday whose window overlaps or touches the new one, as the
// client's overlap check finds it.
std::optional<std::size_t> Conflict(const PlayerState& state, const Request& request) {
    for (std::size_t i = 0; i < state.Shedule.size(); ++i) {
        const auto entry = Protocol::SplitShedule(state.Shedule[i]);
        // The try sits inside the loop, so an entry that cannot be read is skipped and the search
        // goes on with the next one.
        try {
            if (Protocol::StrToInt(entry.Day) == request.Weekday &&
                Protocol::SheduleWindowsMeet(request.From, request.To, entry.From, entry.To))
                return i;
        } catch (const Protocol::ConvertError&) {
            // An entry whose weekday or times are no numbers never plays, so it cannot overlap.
        }
    }
    return std::nullopt;
}

// The number of the entry of the request's weekday, start and end; past the end when none.
std::size_t EntryOf(const PlayerState& state, const Request& request) {
    for (std::size_t i = 0; i < state.Shedule.size(); ++i) {
        const auto entry = Protocol::SplitShedule(state.Shedule[i]);
        // The fields are compared as text, so the request's times must be written just as the
        // entry writes them.
        if (entry.Day == std::to_string(request.Weekday) && entry.From == request.From &&
            entry.To == request.To)
            return i;
    }
    // No match ends in a refusal, which throws, so the caller gets the number of an existing
    // entry. The times are cut as HHMM: "0830" becomes "08:30".
    Refuse("there is no schedule entry " +
           std::string(Protocol::WeekdayKeys[static_cast<std::size_t>(request.Weekday)]) + " " +
           request.From.substr(0, 2) + ":" + request.From.substr(2) + "-" +
           request.To.substr(0, 2) + ":" + request.To.substr(2) +
           " (sonvexctl schedule lists them)");
}

std::string StepName(const Protocol::StepKey& key) {
    return (key.Weekday < 0
                ? std::string("every day")
                : std::string(Protocol::WeekdayKeys[static_cast<std::size_t>(key.Weekday)])) +
           " " + Protocol::FormatHHMM(key.Minute).insert(2, ":");
}

// Sends a change of the hours or the steps and waits for the service's echo of exactly it.
void SendDaypart(Session& session, std::string_view command, std::string_view echo,
                 const std::string& argument, std::string_view what) {
    // The echo must carry the very argument that was sent, so a change made by another client at
    // the same moment, with another argument, does not end the wait.
    session.Send(command, argument);
    session.WaitForEcho(
        [&](const Protocol::Line& line) { return Named(line, echo) && line.Argument == argument; },
        what);
}

// The history's CSV lines as they come, until the service says it has sent them all; the
// timeout counts from each line, so a long range takes as long as it needs.
void History(Session& session, const Request& request, Output& output) {
    namespace P = Protocol;
    std::string argument;
    for (const auto& date : request.Dates)
        argument += (argument.empty() ? "" : " ") + date;
    session.Send(P::CmdHistory, argument);
    std::size_t records = 0;
    // The first line is the CSV heading: it is passed to the output but not counted, since the
    // service's closing count covers the records. A heading and two records end with a count of 2.
    bool header = true;
    for (;;) {
        const auto line = session.WaitForEcho(
            [](const P::Line& l) {
                return Named(l, P::MsgHistoryLine) || Named(l, P::MsgHistoryEnd) ||
                       Named(l, P::MsgHistoryRefused);
            },
            "the history (a service older than the history does not know it)");
        if (Named(line, P::MsgHistoryRefused))
            Refuse("the service refused the range: " + line.Argument);
        if (Named(line, P::MsgHistoryEnd)) {
            // Lines already printed stay printed; a count that differs turns the run into a
            // failure, so a script can tell a cut export from a full one by the exit code.
            if (line.Argument != std::to_string(records))
                throw Failure(ExitCode::Unreachable,
                              "the history arrived incomplete: " + std::to_string(records) +
                                  " of " + line.Argument + " lines");
            return;
        }
        output.CsvLine(line.Argument);
        records += header ? 0 : 1;
        header = false;
    }
}

// Whether `interrupt` fires within `wait`.
bool Interrupted(const Interrupt& interrupt, std::chrono::milliseconds wait) {
    // poll returns a positive number when the descriptor is readable, 0 when the time is up and a
    // negative number on an error; the last two count as no interrupt.
    pollfd poll{interrupt.Fd(), POLLIN, 0};
    return ::poll(&poll, 1, static_cast<int>(wait.count())) > 0;
}

// The state, then each change, until interrupted; a lost connection is said and retried once a
// second, and the state printed again once the service is back (a restart, an upgrade).
void Watch(std::unique_ptr<Session> session, const Options& options, Output& output,
           const Interrupt& interrupt) {
    for (;;) {
        // Taken anew on each pass, because the state belongs to the session and a reconnect
        // replaces that session.
        const auto& state = session->State();
        for (const auto kind : {Change::Kind::Volume, Change::Kind::State, Change::Kind::Track,
                                Change::Kind::Folder, Change::Kind::Shuffle})
            output.Report(state, {kind, 0, {}});
        try {
            // An empty result ends the watch normally, which is how an interrupt stops it; a lost
            // connection comes as an exception instead.
            while (const auto changes = session->NextChanges(interrupt.Fd()))
                for (const auto& change : *changes)
                    output.Report(state, change);
            return;
        } catch (const Failure& failure) {
            // Unreachable is the one failure that leads to a reconnect here; another code goes on
            // to the caller and ends the watch.
            if (failure.Code != ExitCode::Unreachable)
                throw;
            output.Connection(false, failure.what());
        }
        // The old session is closed before the first attempt, and the empty pointer drives the
        // loop: a constructor that throws leaves it empty, so another round follows.
        session.reset();
        while (!session) {
            // The wait comes before the attempt, which limits attempts to one a second and lets an
            // interrupt end the watch during the pause.
            if (Interrupted(interrupt, std::chrono::seconds(1)))
                return;
            try {
                session = std::make_unique<Session>(options);
            } catch (const Failure& failure) {
                // NoEcho is retried too while connecting, though it ends a watch that is already
                // running.
                if (failure.Code != ExitCode::Unreachable && failure.Code != ExitCode::NoEcho)
                    throw;
            }
        }
        output.Connection(true, {});
    }
}

} // namespace

void RunRequest(const Options& options, const Request& request, Output& output) {
    namespace P = Protocol;
    using Kind = Request::Kind;
    // Taken before connecting, so an interrupt at any moment of a watch ends it cleanly.
    std::optional<Interrupt> interrupt;
    if (request.Type == Kind::Watch)
        interrupt.emplace();
    // Held by a unique_ptr so that Watch can take it over and later put a new session in its
    // place.
    auto link = std::make_unique<Session>(options);
    if (request.Type == Kind::Watch)
        return Watch(std::move(link), options, output, *interrupt);
    auto& session = *link;
    // A reference, not a copy: after a WaitForEcho it shows what the service answered, which is
    // what the reports below print.
    const auto& state = session.State();
    switch (request.Type) {
    case Kind::Status:
        // Printed before the check, so the status appears even when the exit code reports lost
        // sound.
        output.Status(state);
        // A script that checks the shop is heard learns it from the status alone.
        if (state.Unheard())
            throw Failure(ExitCode::Unheard,
                          "the service should play, but its sound output is lost");
        return;
    case Kind::Folders:
        output.FolderList(state);
        return;
    case Kind::Shedule:
        output.SheduleWeek(state);
        return;
    case Kind::Watch:
        return;
    case Kind::History:
        History(session, request, output);
        return;
    case Kind::Transport:
        session.Send(P::CmdState, request.State);
        // Waits for the state that was asked for; a different state message in between does not
        // end the wait.
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgState) && line.Argument == request.State;
            },
            "the state change");
        output.Report(state, {Change::Kind::State, 0, {}});
        return;
    case Kind::Next:
    case Kind::Prev:
        session.Send(request.Type == Kind::Next ? P::CmdNextTrack : P::CmdPrevTrack);
        // The name of the new track is not known beforehand, so the first track message is taken
        // as the answer.
        session.WaitForEcho([](const P::Line& line) { return Named(line, P::MsgTrack); },
                            "the track change");
        output.Report(state, {Change::Kind::Track, 0, {}});
        return;
    case Kind::Volume: {
        // The service is sent an absolute level even for a relative request, worked out from the
        // volume the session's state holds at this moment.
        const auto volume = TargetVolume(request, state);
        session.Send(P::CmdVolume, std::to_string(volume));
        // The service answers with what the device took, which is not always what was asked.
        session.WaitForEcho([](const P::Line& line) { return Named(line, P::MsgVolume); },
                            "the volume change");
        output.Report(state, {Change::Kind::Volume, 0, {}});
        return;
    }
    case Kind::Shuffle: {
        const std::string value = request.Shuffle ? "1" : "0";
        session.Send(P::CmdShuffle, value);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgShuffle) && line.Argument == value;
            },
            "the shuffle change");
        output.Report(state, {Change::Kind::Shuffle, 0, {}});
        return;
    }
    case Kind::Crossfade: {
        const std::string value = P::FormatCrossfade(request.Crossfade);
        session.Send(P::CmdCrossfade, value);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgCrossfade) && line.Argument == value;
            },
            "the crossfade change");
        output.Report(state, {Change::Kind::Crossfade, 0, {}});
        return;
    }
    case Kind::Folder:
        CheckFolderKnown(state, request.Folder);
        session.Send(P::CmdFolderChange, request.Folder);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgFolderCurrent) && line.Argument == request.Folder;
            },
            "the folder change (an empty folder is refused)");
        output.Report(state, {Change::Kind::Folder, 0, {}});
        output.Report(state, {Change::Kind::Track, 0, {}});
        return;
    case Kind::SheduleAdd: {
        CheckFolderKnown(state, request.Folder);
        if (const auto conflict = Conflict(state, request)) {
            const auto entry = P::SplitShedule(state.Shedule[*conflict]);
            Refuse("the window overlaps entry #" + std::to_string(*conflict) + " (" +
                   entry.From.substr(0, 2) + ":" + entry.From.substr(2) + "-" +
                   entry.To.substr(0, 2) + ":" + entry.To.substr(2) + " " + entry.Folder +
                   "); windows that touch count as overlapping");
        }
        const auto argument = P::ComposeShedule(std::to_string(request.Weekday), request.From,
                                                request.To, request.Folder);
        session.Send(P::CmdSheduleAdd, argument);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgSheduleAdd) && line.Argument == argument;
            },
            "the new schedule entry");
        // The echo has been applied by now and the new entry stands last, so its number is the
        // size less one: with three entries before, the new one is #3.
        output.Report(state, {Change::Kind::SheduleAdded, state.Shedule.size() - 1, argument});
        return;
    }
    case Kind::SheduleDelete: {
        // A negative Index means that the entry was named by weekday and times, and EntryOf looks
        // up its number.
        const auto index =
            request.Index >= 0 ? static_cast<std::size_t>(request.Index) : EntryOf(state, request);
        if (index >= state.Shedule.size())
            Refuse("there is no schedule entry #" + std::to_string(index) + " (the schedule has " +
                   std::to_string(state.Shedule.size()) + ")");
        // Copied before sending, since the entry leaves the state once the deletion is echoed and
        // the report still needs its text.
        const auto argument = state.Shedule[index];
        const auto number = std::to_string(index);
        session.Send(P::CmdSheduleDelete, number);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgSheduleDelete) && line.Argument == number;
            },
            "the deletion");
        output.Report(state, {Change::Kind::SheduleDeleted, index, argument});
        return;
    }
    case Kind::SheduleReplace: {
        // Every folder is checked before anything changes; then only the entries that differ
        // are deleted (from the highest number down) and added.
        for (const auto& window : request.Week)
            CheckFolderKnown(state, window.Folder);
        std::vector<std::string> wanted;
        for (const auto& window : request.Week)
            wanted.push_back(P::ComposeShedule(std::to_string(window.Weekday), window.From,
                                               window.To, window.Folder));
        // A copy of the schedule as it was, because the state changes with the echoes while both
        // loops still compare against the old entries.
        const auto before = state.Shedule;
        // Deleting an entry lowers the numbers of those after it. Going down keeps the remaining
        // numbers right: to remove 1 and 3, 3 goes first, since after 1 is gone it would be number
        // 2.
        for (std::size_t i = before.size(); i-- > 0;) {
            if (std::find(wanted.begin(), wanted.end(), before[i]) != wanted.end())
                continue;
            const auto number = std::to_string(i);
            session.Send(P::CmdSheduleDelete, number);
            session.WaitForEcho(
                [&](const P::Line& line) {
                    return Named(line, P::MsgSheduleDelete) && line.Argument == number;
                },
                "the deletion of entry #" + number);
        }
        // Entries found in the old schedule were kept by the loop above and are not sent again.
        for (const auto& argument : wanted) {
            if (std::find(before.begin(), before.end(), argument) != before.end())
                continue;
            session.Send(P::CmdSheduleAdd, argument);
            session.WaitForEcho(
                [&](const P::Line& line) {
                    return Named(line, P::MsgSheduleAdd) && line.Argument == argument;
                },
                "the new schedule entry");
        }
        output.SheduleWeek(state);
        return;
    }
    case Kind::Hours:
        output.HoursWeek(state);
        return;
    case Kind::Steps:
        output.StepList(state);
        return;
    case Kind::HoursSet: {
        const auto argument = P::FormatHoursArgument(request.Hours);
        SendDaypart(session, P::CmdHours, P::MsgHours, argument, "the hours change");
        output.Report(state, {Change::Kind::Hours, 0, argument});
        return;
    }
    case Kind::StepSet: {
        // A step that exists is replaced, not added, so it may be set even when the limit is
        // reached.
        if (!state.Steps.contains(request.Step) && state.Steps.size() >= P::MaxSteps)
            Refuse("the service keeps at most " + std::to_string(P::MaxSteps) +
                   " volume steps; delete one first");
        const auto argument =
            P::FormatStepArgument({request.Step, static_cast<std::int32_t>(Amount(request))});
        SendDaypart(session, P::CmdStepSet, P::MsgStepSet, argument, "the volume step");
        output.Report(state, {Change::Kind::StepSet, 0, argument});
        return;
    }
    case Kind::Announcements:
        output.AnnouncementList(state);
        return;
    case Kind::AnnounceAdd: {
        if (state.FindAnnouncement(request.AnnouncementName) == nullptr &&
            state.Announcements.size() >= P::AnnouncementLimit)
            Refuse("the service keeps at most " + std::to_string(P::AnnouncementLimit) +
                   " announcements; delete one first");
        session.Send(P::CmdAnnounceAdd, request.Announcement);
        const auto echo = session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgAnnounceAdd) && line.Argument == request.Announcement;
            },
            "the announcement");
        output.Report(state, {Change::Kind::AnnouncementSet, 0, echo.Argument});
        return;
    }
    case Kind::AnnounceDelete: {
        const auto* known = state.FindAnnouncement(request.Announcement);
        if (known == nullptr)
            Refuse("there is no announcement '" + request.Announcement +
                   "' (sonvexctl announce lists them)");
        // Copied because known points into the session's state, and the entry is removed there
        // when the echo arrives. The name goes out as the state spells it, and the echo is
        // compared with that spelling.
        const auto name = known->Name;
        session.Send(P::CmdAnnounceDelete, name);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgAnnounceDelete) && line.Argument == name;
            },
            "the announcement's removal");
        output.Report(state, {Change::Kind::AnnouncementRemoved, 0, name});
        return;
    }
    case Kind::AnnouncePlay: {
        const auto* known = state.FindAnnouncement(request.Announcement);
        if (known == nullptr)
            Refuse("there is no announcement '" + request.Announcement +
                   "' (sonvexctl announce lists them)");
        if (!state.Announcing.empty())
            Refuse("a message plays already: " + state.Announcing);
        const auto name = known->Name;
        session.Send(P::CmdAnnouncePlay, name);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgAnnounce) && line.Argument == name;
            },
            "the announcement's start (a file that cannot be played is refused)");
        output.Report(state, {Change::Kind::Announcing, 0, {}});
        return;
    }
    case Kind::Dates:
        output.DateList(state);
        return;
    case Kind::DateSet: {
        // The state keeps special days under their formatted key, so the key is formatted first
        // and the lookup done with that text. A day already there may be set again at the limit.
        const auto key = P::FormatDateKey(request.Date.Key);
        if (!state.Dates.contains(key) && state.Dates.size() >= P::MaxDates)
            Refuse("the service keeps at most " + std::to_string(P::MaxDates) +
                   " special days; delete one first");
        const auto argument = P::FormatDateArgument(request.Date);
        SendDaypart(session, P::CmdDateSet, P::MsgDateSet, argument, "the special day");
        output.Report(state, {Change::Kind::DateSet, 0, argument});
        return;
    }
    case Kind::DateDelete: {
        const auto key = P::FormatDateKey(request.Date.Key);
        if (!state.Dates.contains(key))
            Refuse("there is no special day " + key + " (sonvexctl dates lists them)");
        // A removal sends the key alone and is echoed as the key, unlike setting a day, which
        // carries the value too.
        SendDaypart(session, P::CmdDateRemove, P::MsgDateRemove, key, "the special day's removal");
        output.Report(state, {Change::Kind::DateRemoved, 0, key});
        return;
    }
    case Kind::StepDelete: {
        if (!state.Steps.contains(request.Step))
            Refuse("there is no volume step at " + StepName(request.Step) +
                   " (sonvexctl steps lists them)");
        const auto argument = P::FormatStepKey(request.Step);
        SendDaypart(session, P::CmdStepRemove, P::MsgStepRemove, argument, "the step's removal");
        output.Report(state, {Change::Kind::StepRemoved, 0, argument});
        return;
    }
    }
}
