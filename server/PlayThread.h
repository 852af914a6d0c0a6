#pragma once

#include "AnnouncementPlayer.h"
#include "Announcements.h"
#include "AudioDevice.h"
#include "CommandSlots.h"
#include "Crossfade.h"
#include "CyclePace.h"
#include "DateFolder.h"
#include "Dayparts.h"
#include "FolderListing.h"
#include "IniFile.h"
#include "Leveller.h"
#include "LogFile.h"
#include "OutputRetry.h"
#include "PlayHistory.h"
#include "StreamFallback.h"
#include "TcpServer.h"
#include "TrackLookahead.h"
#include "TrackPlayer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using SystemTime = std::chrono::system_clock::time_point;

// What a service start may change for tests, the demo and packaging.
struct PlayThreadOptions {
    // Application directory with a trailing '/'; empty means the executable's directory.
    std::string AppPath;
    // Source of the current local time for the schedule.
    std::function<SystemTime()> Now = [] { return std::chrono::system_clock::now(); };
    // Builds the audio output from the "output" setting.
    std::function<std::unique_ptr<Platform::AudioDevice>(const std::string& output)> MakeDevice =
        Platform::CreateGstAudioDevice;
    // Seed of the track selection's generator.
    std::uint32_t Seed =
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
};

// The playlist folder has no tracks (yet).
class FolderWithoutTracks : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The worker of the service: owns the TCP server, the audio player, the track list and the
// schedule, and does all of the player's work on its own thread: every 300 ms, and at once
// when a command arrives (at most one a cycle) or a track ends.
class TPlayThread {
public:
    explicit TPlayThread(PlayThreadOptions options = {}); // starts the thread at once
    ~TPlayThread();                                       // asks to terminate and joins
    TPlayThread(const TPlayThread&) = delete;
    TPlayThread& operator=(const TPlayThread&) = delete;

    void Terminate() noexcept {
        Terminated = true;
        Pace.Stop();
    }

    // Set once start-up has completed, just before the first cycle.
    std::atomic<bool> Running{false};
    // Set as the very last step of a complete shutdown.
    std::atomic<bool> Finished{false};
    std::atomic<bool> Terminated{false};

    // Appends one time-stamped line to "log.txt"; any thread; never fails.
    void WriteLog(const std::string& message) noexcept;

    // The port the server listens on (for tests that ask for a free one with port 0).
    std::uint16_t ListeningPort() const noexcept { return BoundPort; }

    // --- Everything below runs on the player thread unless said otherwise. ---

    void Execute();

    // Start-up and shutdown pieces.
    bool LoadConfig();
    void SaveConfig();
    // The schedule files and the shuffle switch, written as soon as a command changes them.
    void SaveShedule();
    void SaveShuffle();
    std::string SettingsPath() const { return AppPath + "settings.ini"; }

    // Command intake (connection threads) and dispatch (player thread).
    void ServerExecute(Platform::TcpConnection& connection);
    // One turn of the player thread: the end-of-track step when `turn.Watch`, then at most one
    // command when `turn.Take`.
    void ProceedMessages(CyclePace::Turn turn = {true, true});
    // `sender` is the connection the command came from (0: none), told of a refusal.
    void Dispatch(const std::string& command, std::uint64_t sender = 0);
    // Logs why the command was refused and tells its sender in a "rej" line.
    void Refuse(const std::string& command, std::string_view reason, std::uint64_t sender);

    // Connections and broadcasts.
    void ServerConnect(Platform::TcpConnection& connection);
    void ServerDisconnect(Platform::TcpConnection& connection);
    void SendInitialState(Platform::TcpConnection& connection);
    void SendVolume(Platform::TcpConnection& connection);
    void SendFolderList(Platform::TcpConnection& connection);
    void SendTrack(Platform::TcpConnection& connection);
    void SendShedule(Platform::TcpConnection& connection);
    std::int32_t ReadVolume();
    void BroadcastVolume();
    void BroadcastFolderList();
    void BroadcastTrack();
    void BroadcastFolder();
    void BroadcastShuffle();
    void BroadcastState();
    void BroadcastSheduleAdd(const std::string& argument);
    void BroadcastSheduleDelete(std::int32_t index);
    // The "out" state: "ok", or "lost" and the reason; every client is told of a change.
    void SetOutputState(const std::string& state);

