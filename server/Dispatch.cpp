/*
 * Carries a client's command line from the socket to its effect. ServerExecute runs on the
 * connection's thread and only queues the line, except for a history request, which it answers
 * itself. The player thread calls ProceedMessages, which does the periodic checks first and then
 * takes at most one command for Dispatch. Dispatch finds the row by the first three characters and
 * runs its handler. A handler refuses by throwing, and Refuse then tells the sender, found again
 * by its serial number.
 */
#include "PlayThread.h"

#include "CrossfadeLength.h"
#include "Daypart.h"
#include "HistoryExport.h"
#include "Integer.h"
#include "Line.h"
#include "Messages.h"
#include "Refusal.h"
#include "Shedule.h"
#include "SpecialDay.h"

#include <array>
#include <stdexcept>

namespace {

// Removes element `index` from a schedule list; an index outside it is an error.
void EraseAt(std::vector<std::string>& list, std::int32_t index) {
    // With three entries, 0 to 2 are valid and 3 is refused; an empty list refuses every index.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw std::out_of_range("нет записи расписания с номером " + std::to_string(index));
    list.erase(list.begin() + index);
}

void OnVolume(TPlayThread& t, const std::string& argument) {
    t.SetVolume(Protocol::StrToInt(argument));
    // Sends the volume read back from the device, not the number the client asked for.
    t.BroadcastVolume();
}

void OnFolderRefresh(TPlayThread& t, const std::string&) {
    t.BroadcastFolderList();
    t.BroadcastFolder();
}

void OnNextTrack(TPlayThread& t, const std::string&) {
    // Both results are kept in named variables so that they live until the handler returns; as
    // discarded temporaries they would be gone before the track changes. The other handlers that
    // call Expect or Skip rely on the same.
    const auto cause = t.History.Expect(PlayHistory::Cause::Skip);
    const auto crossing = t.Crossing.Skip();
    t.NextTrack();
}

void OnPrevTrack(TPlayThread& t, const std::string&) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Skip);
    const auto crossing = t.Crossing.Skip();
    t.PrevTrack();
}

void OnFolderChange(TPlayThread& t, const std::string& argument) {
    const auto cause = t.History.Expect(PlayHistory::Cause::Folder);
    const auto crossing = t.Crossing.Skip();
    t.ChangeFolder(argument);
    // Reached only when ChangeFolder did not throw, as it does for a folder without tracks; a
    // refused change is not announced.
    t.BroadcastFolder();
}

void OnShuffle(TPlayThread& t, const std::string& argument) {
    const auto value = Protocol::StrToInt(argument);
    {
        // The block ends before the broadcast because BroadcastShuffle takes StateLock itself.
        const std::lock_guard guard(t.StateLock);
        t.Shuffle = value;
    }
    t.SaveShuffle();
    t.BroadcastShuffle();
}

void OnCrossfade(TPlayThread& t, const std::string& argument) {
    const auto length = Protocol::ParseCrossfade(argument);
    // Tests whether a length was read at all, so a parsed length of 0 still goes through.
    if (!length)
        throw std::invalid_argument("переход задаётся в секундах от 0 до 10: " + argument);
    t.StoreCrossfade(*length);
    t.BroadcastCrossfade();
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
    // An index that is refused throws before this, so nothing is saved or announced for it.
    t.SaveShedule();
    t.BroadcastSheduleDelete(index);
}

