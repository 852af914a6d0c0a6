#include "PlayThread.h"

#include "Daypart.h"
#include "HistoryExport.h"
#include "Integer.h"
#include "Line.h"
#include "Messages.h"
#include "Shedule.h"

#include <array>
#include <stdexcept>

namespace {

// Removes element `index` from a schedule list; an index outside it is an error.
void EraseAt(std::vector<std::string>& list, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw std::out_of_range("schedule index " + std::to_string(index) + " out of range");
    list.erase(list.begin() + index);
}

void OnVolume(TPlayThread& t, const std::string& argument) {
    t.SetVolume(Protocol::StrToInt(argument));
    t.BroadcastVolume();
}

void OnFolderRefresh(TPlayThread& t, const std::string&) {
    t.BroadcastFolderList();
    t.BroadcastFolder();
}

void OnNextTrack(TPlayThread& t, const std::string&) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Skip);
    t.NextTrack();
}

void OnPrevTrack(TPlayThread& t, const std::string&) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Skip);
    t.PrevTrack();
}

void OnFolderChange(TPlayThread& t, const std::string& argument) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Folder);
    t.ChangeFolder(argument);
    t.BroadcastFolder();
}

void OnShuffle(TPlayThread& t, const std::string& argument) {
    const auto value = Protocol::StrToInt(argument);
    {
        const std::lock_guard guard(t.StateLock);
        t.Shuffle = value;
    }
    t.SaveShuffle();
    t.BroadcastShuffle();
}

void OnState(TPlayThread& t, const std::string& argument) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Command);
    t.SetState(argument);
    t.BroadcastState();
}

void OnSheduleDelete(TPlayThread& t, const std::string& argument) {
    const auto index = Protocol::StrToInt(argument);
    {
        // Lists of unequal length (hand-edited files) may fail part-way, as they always did.
        const std::lock_guard guard(t.StateLock);
        EraseAt(t.SheduleDays, index);
        EraseAt(t.SheduleFrom, index);
        EraseAt(t.SheduleTo, index);
        EraseAt(t.SheduleFolders, index);
    }
    t.SaveShedule();
    t.BroadcastSheduleDelete(index);
}

void OnSheduleAdd(TPlayThread& t, const std::string& argument) {
    // A line break inside an entry would split it in its file and put the four files out of
    // step; refuse it before anything changes.
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("line break in a schedule entry");
    auto entry = Protocol::SplitShedule(argument);
    {
        const std::lock_guard guard(t.StateLock);
        t.SheduleDays.push_back(std::move(entry.Day));
        t.SheduleFrom.push_back(std::move(entry.From));
        t.SheduleTo.push_back(std::move(entry.To));
        t.SheduleFolders.push_back(std::move(entry.Folder));
    }
    t.SaveShedule();
    t.BroadcastSheduleAdd(argument);
}

void OnHours(TPlayThread& t, const std::string& argument) {
    const auto setting = Protocol::ParseHoursArgument(argument);
    if (!setting)
        throw std::invalid_argument("bad opening hours: " + argument);
    t.StoreHours(*setting);
    t.BroadcastDaypart(Protocol::MsgHours, Protocol::FormatHoursArgument(*setting));
}

void OnStepSet(TPlayThread& t, const std::string& argument) {
    const auto setting = Protocol::ParseStepArgument(argument);
    if (!setting)
        throw std::invalid_argument("bad volume step: " + argument);
    t.StoreStep(*setting);
    t.BroadcastDaypart(Protocol::MsgStepSet, Protocol::FormatStepArgument(*setting));
}

void OnStepRemove(TPlayThread& t, const std::string& argument) {
    const auto key = Protocol::ParseStepKey(argument);
    if (!key)
        throw std::invalid_argument("bad volume step: " + argument);
    t.RemoveStep(*key);
    t.BroadcastDaypart(Protocol::MsgStepRemove, Protocol::FormatStepKey(*key));
}

