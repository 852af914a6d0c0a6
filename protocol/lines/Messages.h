#pragma once

#include <cstddef>
#include <string_view>

// The words of the control protocol and each side's argument limits.
namespace Protocol {

// Commands, client to service.
inline constexpr std::string_view CmdFolderRefresh = "frf";
inline constexpr std::string_view CmdNextTrack = "trn";
inline constexpr std::string_view CmdPrevTrack = "trp";
inline constexpr std::string_view CmdFolderChange = "fcu";
inline constexpr std::string_view CmdVolume = "vol";
inline constexpr std::string_view CmdShuffle = "shu";
inline constexpr std::string_view CmdState = "trs";
inline constexpr std::string_view CmdSheduleAdd = "sha";
inline constexpr std::string_view CmdSheduleDelete = "shd";
// Opening hours of one weekday ("mon=0900-2000"), a volume step set ("mon.0900=18000") or
// removed ("mon.0900").
inline constexpr std::string_view CmdHours = "hrs";
inline constexpr std::string_view CmdStepSet = "vsa";
inline constexpr std::string_view CmdStepRemove = "vsd";
// A special day set ("2026-12-24=0900-1400;folder=Xmas") or removed ("2026-12-24").
inline constexpr std::string_view CmdDateSet = "dta";
inline constexpr std::string_view CmdDateRemove = "dtd";
// The play history of a range of days ("2026-12-01 2026-12-16", one date, or none for today),
// answered to the asking client only.
inline constexpr std::string_view CmdHistory = "his";

// Crossfade between tracks in seconds ("2.5"; "0": off), both ways: a client sets it, and every
// client is told of a change. Sent on connecting only while it is not 0. Clients that know only
// the older words ignore it.
inline constexpr std::string_view CmdCrossfade = "cfd";
inline constexpr std::string_view MsgCrossfade = "cfd";

// Messages, service to client.
inline constexpr std::string_view MsgVolume = "vol";
inline constexpr std::string_view MsgFolderListClear = "fcl";
inline constexpr std::string_view MsgFolderAdd = "fad";
inline constexpr std::string_view MsgFolderCurrent = "fcu";
inline constexpr std::string_view MsgTrack = "tra";
inline constexpr std::string_view MsgShuffle = "shu";
inline constexpr std::string_view MsgState = "trs";
inline constexpr std::string_view MsgSheduleAdd = "sha";
inline constexpr std::string_view MsgSheduleDelete = "shd";
// Sent after the rest of the on-connect sequence for each day that is not open all day and
// each volume step, and to every client after each change.
inline constexpr std::string_view MsgHours = "hrs";
inline constexpr std::string_view MsgStepSet = "vsa";
inline constexpr std::string_view MsgStepRemove = "vsd";
// Each special day, as the hours and steps are: on connecting and after each change. Clients
// that know only the older words ignore them.
inline constexpr std::string_view MsgDateSet = "dta";
inline constexpr std::string_view MsgDateRemove = "dtd";
// The answer to "his", to the asking client only: the CSV header and each line of the range's
// files in "hil" lines, then "hie" with the number of lines after the header; or "hir" with
// the reason the range was refused. Clients that know only the older words never ask for it.
inline constexpr std::string_view MsgHistoryLine = "hil";
inline constexpr std::string_view MsgHistoryEnd = "hie";
inline constexpr std::string_view MsgHistoryRefused = "hir";
// The announcement that plays now, at its start; empty at its end.
inline constexpr std::string_view MsgAnnounce = "anc";
// Announcements: add or change one, delete one (both ways, as the hours and steps), play one now.
inline constexpr std::string_view CmdAnnounceAdd = "ana";
inline constexpr std::string_view CmdAnnounceDelete = "and";
inline constexpr std::string_view CmdAnnouncePlay = "anp";
inline constexpr std::string_view MsgAnnounceAdd = "ana";
// The longest "ana" argument either side reads; the longest announcement the file may hold (a
// 100-byte name, a 255-byte file, every key) fits. A longer command is refused whole.
inline constexpr std::size_t AnnouncementLineLimit = 512;
inline constexpr std::string_view MsgAnnounceDelete = "and";

// The sound output: "lost" and the sound system's reason while the service would play but
// cannot be heard (on connecting, and to every client when it is lost), "ok" when it is back.
// Clients that know only the older words ignore it.
inline constexpr std::string_view MsgOutput = "out";
inline constexpr std::string_view OutputOk = "ok";
inline constexpr std::string_view OutputLostWord = "lost";

// A stream folder's stream: "live" while it plays, "fallback" while it is down and the fallback
// folder plays, "off" once another folder is chosen; on connecting only while a stream folder
// is chosen. Clients that know only the older words ignore it.
inline constexpr std::string_view MsgStream = "stm";
inline constexpr std::string_view StreamLiveWord = "live";
inline constexpr std::string_view StreamFallbackWord = "fallback";
inline constexpr std::string_view StreamOffWord = "off";

// The service's version ("1.0.0"), to a new client only, before "rdy". Clients that know only
// the older words ignore it.
inline constexpr std::string_view MsgVersion = "ver";

// The end of the state the service sends a new client, to that client only: every line after
// it is news. Clients that know only the older words ignore it.
inline constexpr std::string_view MsgReady = "rdy";

// A command the service refused, to its sender only: the command (cut short where long), ": ",
// and the reason in words for staff. Clients that know only the older words ignore it.
inline constexpr std::string_view MsgRefused = "rej";
// Longest argument of "rej", and of the command quoted in it.
inline constexpr std::size_t RefusalLimit = 400;
inline constexpr std::size_t RefusalCommandLimit = 120;

// Transport states carried by "trs".
inline constexpr std::string_view StatePlay = "ply";
inline constexpr std::string_view StatePause = "pau";
inline constexpr std::string_view StateStop = "sto";

// Longest received line, in bytes before its LF (a CR before the LF included).
inline constexpr std::size_t MaxLineLength = 16384;

// Whether the service knows the command; names are compared exactly, case included.
bool IsServiceCommand(std::string_view name) noexcept;

// Whether the client knows the message.
bool IsClientMessage(std::string_view name) noexcept;

// How many characters of a command's argument the service reads; 0 for commands without one
// and for unknown names.
std::size_t ServiceArgumentLimit(std::string_view name) noexcept;

// How many characters of a message's argument the client reads; 0 for messages without one
// and for unknown names.
std::size_t ClientArgumentLimit(std::string_view name) noexcept;

} // namespace Protocol
