#include "HistoryExport.h"

#include "HistoryCsv.h"
#include "HistoryFiles.h"
#include "HistoryRange.h"
#include "Line.h"
#include "Messages.h"

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Bytes queued at once; the next piece waits until no more than this is left unsent.
constexpr std::size_t PieceBytes = 32 * 1024;
constexpr std::size_t ReadBytes = 16 * 1024;
// A record that, with its "hil ", would pass the protocol's longest line is no line the service
// wrote; it is left out rather than cut.
constexpr std::size_t LongestRecord = Protocol::MaxLineLength - 8;

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Collects "hil" lines and hands them to the connection a piece at a time.
class Pieces {
public:
    explicit Pieces(Platform::TcpConnection& connection) : Connection(connection) {}

    void Add(std::string_view record) {
        Lines.push_back(Protocol::BuildLine(Protocol::MsgHistoryLine, record));
        Bytes += Lines.back().size() + 2;
        if (Bytes >= PieceBytes)
            Flush();
    }

    void Flush() {
        // The sender thread drains the queue at the client's pace; polling it keeps the
        // platform layer free of a wait that only this answer needs.
        while (Connection.Unsent() > PieceBytes) {
            if (!Connection.Connected())
                throw Platform::ConnectionError("connection closed");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!Lines.empty())
            Connection.WriteLines(Lines);
        Lines.clear();
        Bytes = 0;
    }

private:
    Platform::TcpConnection& Connection;
    std::vector<std::string> Lines;
    std::size_t Bytes = 0;
};

// Sends the whole lines of one day file after its header row; the number sent. A last line
// still being written (no line end yet) is left for a later export.
std::size_t SendDay(Pieces& pieces, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT)
        return 0; // removed as too old since the folder was listed
    if (fd < 0)
        throw ReadError(path);
    std::size_t count = 0;
    bool first = true;
    bool overlong = false; // inside a line too long for any client to take: left out
    std::string pending;
    char buffer[ReadBytes];
    try {
        for (;;) {
            const auto got = ::read(fd, buffer, sizeof buffer);
            if (got < 0)
                throw ReadError(path);
            if (got == 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t begin = 0;
            for (auto end = pending.find('\n'); end != std::string::npos;
                 begin = end + 1, end = pending.find('\n', begin)) {
                std::string_view line(pending.data() + begin, end - begin);
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                const bool header = first && line == HistoryCsv::Header;
                first = false;
                const bool skip = std::exchange(overlong, false) || line.size() > LongestRecord;
                if (header || skip || line.empty())
                    continue;
                pieces.Add(line);
                ++count;
            }
            pending.erase(0, begin);
            if (pending.size() > LongestRecord) {
                pending.clear();
                overlong = true;
            }
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return count;
}

} // namespace

void SendHistory(Platform::TcpConnection& connection, const std::string& argument,
                 const PlayHistory& history) {
    Protocol::HistoryRange range;
    try {
        range = Protocol::ParseHistoryRange(argument, history.Today());
    } catch (const Protocol::HistoryRangeError& error) {
        connection.WriteLn(Protocol::BuildLine(Protocol::MsgHistoryRefused, error.what()));
        return;
    }
    Pieces pieces(connection);
    pieces.Add(HistoryCsv::Header);
    std::size_t count = 0;
    try {
        for (const auto day : HistoryFiles::Days(history.Directory()))
            if (day >= range.From && day <= range.To)
                count += SendDay(pieces, history.Directory() + HistoryFiles::DayFileName(day));
    } catch (const ReadError&) {
        pieces.Flush();
        connection.WriteLn(
            Protocol::BuildLine(Protocol::MsgHistoryRefused, "не удалось прочитать историю"));
        return;
    }
    pieces.Flush();
    connection.WriteLn(Protocol::BuildLine(Protocol::MsgHistoryEnd, std::to_string(count)));
}
