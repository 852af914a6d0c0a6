/*
 * Keeps one table for each direction, pairing a word with the number of argument characters its
 * receiver reads. The four public functions look a name up in one of them. Since the limit
 * functions return 0 in two different cases, only the Is functions tell an unknown word from one
 * without an argument.
 */
#include "Messages.h"

#include "SpecialDay.h"

#include <array>
#include <utility>

namespace Protocol {

namespace {

using Limit = std::pair<std::string_view, std::size_t>;

// The table is also the list of known commands: a word without an entry fails IsServiceCommand.
// The array takes its size from the entries.
constexpr std::array ServiceLimits{
    Limit{CmdFolderRefresh, 0},
    Limit{CmdNextTrack, 0},
    Limit{CmdPrevTrack, 0},
    Limit{CmdFolderChange, 100},
    Limit{CmdVolume, 100},
    Limit{CmdShuffle, 100},
    Limit{CmdState, 10},
    Limit{CmdSheduleAdd, 100},
    Limit{CmdSheduleDelete, 100},
    Limit{CmdHours, 100},
    Limit{CmdStepSet, 100},
    Limit{CmdStepRemove, 100},
    Limit{CmdDateSet, DateLineLimit},
    Limit{CmdDateRemove, 100},
    Limit{CmdAnnounceAdd, AnnouncementLineLimit},
    Limit{CmdAnnounceDelete, 100},
    Limit{CmdAnnouncePlay, 100},
    Limit{CmdHistory, 100},
    Limit{CmdCrossfade, 100},
};

// The same word can have another limit in this direction: "fcu" is read to 100 characters as a
// command and to 255 as a message.
constexpr std::array ClientLimits{
    Limit{MsgVolume, 100},         Limit{MsgFolderListClear, 0},
    Limit{MsgFolderAdd, 255},      Limit{MsgFolderCurrent, 255},
    Limit{MsgTrack, 255},          Limit{MsgShuffle, 255},
    Limit{MsgState, 10},           Limit{MsgSheduleAdd, 100},
    Limit{MsgSheduleDelete, 100},  Limit{MsgHours, 100},
    Limit{MsgStepSet, 100},        Limit{MsgStepRemove, 100},
    Limit{MsgAnnounce, 100},       Limit{MsgAnnounceAdd, AnnouncementLineLimit},
    Limit{MsgAnnounceDelete, 100}, Limit{MsgRefused, RefusalLimit},
    Limit{MsgOutput, 255},         Limit{MsgReady, 0},
    Limit{MsgVersion, 100},        Limit{MsgDateSet, DateLineLimit},
    Limit{MsgDateRemove, 100},     Limit{MsgStream, 20},
    Limit{MsgCrossfade, 100},
};

// N is deduced, so tables of different lengths share one linear search.
template <std::size_t N>
bool Contains(const std::array<Limit, N>& table, std::string_view name) noexcept {
    for (const auto& entry : table)
        if (entry.first == name)
            return true;
    return false;
}

// The first match wins, so a word entered twice would get the limit of its first entry.
template <std::size_t N>
std::size_t Find(const std::array<Limit, N>& table, std::string_view name) noexcept {
    for (const auto& [word, limit] : table)
        if (word == name)
            return limit;
    return 0;
}

} // namespace

bool IsServiceCommand(std::string_view name) noexcept {
    return Contains(ServiceLimits, name);
}

// Direction matters: "anc" is known here but not as a command, and "anp" the other way round.
bool IsClientMessage(std::string_view name) noexcept {
    return Contains(ClientLimits, name);
}

// Gives 100 for "his" and 0 for "trn"; "HIS" gives 0 as well, because case counts.
std::size_t ServiceArgumentLimit(std::string_view name) noexcept {
    return Find(ServiceLimits, name);
}

std::size_t ClientArgumentLimit(std::string_view name) noexcept {
    return Find(ClientLimits, name);
}

} // namespace Protocol
