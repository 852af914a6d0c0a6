#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// The office's record of every change it sent: one JSON object a line, appended and made durable,
// in a file only its owner may read. A line that cannot be written is an error the caller must see.
class AuditLog {
public:
    explicit AuditLog(std::string path) : Path(std::move(path)) {}

    // Adds "time" to the entry and appends it; throws std::runtime_error.
    void Write(nlohmann::ordered_json entry) const;

    const std::string& File() const noexcept { return Path; }

private:
    std::string Path;
};
