#pragma once

#include "FleetFeed.h"
#include "HistoryAnswers.h"
#include "ShopRoster.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Proof of play: the play history of a range of days asked from shops over the broker, as
// "sonvexctl fleet history" asks it, and handed over as one CSV with a "shop" column. A shop
// that is offline, refuses or does not answer in time is left out and named. Used by the Qt
// thread.
class ProofOfPlay : public QObject {
public:
    struct Result {
        std::string Csv;
        // "STATION: why" for each shop left out, in station order.
        std::vector<std::string> Missing;
        bool TooLarge = false;
    };
    using Done = std::function<void(Result)>;

    explicit ProofOfPlay(FleetFeed& feed, QObject* parent = nullptr);

    // Asks `stations` of `roster` for the days `from`..`to` (YYYY-MM-DD); `done` runs once, with
    // what came. False, and nothing asked, while MaxUnderWay requests are still under way.
    bool Start(const std::vector<std::string>& stations, const ShopRoster& roster,
               const std::string& from, const std::string& to, Done done);

    // A message of a "history/answer" topic.
    void Take(const std::string& topic, const std::string& payload);

    static constexpr std::size_t MaxUnderWay = 4;
    // How long a request waits after the last part that came (a long history flows on).
    static constexpr std::chrono::milliseconds Silence{10000};
    // The most one request may gather.
    static constexpr std::size_t MaxBytes = std::size_t(64) << 20;

private:
    struct Request {
        HistoryAnswers Answers;
        Done Whenever;
        std::vector<std::string> Offline;
        std::size_t Bytes = 0;
        QTimer* Timer = nullptr; // ours; let go with deleteLater, since it may be what calls
    };
    void Finish(std::string id);

    FleetFeed& Feed;
    std::map<std::string, std::unique_ptr<Request>> UnderWay; // by request id
};