    // Folders and tracks. ChangeFolder throws FolderWithoutTracks for a folder without entries;
    // `store` false leaves the "folder" setting and the usual folder as they are (a special
    // day's folder).
    void ChangeFolder(const std::string& name, bool store = true);
    // While the folder has no tracks: plays once they are there, within the opening hours.
    void LookForTracks();
    // The playing folder listed afresh, before a track is chosen; an emptied folder is waited
    // for (WaitForTracks).
    void RefreshTracks();
    // Stops and waits for tracks, as for a folder that had none at the start; always throws
    // FolderWithoutTracks, so no track is chosen.
    [[noreturn]] void WaitForTracks();
    // The file of the playing folder the device went on with by itself (gapless), or empty.
    std::string WentOnWith();
    void PlayTrack(const std::string& name);
    void NextTrack();
    void PrevTrack();
    // The entry after (+1) or before (-1) the current one, wrapping round; at random with
    // shuffle on.
    void StepTrack(int direction);
    void RandomTrack();
    void SetState(const std::string& state);
    // Stores the volume, then sets it; one that cannot be stored is set all the same and
    // stored at a later cycle (SaveVolume).
    void SetVolume(std::int32_t value);
    void SaveVolume() noexcept;

    // Crossfade ("crossfade" in "settings.ini", the "cfd" line): read with the settings, a
    // malformed or out-of-range one logged and taken as off; a change is stored before every
    // client is told of it. The next track under the one that ends, at the end of the track.
    void LoadCrossfade();
    void StoreCrossfade(std::chrono::milliseconds length);
    void SendCrossfade(Platform::TcpConnection& connection);
    void BroadcastCrossfade();
    bool CrossAtTrackEnd();

    // With gapless play, tells the player the file to go on with after the current one.
    void QueueNextTrack();
    // The end-of-track step: the next track when the current one has ended, or, while the
    // output is gone, the current track again when the pause is over.
    void WatchTrack();
    void RetryOutput();

    // Schedule. A special day's folder goes before it: true when the folder changed.
    bool CheckShedule();
    // The folder of today's special days put in place, or the usual one back after them; true
    // when the folder changed, `holds` true while a special day's folder holds the schedule.
    bool CheckDateFolder(SystemTime now, bool& holds);

    // Opening hours, special days and volume by time of day: read from "settings.ini" at
    // start-up, acted on every cycle, changed by the "hrs", "vsa", "vsd", "dta" and "dtd" commands
    // (each stored before it takes effect, then broadcast).
    void LoadDayparts();
    void CheckDayparts();
    void StoreHours(const Protocol::HoursSetting& setting);
    // "dta" and "dtd": a folder without tracks is refused.
    void StoreDate(const Protocol::DateSetting& setting);
    void RemoveDate(const Protocol::DateKey& key);
    void StoreStep(const Protocol::StepSetting& setting);
    void RemoveStep(const Protocol::StepKey& key);
    void SendDayparts(Platform::TcpConnection& connection);
    void BroadcastDaypart(std::string_view name, const std::string& argument);

    // Loudness levelling ("loudness" in "settings.ini"): read with the settings, started with
    // the output, and told at every track change which tracks to measure first.
    void LoadLoudness();
    void StartLoudness();
    void FollowLoudness();
    // The message files of the announcements are the ones to measure, `first` ahead.
    void FollowMessageLoudness(const std::vector<std::string>& first = {});

    // Announcements from "Announcements.ini": read at start-up, their clock looked at every
    // cycle, messages between tracks started at a track end (true: one plays, the music waits).
    void LoadAnnouncements();
    void CheckAnnouncements();
    bool AnnounceAtTrackEnd(bool resumed);
    // False, with a log line the first time, when the message cannot be played.
    bool StartAnnouncement(const Announcement& announcement,
                           std::chrono::milliseconds down = AnnouncementPlayer::Ramp);
    // Ends the message that plays at once, for a command that silences it or changes the
    // track; true when it held the music between tracks.
    bool CutAnnouncement(std::string_view reason);
    // The message has ended (`reason` for the history): clients are told.
    void AnnouncementEnded(std::string_view reason);
    void SaveAnnouncementState();
    // Messages due between tracks while a live stream plays, which has no track end.
    void AnnounceOverStream();
    void BroadcastAnnouncement(const std::string& name);
    // The "ana", "and" and "anp" commands, and the "ana" lines (and "anc" while a message
    // plays) at the end of the on-connect sequence.
    void StoreAnnouncement(const Announcement& announcement);
    void RemoveAnnouncement(const std::string& name);
    void PlayAnnouncementNow(const std::string& name);
    void SendAnnouncements(Platform::TcpConnection& connection);
    void WriteToAllClients(const std::string& line);

