/*
 * Writes each audit entry as one JSON line, time first, with invalid UTF-8 replaced so that dump
 * does not throw.
 */
#include "AuditLog.h"

#include "Iso8601.h"
#include "JsonLines.h"

void AuditLog::Write(nlohmann::ordered_json entry) const {
    nlohmann::ordered_json line{{"time", Fleet::FormatIso8601(std::chrono::system_clock::now())}};
    line.update(entry);
    AppendDurably(
        Path, line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
        "audit log");
}
