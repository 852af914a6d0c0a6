/*
 * Turns a download's query into the argument and file name of THistoryQuery, or throws Refusal
 * with the reason. The checks build on each other: presence, then each date, then their order,
 * then the length of the range.
 */
#include "HistoryQuery.h"

#include "HistoryRange.h"
#include "PageCommand.h"

#include <QDate>

THistoryQuery ReadHistoryQuery(const QUrlQuery& query) {
    const std::string from = query.queryItemValue(QStringLiteral("from")).toStdString();
    const std::string to = query.queryItemValue(QStringLiteral("to")).toStdString();
    if (from.empty() && to.empty()) {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        return {{}, QStringLiteral("history_%1.csv").arg(today)};
    }
    if (from.empty() || to.empty())
        throw Refusal(QStringLiteral("нужны обе даты: с какого дня и по какой"));
    // Either result may be empty here. They are dereferenced only after the loop below has thrown
    // for a date that did not parse.
    const auto first = Protocol::ParseHistoryDate(from);
    const auto last = Protocol::ParseHistoryDate(to);
    for (const auto* date : {&from, &to})
        if (!Protocol::ParseHistoryDate(*date))
            throw Refusal(QStringLiteral("неверная дата: %1 (нужно ГГГГ-ММ-ДД)")
                              .arg(QString::fromStdString(date->substr(0, 40))));
    if (*first > *last)
        throw Refusal(QStringLiteral("начало позже конца: %1 %2")
                          .arg(QString::fromStdString(from), QString::fromStdString(to)));
    // Both end days count: a single day gives 1, and 1 January to 31 December of a leap year gives
    // 366, which still passes.
    if (*last - *first + 1 > MaxHistoryDays)
        throw Refusal(
            QStringLiteral("слишком много дней: не больше %1 за раз").arg(MaxHistoryDays));
    return {from + " " + to, QStringLiteral("history_%1_%2.csv")
                                 .arg(QString::fromStdString(from), QString::fromStdString(to))};
}
