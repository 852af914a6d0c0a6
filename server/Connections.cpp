/*
 * Tells clients what the player is doing: a new connection gets the whole state in one sequence,
 * and later changes go to everybody connected. The Send methods here write to one connection and
 * let a failed write throw, while the Broadcast methods swallow a ConnectionError per connection
 * so that the others are still served. Fields shared with the player are copied, or turned into
 * finished lines, under StateLock, and the lock is released before anything is written.
 */
#include "PlayThread.h"

#include "DirectoryList.h"
#include "Line.h"
#include "Messages.h"
#include "Version.h"

namespace {

// Element i of a schedule list, or nothing where a hand-edited file is shorter than the others.
const std::string& EntryOr(const std::vector<std::string>& list, std::size_t i) {
    // Static, so the reference returned for a missing entry outlives the call.
    static const std::string none;
    // Refers into the list itself, so the result is good only while the caller holds StateLock.
    return i < list.size() ? list[i] : none;
}

} // namespace

void TPlayThread::ServerConnect(Platform::TcpConnection& connection) {
    WriteLog("подключение: " + connection.PeerIp());
    SendInitialState(connection);
}

void TPlayThread::ServerDisconnect(Platform::TcpConnection& connection) {
    WriteLog("отключение: " + connection.PeerIp());
}

// Folder, shuffle and state go out through the broadcasts, so clients already connected receive
// them again whenever another one joins. A write that throws ends the sequence, and the lines
// after it are not sent.
void TPlayThread::SendInitialState(Platform::TcpConnection& connection) {
    SendVolume(connection);
    SendFolderList(connection);
    BroadcastFolder();
    SendTrack(connection);
    BroadcastShuffle();
    BroadcastState();
    SendShedule(connection);
    SendDayparts(connection);
    SendAnnouncements(connection);
    // Only while it is lost: a client that does not hear of it takes the output as there.
    std::string output;
    {
        const std::lock_guard guard(StateLock);
        output = OutputState;
    }
    if (output != Protocol::OutputOk)
        connection.WriteLn(Protocol::BuildLine(Protocol::MsgOutput, output));
    SendStream(connection);
    SendCrossfade(connection);
    connection.WriteLn(Protocol::BuildLine(Protocol::MsgVersion, Protocol::Version));
    connection.WriteLn(Protocol::BuildLine(Protocol::MsgReady));
}

// Sends only on a change: a repeated report of the same state returns early and clients hear
// nothing. The new state is stored before it is sent, so a client greeted in between is already
// told of it.
void TPlayThread::SetOutputState(const std::string& state) {
    {
        const std::lock_guard guard(StateLock);
        if (OutputState == state)
            return;
        OutputState = state;
    }
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgOutput, state));
}

// The device packs two channels into one word and the upper 16 bits are taken as the volume.
// Execute sets 40 as 40 | (40 << 16) = 2621480, and shifting that right by 16 gives 40 again.
// Reading also refreshes Volume; without a device both become 0.
std::int32_t TPlayThread::ReadVolume() {
    const auto word = Device ? Device->GetVolume() : 0u;
    const auto right = static_cast<std::int32_t>(word >> 16);
    Volume = right;
    return right;
}

void TPlayThread::SendVolume(Platform::TcpConnection& connection) {
    connection.WriteLn(Protocol::BuildLine(Protocol::MsgVolume, std::to_string(ReadVolume())));
}

void TPlayThread::SendFolderList(Platform::TcpConnection& connection) {
    // One write of many lines instead of a system call per folder: a large music directory
    // otherwise costs more in sends than in listing.
    std::size_t unlisted = 0;
    const auto names = Platform::ListDirectory(AppPath + "music", &unlisted);
    if (unlisted > 0)
        WriteLog(UnlistedNames(unlisted, "music"));
    std::vector<std::string> lines;
    lines.reserve(names.size() + 1);
    // Goes first, ahead of the names; an empty music directory sends this line alone.
    lines.push_back(Protocol::BuildLine(Protocol::MsgFolderListClear));
    for (const auto& name : names)
        lines.push_back(Protocol::BuildLine(Protocol::MsgFolderAdd, name));
    connection.WriteLines(lines);
}

