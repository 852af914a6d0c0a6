/*
 * Couples a connection with a PlayerState, so lines read while waiting for something else still
 * update the state. The constructor reads the opening snapshot, WaitForEcho reads on until a sent
 * command is confirmed, and NextChanges hands a watcher one line's changes at a time.
 */
#include "Session.h"

#include "Failure.h"
#include "Messages.h"

namespace {

// A service older than the end marker: how long the line stream must pause after the state
// before the snapshot counts as whole.
constexpr std::chrono::milliseconds SettleTime{300};

} // namespace

Session::Session(const Options& options)
    : Link(options.Host, options.Port, options.Timeout), Timeout(options.Timeout) {
    const auto deadline = Connection::Clock::now() + Timeout;
    bool sawTrack = false;
    bool whole = false;
    for (;;) {
        // Once the state is whole, each further line restarts the short pause, but never past the
        // overall deadline. If "trs" comes at 200 ms and nothing follows, the wait ends at about
        // 500 ms.
        const auto wait =
            whole ? std::min(deadline, Connection::Clock::now() + SettleTime) : deadline;
        const auto line = Link.ReadLine(wait);
        if (!line) {
            if (whole)
                return;
            throw Failure(ExitCode::NoEcho, "the service at " + Link.Peer() +
                                                " did not send its state within the timeout");
        }
        const auto parsed = ReadServiceLine(*line);
        Player.Apply(parsed);
        if (parsed.Name == Protocol::MsgReady)
            return;
        if (parsed.Name == Protocol::MsgTrack)
            sawTrack = true;
        else if (parsed.Name == Protocol::MsgState && sawTrack)
            whole = true;
    }
}

void Session::Send(std::string_view name, std::string_view argument) {
    Link.Send(Protocol::BuildLine(name, argument));
}

Protocol::Line Session::WaitForEcho(const std::function<bool(const Protocol::Line&)>& echo,
                                    std::string_view what) {
    // Set once, so a stream of unrelated lines cannot prolong the wait.
    const auto deadline = Connection::Clock::now() + Timeout;
    for (;;) {
        const auto line = Link.ReadLine(deadline);
        if (!line)
            throw Failure(ExitCode::NoEcho, "the service at " + Link.Peer() + " did not confirm " +
                                                std::string(what) + " within " +
                                                std::to_string(Timeout.count() / 1000) +
                                                " s: it refused it or is busy (see its log)");
        const auto parsed = ReadServiceLine(*line);
        // Only the sender is told of a refusal, so it is this command's.
        if (parsed.Name == Protocol::MsgRefused)
            throw Failure(ExitCode::BadArguments,
                          "the service refused " + std::string(what) + ": " + parsed.Argument);
        // Applied before the test, so State() already includes the confirming line when this
        // returns.
        Player.Apply(parsed);
        if (echo(parsed))
            return parsed;
    }
}

std::optional<std::vector<Change>> Session::NextChanges(int wake) {
    const auto line = Link.ReadLine(Connection::Clock::time_point::max(), wake);
    if (!line)
        return std::nullopt;
    // A line that changed nothing gives an empty vector, which is different from nullopt, the sign
    // that wake ended the wait.
    return Player.Apply(ReadServiceLine(*line));
}
