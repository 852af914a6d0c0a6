// GET /proof.csv: proof of play downloaded from the page, answered once the shops have.
#include "OfficeServer.h"

#include "HistoryQuery.h"
#include "HistoryRange.h"
#include "HttpAnswers.h"
#include "Topics.h"
#include "WebLog.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponder::StatusCode;

// The request's parameters once checked. Group and Stations are never both filled; both empty asks
// for every shop.
struct ProofQuery {
    std::string From;
    std::string To;
    std::string Group;
    std::vector<std::string> Stations;
};

// Throws ActionRefused naming what is wrong.
ProofQuery ReadProofQuery(const QUrlQuery& query) {
    const auto item = [&](const char* name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).toStdString();
    };
    // Stations stays empty here and is filled below, once the days and the group have passed.
    ProofQuery proof{item("from"), item("to"), item("group"), {}};
    const auto first = Protocol::ParseHistoryDate(proof.From);
    const auto last = Protocol::ParseHistoryDate(proof.To);
    // A missing parameter reads as an empty text, so it is refused here along with a malformed
    // day.
    if (!first || !last)
        throw ActionRefused("two days are needed, from and to, each YYYY-MM-DD");
    if (*first > *last)
        throw ActionRefused("the range ends before it begins");
    // Both ends count, hence the 1: the same day twice is one day, and the 1st to the 7th is
    // seven.
    if (*last - *first + 1 > MaxHistoryDays)
        throw ActionRefused("at most " + std::to_string(MaxHistoryDays) + " days at a time");
    if (!proof.Group.empty() && !Fleet::ValidName(proof.Group))
        throw ActionRefused("no such group");
    std::string station;
    // The comma added at the end closes the last name. Empty pieces are skipped, so "A,,B" gives A
    // and B, and no shops parameter gives none.
    for (const char c : item("shops") + ",") {
        if (c != ',') {
            station += c;
            continue;
        }
        if (station.empty())
            continue;
        if (!Fleet::ValidStation(station))
            throw ActionRefused("no such shop");
        proof.Stations.push_back(station);
        station.clear();
    }
    if (!proof.Group.empty() && !proof.Stations.empty())
        throw ActionRefused("a group or shops, not both");
    return proof;
}

} // namespace

// Checks the request and starts the collection; the download itself is sent by the callback when
// the shops' history is in. Refusals known at once are answered here through a responder.
void OfficeServer::Proof(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (ForeignOrigin(request)) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::Forbidden, "чужой источник\n");
        return;
    }
    const auto user = SignedIn(request, socket);
    if (user.empty()) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::Unauthorized, "нужен вход\n");
        return;
    }
    const QString address = AddressText(request.remoteAddress());
    // The browser may leave while the shops are still being asked; the QPointer turns null when
    // the socket is deleted, where a plain pointer would dangle.
    const QPointer<QTcpSocket> later(socket);
    try {
        const auto query = ReadProofQuery(request.query());
        const auto name =
            QStringLiteral("proof_%1_%2.csv")
                .arg(QString::fromStdString(query.From), QString::fromStdString(query.To))
                .toLatin1();
        // Everything is captured by value, because this runs when the request and the locals of
        // this call may be gone.
        const auto done = [later, address, user, name](ProofOfPlay::Result result) {
            if (result.TooLarge) {
                // The shift by 20 turns bytes into MiB for the message.
                AnswerTextLater(later, "400 Bad Request",
                                QStringLiteral("история этих дней больше %1 МиБ: выберите меньше "
                                               "дней или магазинов")
                                    .arg(ProofOfPlay::MaxBytes >> 20));
                return;
            }
            // Station names are plain ASCII, and so is what is said of each.
            QByteArray missing;
            for (const auto& shop : result.Missing) {
                WebLog(QStringLiteral("подтверждение эфира для %1: нет истории %2")
                           .arg(QString::fromStdString(user), QString::fromStdString(shop)));
                // An entry is the station, a colon and what is said of it; the header takes the
                // part before the first colon, the log the whole. Without a colon, find gives npos
                // and substr keeps the entire entry.
                const auto colon = shop.find(':');
                missing += (missing.isEmpty() ? "" : ", ") +
                           QByteArray::fromStdString(shop.substr(0, colon));
            }
            WebLog(QStringLiteral("подтверждение эфира выгружено для %1 с адреса %2, %3 байт")
                       .arg(QString::fromStdString(user), address)
                       .arg(result.Csv.size()));
            // Missing shops do not make the download fail: the answer is still 200, and the header
            // names them, or is empty when none is missing.
            AnswerLater(later, "200 OK",
                        "Content-Type: text/csv; charset=utf-8\r\n"
                        "Content-Disposition: attachment; filename=\"" +
                            name + "\"\r\nX-Missing-Shops: " + missing + "\r\n",
                        {QByteArray::fromStdString(result.Csv)});
        };
        // False means the collection was not started, so 503 is answered now. After true nothing
        // may be written here, since the answer belongs to the callback.
        if (!Hub.Proof(query.Stations, query.Group, query.From, query.To, done)) {
            auto responder = makeResponder(request, socket);
            RespondText(responder, Status::ServiceUnavailable,
                        "другие выгрузки ещё идут, попробуйте чуть позже\n");
        }
    } catch (const ActionRefused& refusal) {
        // Refusals from ReadProofQuery and from the hub both arrive here, and their text goes to
        // the browser as it is.
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::BadRequest, QByteArray(refusal.what()) + "\n");
    }
}
