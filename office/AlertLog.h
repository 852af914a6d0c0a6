#pragma once

#include "Iso8601.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// One alert of one shop: from when it began to when it ended (nothing while it lasts).
struct Alert {
    std::string Shop;
    std::string Kind;
    std::string Detail;
    Fleet::WallTime Began;
    std::optional<Fleet::WallTime> Ended;

    // {"shop","kind","began","ended" (null while it lasts),"detail"}
    nlohmann::ordered_json ToJson() const;
};

// The office's alerts log: one JSON line when an alert begins and another when it ends, in a
// file only its owner may read, each line durable before the office goes on.
class AlertLog {
public:
    explicit AlertLog(std::string path) : Path(std::move(path)) {}

    // Throws std::runtime_error.
    void Write(const Alert& alert) const;

    // The alerts the log tells of: those still open (begun and not ended), then the last `ended`
    // ones to end, latest last. A line that is no alert is passed over; no file: none.
    std::vector<Alert> Read(std::size_t ended) const;

    const std::string& File() const noexcept { return Path; }

private:
    std::string Path;
};
