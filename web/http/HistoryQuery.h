#pragma once

#include <QString>
#include <QUrlQuery>

#include <string>

// A download's request for the play history: ?from=YYYY-MM-DD&to=YYYY-MM-DD, both or neither
// (neither: the service's today).
struct THistoryQuery {
    std::string Argument; // of "his"
    QString FileName;     // offered to the browser
};

// The longest range a page may ask for, in days.
inline constexpr int MaxHistoryDays = 366;

// Throws Refusal, its text the reason, for a date that is no real day, only one date, a range
// that ends before it begins or one longer than MaxHistoryDays.
THistoryQuery ReadHistoryQuery(const QUrlQuery& query);
