/*
 * Asks shops for their play history and gathers the answers into one result per request. Start
 * publishes the question and stores the request under its id, Take hands each answer to the
 * request that accepts it, and Finish builds the result and calls back. A request ends when no
 * shop is pending, when it grows too large or when its timer runs out.
 */
#include "ProofOfPlay.h"

ProofOfPlay::ProofOfPlay(FleetFeed& feed, QObject* parent) : QObject(parent), Feed(feed) {}

bool ProofOfPlay::Start(const std::vector<std::string>& stations, const ShopRoster& roster,
                        const std::string& from, const std::string& to, Done done) {
    // With four requests under way a fifth is refused here, and its callback never runs.
    if (UnderWay.size() >= MaxUnderWay)
        return false;
    auto request = std::make_unique<Request>(HistoryAnswers(from, to), std::move(done));
    const auto id = request->Answers.Id();
    for (const auto& station : stations) {
        const auto known = roster.Shops().find(station);
        if (known == roster.Shops().end() || !known->second.IsOnline() ||
            !Feed.Publish(Feed.Names.Shop(station, "history/ask"), request->Answers.Ask())) {
            // A question that could not be published is reported as offline too, and the shop is
            // not waited for.
            request->Offline.push_back(station + ": offline");
            continue;
        }
        request->Answers.Expect(station);
    }
    request->Timer = new QTimer(this);
    request->Timer->setSingleShot(true);
    // With no shop to wait for, the answer still comes later, as every other does.
    request->Timer->setInterval(request->Answers.Pending() ? Silence
                                                           : std::chrono::milliseconds(0));
    connect(request->Timer, &QTimer::timeout, this, [this, id] { Finish(id); });
    request->Timer->start();
    // The timeout comes only from the event loop, so even a 0 ms timer finds the request stored
    // here.
    UnderWay[id] = std::move(request);
    return true;
}

void ProofOfPlay::Take(const std::string& topic, const std::string& payload) {
    const auto station = Feed.Names.StationOf(topic, "history/answer");
    for (auto it = UnderWay.begin(); it != UnderWay.end(); ++it) {
        auto& request = *it->second;
        if (!request.Answers.Take(station, payload))
            continue;
        request.Bytes += payload.size();
        // Exactly 67108864 bytes still pass; one more ends the request even with shops pending.
        // Otherwise the silence is counted anew from this part.
        if (request.Bytes > MaxBytes || !request.Answers.Pending())
            Finish(it->first);
        else
            request.Timer->start();
        return;
    }
}

// The id is taken by value because Take passes the map's own key, which the erase below destroys.
void ProofOfPlay::Finish(std::string id) {
    const auto found = UnderWay.find(id);
    if (found == UnderWay.end())
        return;
    const auto request = std::move(found->second);
    // Taken out before the callback runs, so the callback finds the slot free for a new Start.
    UnderWay.erase(found);
    request->Timer->stop();
    request->Timer->deleteLater();
    Result result;
    result.TooLarge = request->Bytes > MaxBytes;
    // Only Csv fills the faults, so a result that is too large names just the offline shops.
    std::vector<HistoryAnswers::Fault> faults;
    if (!result.TooLarge)
        result.Csv = request->Answers.Csv(faults);
    result.Missing = request->Offline;
    for (const auto& fault : faults) {
        using Kind = HistoryAnswers::Fault::Kind;
        result.Missing.push_back(fault.Station + ": " +
                                 (fault.Type == Kind::Refused ? "refused (" + fault.Detail + ")"
                                  : fault.Type == Kind::Incomplete ? std::string("no answer")
                                                                   : std::string("other columns")));
    }
    request->Whenever(std::move(result));
}
