#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Sends each row of the play history's day files to the broker as it is written, and keeps
// its place on disk ("link-played.pos": the day and the byte offset up to which the broker
// has acknowledged every row). Rows written while the broker or the link was away are sent
// when both are back, so none is lost; a row may go twice (acknowledged, but the place not yet
// saved when the link stopped), and its id ("SHOP/YYYY-MM-DD/OFFSET") lets a collector drop the
// second (a zone's: "SHOP/ZONE/YYYY-MM-DD/OFFSET"). Runs on the link's main thread only.
class PlayedFeed {
public:
    // `publish` sends a row's JSON at QoS 1 and gives its message id, or nothing.
    using Publisher = std::function<std::optional<int>(const std::string& json)>;

    // `zone` empty for the machine's one service.
    PlayedFeed(std::string shop, std::string zone, std::string directory);

    // Publishes what has been written since, while connected; saves the place now and then.
    void Tick(bool connected, const Publisher& publish);
    void Acknowledged(int mid);
    // In-flight rows are sent again from the acknowledged place.
    void Disconnected();
    // Saves the acknowledged place.
    void Save();

    // The time of the last track start read from the history, ISO 8601, or empty.
    const std::string& LastStart() const noexcept { return LastStartTime; }
    // Seconds of the longest track of `folder` heard to its end in the history read (the last
    // week's days at start, then every row sent), or nothing.
    std::optional<long> LongestTrack(const std::string& folder) const;

    static constexpr std::size_t MaxInFlight = 100;

private:
    struct Place {
        std::int64_t Day = 0;
        std::uint64_t Offset = 0;
        bool operator==(const Place&) const = default;
    };
    struct Sent {
        int Mid = 0;
        Place End;
        bool Done = false;
    };
    void ReadDay(std::int64_t day);
    void NoteStart(const std::string& stamp);
    void NoteRow(const std::vector<std::string>& fields);
    bool NextDay();

    std::string Shop;
    std::string Zone;
    std::string HistoryDir; // with its trailing '/'
    std::string PositionPath;
    Place Committed;
    Place Saved;
    Place Cursor;
    std::deque<Sent> InFlight;
    std::string LastStartTime;
    std::map<std::string, long> Longest; // by folder
    std::chrono::steady_clock::time_point LastSave;
};