// The explicit length 3 keeps the NUL in the set of refused characters; a plain literal would end
// before it.
void OnSheduleAdd(TPlayThread& t, const std::string& argument) {
    // A line break inside an entry would split it in its file and put the four files out of
    // step; refuse it before anything changes.
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("перевод строки в записи расписания");
    auto entry = Protocol::SplitShedule(argument);
    {
        const std::lock_guard guard(t.StateLock);
        // One element goes onto each of the four lists under a single lock, since an entry is
        // found by the same index in all of them.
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
        throw std::invalid_argument(Protocol::HoursProblem(argument));
    t.StoreHours(*setting);
    // Built from the parsed setting instead of the argument, so clients get the service's own form
    // of it. The step and date handlers do the same.
    t.BroadcastDaypart(Protocol::MsgHours, Protocol::FormatHoursArgument(*setting));
}

void OnStepSet(TPlayThread& t, const std::string& argument) {
    const auto setting = Protocol::ParseStepArgument(argument);
    if (!setting)
        throw std::invalid_argument(Protocol::StepProblem(argument));
    // Throws when there is no room for another step, and then nothing is broadcast.
    t.StoreStep(*setting);
    t.BroadcastDaypart(Protocol::MsgStepSet, Protocol::FormatStepArgument(*setting));
}

void OnStepRemove(TPlayThread& t, const std::string& argument) {
    const auto key = Protocol::ParseStepKey(argument);
    if (!key)
        throw std::invalid_argument(Protocol::StepKeyProblem(argument));
    // An unknown step throws here, so clients are told only of steps that existed.
    t.RemoveStep(*key);
    t.BroadcastDaypart(Protocol::MsgStepRemove, Protocol::FormatStepKey(*key));
}

void OnDateSet(TPlayThread& t, const std::string& argument) {
    const auto setting = Protocol::ParseDateArgument(argument);
    if (!setting)
        throw std::invalid_argument(Protocol::DateProblem(argument));
    t.StoreDate(*setting);
    t.BroadcastDaypart(Protocol::MsgDateSet, Protocol::FormatDateArgument(*setting));
}

void OnDateRemove(TPlayThread& t, const std::string& argument) {
    const auto key = Protocol::ParseDateKey(argument);
    if (!key)
        throw std::invalid_argument(Protocol::DateKeyProblem(argument));
    t.RemoveDate(*key);
    t.BroadcastDaypart(Protocol::MsgDateRemove, Protocol::FormatDateKey(*key));
}

void OnAnnounceAdd(TPlayThread& t, const std::string& argument) {
    // Declared outside the try so that it is still there for the store below.
    Announcement announcement;
    try {
        announcement = Protocol::ReadAnnouncementEntry(argument);
    } catch (const std::invalid_argument& wrong) {
        // Puts the subject before the parser's reason, as this text is what the sender reads in
        // the refusal.
        throw std::invalid_argument(std::string("неверное объявление: ") + wrong.what());
    }
    t.StoreAnnouncement(announcement);
}

void OnAnnounceDelete(TPlayThread& t, const std::string& argument) {
    t.RemoveAnnouncement(argument);
}

void OnAnnouncePlay(TPlayThread& t, const std::string& argument) {
    t.PlayAnnouncementNow(argument);
}

struct CommandRow {
    // Compared with exactly the first three characters of a line, so a word of another length
    // would never match.
    std::string_view Name;
    // A plain function pointer, which lets the table be constexpr. The handler returns normally
    // when the command is done and throws to have it refused.
    void (*Run)(TPlayThread&, const std::string& argument);
    // Refused when longer than the limit, instead of cut: a cut entry could be another valid one.
    bool WholeOnly = false;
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
    CommandRow{Protocol::CmdDateSet, OnDateSet, true},
    CommandRow{Protocol::CmdDateRemove, OnDateRemove},
    CommandRow{Protocol::CmdAnnounceAdd, OnAnnounceAdd, true},
    CommandRow{Protocol::CmdAnnounceDelete, OnAnnounceDelete},
    CommandRow{Protocol::CmdAnnouncePlay, OnAnnouncePlay},
    CommandRow{Protocol::CmdCrossfade, OnCrossfade},
};

} // namespace

