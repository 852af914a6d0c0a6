/*
 * Carries out one request against the service: opens a session, checks the request against the
 * state received, sends the command, waits for the service's echo and reports the result. Requests
 * that only show something skip the sending, and a watch goes on reporting changes until the
 * session yields no more. The state is read through one reference to the session's own, so a
 * report made after an echo shows what the session holds by then.
 */
#include "Commands.h"

#include "Failure.h"
#include "Integer.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Session.h"
#include "Shedule.h"
#include "SheduleWindow.h"

#include <algorithm>
#include <optional>

namespace {

// Never returns, which lets callers go straight on to use what they have just checked.
[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

bool Named(const Protocol::Line& line, std::string_view name) {
    return line.Name == name;
}

// Gives the absolute volume to send. A relative amount is added to the last known volume and held
// within the range: volume 10 with a step of -20 gives -10, which becomes 0.
std::int32_t TargetVolume(const Request& request, const PlayerState& state) {
    // Integer division cuts towards zero, so half the divisor is added with the amount's sign to
    // round to the nearest: a product of 250 gives 300 / 100 = 3, and -250 gives -3. The 64-bit
    // product cannot overflow.
    const std::int64_t amount =
        request.Percent ? (static_cast<std::int64_t>(request.Amount) * Protocol::MaxVolume +
                           (request.Amount < 0 ? -50 : 50)) /
                              100
                        : request.Amount;
    // An absolute amount is not clamped here; its range is the caller's to keep.
    if (!request.Relative)
        return static_cast<std::int32_t>(amount);
    if (!state.Volume)
        Refuse("the service sent no volume to step from");
    // A step past either end stops there, as a knob would.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*state.Volume + amount, 0, Protocol::MaxVolume));
}

// Compares names exactly, and runs before anything is sent, so a mistyped folder is refused at
// once without waiting for an echo.
void CheckFolderKnown(const PlayerState& state, const std::string& folder) {
    if (std::find(state.Folders.begin(), state.Folders.end(), folder) == state.Folders.end())
        Refuse("the service has no folder '" + folder + "' (sonvexctl folders lists them)");
}

// The first entry of the same weekday whose window overlaps or touches the new one, as the
// client's overlap check finds it.
std::optional<std::size_t> Conflict(const PlayerState& state, const Request& request) {
    // The position found is the entry number shown to the user, the same one a deletion takes.
    for (std::size_t i = 0; i < state.Shedule.size(); ++i) {
        const auto entry = Protocol::SplitShedule(state.Shedule[i]);
        // The try sits inside the loop so that an unreadable entry is passed over and the ones
        // after it are still checked.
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

void Watch(Session& session, Output& output, const Interrupt& interrupt) {
    const auto& state = session.State();
    // Shows the present values first, so that the changes that follow have a starting point.
    for (const auto kind : {Change::Kind::Volume, Change::Kind::State, Change::Kind::Track,
                            Change::Kind::Folder, Change::Kind::Shuffle})
        output.Report(state, {kind, 0, {}});
    // Ends when NextChanges returns no value; a returned but empty list just leads to the next
    // wait.
    while (const auto changes = session.NextChanges(interrupt.Fd()))
        for (const auto& change : *changes)
            output.Report(state, change);
}

} // namespace

// Commands that change something keep one order: send, wait for the echo, report. Reporting
// earlier would show the state from before the change.
void RunRequest(const Options& options, const Request& request, Output& output) {
    namespace P = Protocol;
    using Kind = Request::Kind;
    // Taken before connecting, so an interrupt at any moment of a watch ends it cleanly.
    std::optional<Interrupt> interrupt;
    if (request.Type == Kind::Watch)
        interrupt.emplace();
    Session session(options);
    const auto& state = session.State();
    switch (request.Type) {
    case Kind::Status:
        output.Status(state);
        return;
    case Kind::Folders:
        output.FolderList(state);
        return;
    case Kind::Shedule:
        output.SheduleWeek(state);
        return;
    case Kind::Watch:
        // Holds a value here, since it was filled above for this very kind.
        Watch(session, output, *interrupt);
        return;
    case Kind::Transport:
        session.Send(P::CmdState, request.State);
        session.WaitForEcho(
            [&](const P::Line& line) {
                // The argument is compared too, so a line that tells of some other state does not
                // end the wait.
                return Named(line, P::MsgState) && line.Argument == request.State;
            },
            "the state change");
        output.Report(state, {Change::Kind::State, 0, {}});
        return;
    case Kind::Next:
    case Kind::Prev:
        session.Send(request.Type == Kind::Next ? P::CmdNextTrack : P::CmdPrevTrack);
        // The request names no track to compare with, so the first track line to arrive ends the
        // wait.
        session.WaitForEcho([](const P::Line& line) { return Named(line, P::MsgTrack); },
                            "the track change");
        output.Report(state, {Change::Kind::Track, 0, {}});
        return;
    case Kind::Volume: {
        const auto volume = TargetVolume(request, state);
        session.Send(P::CmdVolume, std::to_string(volume));
        // The service answers with what the device took, which is not always what was asked.
        session.WaitForEcho([](const P::Line& line) { return Named(line, P::MsgVolume); },
                            "the volume change");
        output.Report(state, {Change::Kind::Volume, 0, {}});
        return;
    }
    case Kind::Shuffle: {
        // Serves both as the command's argument and as the echo expected back.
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
    case Kind::Folder:
        CheckFolderKnown(state, request.Folder);
        session.Send(P::CmdFolderChange, request.Folder);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgFolderCurrent) && line.Argument == request.Folder;
            },
            "the folder change (an empty folder is refused)");
        output.Report(state, {Change::Kind::Folder, 0, {}});
        // The wait above was for the folder line; the track reported is the one the state holds at
        // this moment.
        output.Report(state, {Change::Kind::Track, 0, {}});
        return;
    case Kind::SheduleAdd: {
        CheckFolderKnown(state, request.Folder);
        // Checked against the schedule the session holds, before sending, so the refusal can name
        // the entry in the way.
        if (const auto conflict = Conflict(state, request)) {
            // Times are stored without a colon and split after two characters for the message:
            // "0930" is shown as 09:30.
            const auto entry = P::SplitShedule(state.Shedule[*conflict]);
            Refuse("the window overlaps entry #" + std::to_string(*conflict) + " (" +
                   entry.From.substr(0, 2) + ":" + entry.From.substr(2) + "-" +
                   entry.To.substr(0, 2) + ":" + entry.To.substr(2) + " " + entry.Folder +
                   "); windows that touch count as overlapping");
        }
        // Composed once, because the echo must match it to the letter and the report repeats it.
        const auto argument = P::ComposeShedule(std::to_string(request.Weekday), request.From,
                                                request.To, request.Folder);
        session.Send(P::CmdSheduleAdd, argument);
        session.WaitForEcho(
            [&](const P::Line& line) {
                return Named(line, P::MsgSheduleAdd) && line.Argument == argument;
            },
            "the new schedule entry");
        // Relies on the echo having already put the new entry at the end of the list: with three
        // entries before, the size is now 4 and the entry's number 3.
        output.Report(state, {Change::Kind::SheduleAdded, state.Shedule.size() - 1, argument});
        return;
    }
    case Kind::SheduleDelete: {
        // A negative index turns into a huge unsigned one, so the single comparison below refuses
        // it as well; an empty schedule refuses every index.
        const auto index = static_cast<std::size_t>(request.Index);
        if (index >= state.Shedule.size())
            Refuse("there is no schedule entry #" + std::to_string(index) + " (the schedule has " +
                   std::to_string(state.Shedule.size()) + ")");
        // Copied before the command goes out, because after the echo this position no longer holds
        // the deleted entry, and the report still needs its text.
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
    }
}
