#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>

// Refusals in the log at most once a minute per kind, so a flood of bad requests cannot fill
// the journal: the first of a kind is logged at once, later ones within the minute are counted
// and their number logged with the next line of that kind, or by Flush() once the minute is up.
class TRefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds Interval{60};

    // Lines go to `write`; WebLog when none is given.
    explicit TRefusalLog(std::function<void(const QString&)> write = {});

    // `kind` groups refusals (one line a minute each); `text` says what was refused.
    void Refused(const QString& kind, const QString& text, Clock::time_point now = Clock::now());

    // Logs the count of every kind whose minute is up with refusals not yet told.
    void Flush(Clock::time_point now = Clock::now());

private:
    struct Kind {
        Clock::time_point Logged;
        std::size_t Untold = 0;
        QString LastText;
    };
    std::function<void(const QString&)> Write;
    std::map<QString, Kind> Kinds;
};