void OnAnnounceAdd(TPlayThread& t, const std::string& argument) {
    const auto announcement = Protocol::ParseAnnouncementEntry(argument);
    if (!announcement)
        throw std::invalid_argument("bad announcement: " + argument);
    t.StoreAnnouncement(*announcement);
}

void OnAnnounceDelete(TPlayThread& t, const std::string& argument) {
    t.RemoveAnnouncement(argument);
}

void OnAnnouncePlay(TPlayThread& t, const std::string& argument) {
    t.PlayAnnouncementNow(argument);
}

struct CommandRow {
    std::string_view Name;
    void (*Run)(TPlayThread&, const std::string& argument);
};

// One row per command word; the argument is cut to the service's limit for the word.
constexpr std::array CommandTable{
    CommandRow{Protocol::CmdVolume, OnVolume},
    CommandRow{Protocol::CmdFolderRefresh, OnFolderRefresh},
    CommandRow{Protocol::CmdNextTrack, OnNextTrack},
    CommandRow{Protocol::CmdPrevTrack, OnPrevTrack},
    CommandRow{Protocol::CmdFolderChange, OnFolderChange},
    CommandRow{Protocol::CmdShuffle, OnShuffle},
    CommandRow{Protocol::CmdState, OnState},
    CommandRow{Protocol::CmdSheduleDelete, OnSheduleDelete},
    CommandRow{Protocol::CmdSheduleAdd, OnSheduleAdd},
    CommandRow{Protocol::CmdHours, OnHours},
    CommandRow{Protocol::CmdStepSet, OnStepSet},
    CommandRow{Protocol::CmdStepRemove, OnStepRemove},
    CommandRow{Protocol::CmdAnnounceAdd, OnAnnounceAdd},
    CommandRow{Protocol::CmdAnnounceDelete, OnAnnounceDelete},
    CommandRow{Protocol::CmdAnnouncePlay, OnAnnouncePlay},
};

} // namespace

void TPlayThread::ServerExecute(Platform::TcpConnection& connection) {
    try {
        const auto line = connection.ReadLn();
        if (line.empty())
            return;
        WriteLog("поступила команда:" + line + " ip:" + connection.PeerIp());
        // Answered here, on the client's own thread: reading the files never holds up the player.
        if (const auto split =
                Protocol::SplitLine(line, Protocol::ServiceArgumentLimit(Protocol::CmdHistory));
            split.Name == Protocol::CmdHistory) {
            SendHistory(connection, split.Argument, History);
            return;
        }
        Commands.Put(line);
        // Lines that arrived together all go into the mailbox before the player is woken, so a
        // burst is not overtaken by its own later lines in the slot a take has just freed.
        if (!connection.HasBufferedLine())
            Pace.CommandArrived();
    } catch (...) {
        // A closed or broken connection ends the call quietly.
    }
}

void TPlayThread::ProceedMessages(CyclePace::Turn turn) {
    // Before the end of the track, so a closing edge is not followed by the next track.
    if (turn.Watch) {
        CheckDayparts();
        History.Tick();
        CheckAnnouncements();
    }
    if (turn.Watch && State == Protocol::StatePlay) {
        try {
            WatchTrack();
        } catch (...) {
            WriteLog("Произошла ошибка IsPlaying!");
        }
    }

    if (!turn.Take)
        return;
    std::optional<std::string> command;
    try {
        command = Commands.Take();
    } catch (...) {
    }
    if (!command)
        return;
    Pace.Took();
    Dispatch(*command);
}

void TPlayThread::Dispatch(const std::string& command) {
    const std::string_view name = std::string_view(command).substr(0, 3);
    for (const auto& row : CommandTable) {
        if (row.Name != name)
            continue;
        const auto line = Protocol::SplitLine(command, Protocol::ServiceArgumentLimit(name));
        try {
            row.Run(*this, line.Argument);
        } catch (...) {
            WriteLog("произошло исключение! плохо");
        }
        return;
    }
}
