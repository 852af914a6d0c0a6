#pragma once

#include "Connection.h"
#include "Options.h"
#include "PlayerState.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// A connection with the player's state kept up to date from every line it reads.
class Session {
public:
    // Connects and reads the state the service sends every new client, up to its end marker
    // "rdy". A service older than the marker: the state is whole once "trs" has followed
    // "tra"; the schedule, hours and steps come right after in the same burst, so reading goes
    // on until the line stream pauses briefly.
    explicit Session(const Options& options);

    const PlayerState& State() const noexcept { return Player; }

    // Sends "name argument".
    void Send(std::string_view name, std::string_view argument = {});

    // Reads until a line satisfies `echo` and gives it; throws Failure (NoEcho) naming
    // `what` when none arrives within the timeout.
    Protocol::Line WaitForEcho(const std::function<bool(const Protocol::Line&)>& echo,
                               std::string_view what);

    // The changes of the next line, without a deadline; nothing when `wake` became readable.
    std::optional<std::vector<Change>> NextChanges(int wake);

private:
    Connection Link;
    std::chrono::milliseconds Timeout;
    PlayerState Player;
};