void TPlayThread::SendTrack(Platform::TcpConnection& connection) {
    std::string track;
    {
        const std::lock_guard guard(StateLock);
        track = CurrentTrack;
    }
    connection.WriteLn(Protocol::BuildLine(Protocol::MsgTrack, track));
}

// SheduleFrom decides how many entries there are: a shorter list contributes empty text and
// surplus elements of a longer one are not sent. Day, from, to and folder are joined without a
// separator. The lock covers the whole loop, so all four lists are read as they stood at one
// moment.
void TPlayThread::SendShedule(Platform::TcpConnection& connection) {
    std::vector<std::string> lines;
    {
        const std::lock_guard guard(StateLock);
        lines.reserve(SheduleFrom.size());
        for (std::size_t i = 0; i < SheduleFrom.size(); ++i)
            lines.push_back(Protocol::BuildLine(
                Protocol::MsgSheduleAdd, EntryOr(SheduleDays, i) + SheduleFrom[i] +
                                             EntryOr(SheduleTo, i) + EntryOr(SheduleFolders, i)));
    }
    connection.WriteLines(lines);
}

namespace {

// Queues the line for every connection, never waiting on one. A connection that is closed, or
// whose unsent lines pass their limit, refuses it (and is closed); the others still get it.
void WriteToAll(Platform::TcpServer& server, const std::string& line) {
    server.ForEachContext([&line](Platform::TcpConnection& connection) {
        try {
            connection.WriteLn(line);
        } catch (const Platform::ConnectionError&) {
        }
    });
}

} // namespace

// Reads the device once, so each client is sent the same number.
void TPlayThread::BroadcastVolume() {
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgVolume, std::to_string(ReadVolume())));
}

// Lists the music directory anew for each connection, since SendFolderList does its own listing.
void TPlayThread::BroadcastFolderList() {
    Server->ForEachContext([this](Platform::TcpConnection& connection) {
        try {
            SendFolderList(connection);
        } catch (const Platform::ConnectionError&) {
        }
    });
}

void TPlayThread::BroadcastTrack() {
    Server->ForEachContext([this](Platform::TcpConnection& connection) {
        try {
            SendTrack(connection);
        } catch (const Platform::ConnectionError&) {
        }
    });
}

void TPlayThread::BroadcastFolder() {
    std::string folder;
    {
        const std::lock_guard guard(StateLock);
        folder = Folder;
    }
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgFolderCurrent, folder));
}

void TPlayThread::BroadcastShuffle() {
    std::int32_t shuffle;
    {
        const std::lock_guard guard(StateLock);
        shuffle = Shuffle;
    }
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgShuffle, std::to_string(shuffle)));
}

void TPlayThread::BroadcastState() {
    std::string state;
    {
        const std::lock_guard guard(StateLock);
        state = State;
    }
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgState, state));
}

void TPlayThread::BroadcastSheduleAdd(const std::string& argument) {
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgSheduleAdd, argument));
}

// The index is the place the entry had before its removal; later entries have moved down by one
// since.
void TPlayThread::BroadcastSheduleDelete(std::int32_t index) {
    WriteToAll(*Server, Protocol::BuildLine(Protocol::MsgSheduleDelete, std::to_string(index)));
}

void TPlayThread::SendDayparts(Platform::TcpConnection& connection) {
    const auto lines = Daypart.StateLines();
    if (!lines.empty())
        connection.WriteLines(lines);
}

void TPlayThread::BroadcastDaypart(std::string_view name, const std::string& argument) {
    WriteToAll(*Server, Protocol::BuildLine(name, argument));
}