    // A folder with a "stream.url" plays that stream, and the fallback folder while the stream
    // is down ("stream_timeout", "stream_silence", "stream_retry" and "fallback" of the
    // settings). ChooseStream makes the stream a chosen folder's only track; WatchStream judges
    // it every cycle (true: the stream holds the cycle); ReturnToStream, at a fallback track's
    // end, goes back once the stream has played cleanly again.
    void LoadStream(const Platform::IniFile& settings);
    std::string StreamFile(const std::string& folder) const;
    void ChooseStream(const std::string& name, std::vector<std::string>& tracks);
    // The file of a track of the playing folder, or the stream's URL for the stream.
    std::string TrackPath(const std::string& name) const;
    bool WatchStream();
    // The chosen folder's stream plays (not its fallback).
    bool StreamPlaysLive() const;
    void FallBackFromStream(const std::string& why);
    // Plays the fallback folder; one that cannot be played is tried again a little later.
    void PlayFallbackFolder(StreamWatch::Time now);
    bool ReturnToStream();
    void BroadcastStream();
    void SendStream(Platform::TcpConnection& connection);

    // --- State. The player thread is its only writer: it writes the fields marked "state"
    // under StateLock and reads them without it; connection threads read them under it. ---

    std::string AppPath;
    CommandSlots Commands;
    CyclePace Pace;
    SystemTime LastSheduleCheck{};
    std::unique_ptr<Platform::AudioDevice> Device;
    std::unique_ptr<TTrackPlayer> Player;
    std::atomic<std::int32_t> Volume{0};
    std::string Folder;                      // state
    std::int32_t Shuffle = 0;                // state
    std::string State;                       // state
    std::vector<std::string> SheduleDays;    // state
    std::vector<std::string> SheduleFrom;    // state
    std::vector<std::string> SheduleTo;      // state
    std::vector<std::string> SheduleFolders; // state
    std::vector<std::string> Tracks;         // state
    FolderListing Listing;
    std::unique_ptr<Platform::TcpServer> Server;
    std::string CurrentTrack;      // state
    std::string OutputState{"ok"}; // state: the argument of the "out" line
    std::string Output;            // GStreamer sink description from "settings.ini"
    TrackLookahead Lookahead;      // "gapless" from "settings.ini"
    Crossfade Crossing;            // "crossfade" from "settings.ini"; wins over gapless
    OutputRetry Retry;
    Dayparts Daypart; // [HOURS], [VOLUME] and [DATES] of "settings.ini"
    DateFolder Dated; // what the special days did to the folder
    // The "loudness" target in LUFS (nothing: levelling off), and the leveller while it is on.
    std::optional<double> LoudnessTarget;
    std::unique_ptr<Leveller> Loudness;
    // The messages are levelled to the same target, measured apart from the music: the
    // announcements folder as its path resolves, and its leveller while levelling is on.
    std::string MessageFolder;
    std::unique_ptr<Leveller> MessageLoudness;
    // "history/" of the application directory: what was played when.
    PlayHistory History;
    Announcements Announcer;
    StreamFallback Stream;
    std::unique_ptr<AnnouncementPlayer> Message; // set once the player exists
    std::chrono::seconds MessageLimit{300};      // "announce_limit" of "settings.ini"
    bool StateSaveFailed = false;                // logged once until a save succeeds
    // The folder had no tracks at start-up: the service waits for them, stopped.
    bool AwaitingTracks = false;
    bool VolumeUnsaved = false;    // the volume is not in "settings.ini" yet
    bool VolumeSaveFailed = false; // logged once until a save succeeds

    /** This lock protects the fields marked "state". Never held while taking another lock. */
    mutable std::mutex StateLock;

private:
    PlayThreadOptions Options;
    std::mt19937 Random;
    std::atomic<std::uint16_t> BoundPort{0};
    // "log.txt", rotated by size; its own lock is the innermost of all locks.
    LogFile Log;
    std::thread Thread;
};

// Time of day as four digits HHMM, 24-hour clock, local time.
std::string TimeToHHMM(SystemTime time);

// from <= time <= to, the three texts converted strictly and compared as unsigned 32-bit.
bool InRange(const std::string& time, const std::string& from, const std::string& to);

// The log line for names left out of a listing of `where` because they hold a line break.
std::string UnlistedNames(std::size_t count, const std::string& where);
