/*
 * Limits log lines per kind with a small record of when the kind was last logged and how many
 * refusals were held back since. Refused writes or counts, and Flush reports counts that no later
 * refusal has brought out.
 */
#include "RefusalLog.h"

#include "WebLog.h"

namespace {

QString UntoldText(std::size_t untold, const QString& last) {
    return QStringLiteral("ещё %1 таких отказов за минуту, последний: %2").arg(untold).arg(last);
}

} // namespace

// Write is set either way, so it is called below without a check.
TRefusalLog::TRefusalLog(std::function<void(const QString&)> write)
    : Write(write ? std::move(write) : [](const QString& line) { WebLog(line); }) {}

void TRefusalLog::Refused(const QString& kind, const QString& text, Clock::time_point now) {
    const auto found = Kinds.find(kind);
    // With a line at 0 s, refusals at 10 s and 20 s are only counted; one at 65 s first logs those
    // 2, then itself, and starts a new minute.
    if (found != Kinds.end() && now - found->second.Logged < Interval) {
        ++found->second.Untold;
        found->second.LastText = text;
        return;
    }
    if (found != Kinds.end() && found->second.Untold > 0)
        Write(UntoldText(found->second.Untold, found->second.LastText));
    Write(text);
    Kinds[kind] = Kind{now, 0, {}};
}

void TRefusalLog::Flush(Clock::time_point now) {
    for (auto it = Kinds.begin(); it != Kinds.end();) {
        Kind& kind = it->second;
        if (now - kind.Logged < Interval) {
            ++it;
            continue;
        }
        if (kind.Untold > 0) {
            Write(UntoldText(kind.Untold, kind.LastText));
            // The count was itself a line of this kind, so the minute starts again from it.
            kind = Kind{now, 0, {}};
            ++it;
        } else {
            it = Kinds.erase(it); // quiet for a minute: the next one is logged at once
        }
    }
}