void TPlayThread::ServerExecute(Platform::TcpConnection& connection) {
    try {
        const auto line = connection.ReadLn();
        // An empty line is passed over without a log entry or a place in the queue.
        if (line.empty())
            return;
        WriteLog("поступила команда:" + line + " ip:" + connection.PeerIp());
        // Answered here, on the client's own thread: reading the files never holds up the player.
        if (const auto split =
                Protocol::SplitLine(line, Protocol::ServiceArgumentLimit(Protocol::CmdHistory));
            split.Name == Protocol::CmdHistory) {
            // Returns before the queue, so a history request takes no slot and is answered even
            // when the queue is full.
            SendHistory(connection, split.Argument, History);
            return;
        }
        // The serial goes into the queue, not the connection, which may be closed by the time the
        // player thread runs the command. A full queue is reported to the client at once from this
        // thread.
        if (Commands.Put(line, connection.Serial()) == CommandSlots::Outcome::Refused) {
            const auto refusal =
                Protocol::RefusalArgument(line, "очередь команд переполнена, команда не выполнена");
            WriteLog("отклонено: " + refusal + " ip:" + connection.PeerIp());
            connection.WriteLn(Protocol::BuildLine(Protocol::MsgRefused, refusal));
        }
        // Lines that arrived together all go in before the player is woken.
        if (!connection.HasBufferedLine())
            Pace.CommandArrived();
    } catch (...) {
        // A closed or broken connection ends the call quietly.
    }
}

void TPlayThread::ProceedMessages(CyclePace::Turn turn) {
    // Before the end of the track, so a closing edge is not followed by the next track.
    if (turn.Watch) {
        // An exception from one of these steps leaves the method and is logged by the loop in
        // Execute; a command not yet taken stays queued for a later turn.
        SaveVolume();
        if (AwaitingTracks)
            LookForTracks();
        CheckDayparts();
        History.Tick();
        CheckAnnouncements();
    }
    if (turn.Watch && State == Protocol::StatePlay) {
        // Caught here so that a failure in watching the track does not cost this turn its command.
        try {
            WatchTrack();
        } catch (...) {
            WriteLog("Произошла ошибка IsPlaying!");
        }
    }

    if (!turn.Take)
        return;
    std::optional<CommandSlots::Command> command;
    try {
        command = Commands.Take();
    } catch (...) {
    }
    if (!command)
        return;
    // Called only when a command was really taken, and before it runs, so the cycle counts from
    // the take: after a handler that needs 200 ms, the next command can follow 100 ms later.
    Pace.Took();
    Dispatch(command->Line, command->Sender);
}

void TPlayThread::Dispatch(const std::string& command, std::uint64_t sender) {
    // A line shorter than three characters gives a shorter name and matches no row. Such a line,
    // like one with an unknown word, is dropped without a reply.
    const std::string_view name = std::string_view(command).substr(0, 3);
    for (const auto& row : CommandTable) {
        if (row.Name != name)
            continue;
        const auto limit = Protocol::ServiceArgumentLimit(name);
        const auto line = Protocol::SplitLine(command, limit);
        // The length is measured on the uncut command, since line.Argument is already shortened.
        // With a limit of 100, a command of 104 bytes still runs and one of 105 is refused. The
        // throw sits inside the try, so it takes the same way to the sender as a handler's own
        // refusal.
        try {
            if (row.WholeOnly && command.size() > 4 + limit)
                throw std::length_error("длиннее " + std::to_string(limit) + " байт");
            row.Run(*this, line.Argument);
        } catch (const std::exception& refused) {
            WriteLog("произошло исключение! плохо");
            Refuse(command, refused.what(), sender);
        } catch (...) {
            WriteLog("произошло исключение! плохо");
            Refuse(command, "внутренняя ошибка", sender);
        }
        return;
    }
}

// The refusal is logged in any case; a reply needs a sender other than 0 and a server that still
// exists.
void TPlayThread::Refuse(const std::string& command, std::string_view reason,
                         std::uint64_t sender) {
    const auto refusal = Protocol::RefusalArgument(command, reason);
    WriteLog("отклонено: " + refusal);
    if (sender == 0 || !Server)
        return;
    const auto line = Protocol::BuildLine(Protocol::MsgRefused, refusal);
    Server->ForEachContext([&](Platform::TcpConnection& connection) {
        // Returning only moves on to the next connection. If the sender has left in the meantime,
        // no serial matches and nobody is written to.
        if (connection.Serial() != sender)
            return;
        try {
            connection.WriteLn(line);
        } catch (const Platform::ConnectionError&) {
        }
    });
}
