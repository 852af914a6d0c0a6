#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What was played when: one line per event in "history/YYYY-MM-DD.csv" of the application
// directory, the day by the local clock the schedule uses. Every track start and end (with
// why), every opening-hours edge and every announcement. Each line is one write to a file
// opened for appending, so a crash loses at most the line in flight; a line cut short by one
// (or by a full disk) is cut off again before the next is written. Writing never stops the
// music: a failure is logged once and the line is lost. Day files older than the days to keep
// are removed at start and at each new day.
class PlayHistory {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;
    using Logger = std::function<void(const std::string&)>;

    static constexpr std::int32_t DefaultDays = 400;
    // A day file stops growing here (about a hundred thousand lines), so a folder of files
    // that cannot be played, skipped through all day, cannot fill the disk.
    static constexpr std::uint64_t DayLimit = 16 * 1024 * 1024;

    // Why the next track change or transport change happens.
    enum class Cause {
        None,
        Ended,
        Unplayable,
        Skip,
        Folder,
        Shedule,
        Command,
        Hours,
        Startup,
        Output
    };

    // Holds a cause for the changes made while it lives; one not used by a change is taken
    // back, so a command that fails leaves no cause behind for the next change.
    class [[nodiscard]] Expectation {
    public:
        Expectation(PlayHistory& history, Cause end, Cause start);
        ~Expectation();
        Expectation(const Expectation&) = delete;
        Expectation& operator=(const Expectation&) = delete;

    private:
        PlayHistory& History;
        Cause End;
        Cause Start;
        std::uint64_t Changes;
    };

    // --- Player thread. ---

    // Before the first track: removes old day files, and ends a track that was playing when
    // the service died, with the reason "перезапуск". `keepDays` below 1 counts as 1.
    void Begin(std::string directory, std::int32_t keepDays, Clock now, Logger log);
    // Every cycle: a new day removes the files that have grown too old.
    void Tick();
    // Asked at each start: while it says the output is missing, no track counts as started,
    // since nobody hears it. None set: never missing.
    void SetOutputCheck(std::function<bool()> missing);

    Expectation Expect(Cause cause);

    // A track was made current. `fresh` is false when the same stream plays on (the same file
    // chosen again before it ended), which is no change at all; `playing` when the transport
    // state is play, so the new track sounds.
    void TrackChanged(const std::string& folder, const std::string& track, bool playing,
                      bool fresh);
    // The transport state was set: play starts the current track where none is open; pause
    // and stop end the open one.
    void StateChanged(std::string_view state, const std::string& folder, const std::string& track);
    // An opening-hours edge; written before the change of play it brings.
    void Hours(bool open);
    // The service stops: the open track ends with it.
    void End();
    // The output is gone: the open track ends with it.
    void OutputLost();
    // The output is back and heard: the current track starts where the transport plays.
    void OutputBack(const std::string& folder, const std::string& track, bool playing);
    // The open track has ended and nothing follows it yet: a message between tracks plays
    // first, which is no part of the track's time.
    void TrackEnded(Cause cause);

    // Why a message is cut short by the change under way: the cause expected, else the
    // transport state set.
    std::string_view CutReason(std::string_view state) const noexcept;

    // --- Any thread. ---

    // One announcement heard, with how long it played.
    void Announcement(const std::string& folder, const std::string& name,
                      std::chrono::milliseconds played, std::string_view reason);

    // The folder of the day files, with a trailing '/'; set by Begin before any client can ask.
    const std::string& Directory() const noexcept { return Dir; }
    // Today by the service's clock, in days since 1970-01-01.
    std::int64_t Today() const;

private:
    struct Playing {
        std::string Folder;
        std::string Track;
        std::chrono::steady_clock::time_point Since;
    };

    void Start(const std::string& folder, const std::string& track, Cause cause);
    void Finish(std::string_view reason);
    void Used();

    // Writes one line stamped with the clock's time now; takes FileLock.
    void Write(std::string_view event, std::string_view folder, std::string_view track,
               std::string_view duration, std::string_view reason) noexcept;
    void WriteLine(std::string_view event, std::string_view folder, std::string_view track,
                   std::string_view duration, std::string_view reason);
    // Under FileLock: the day's file open for appending, its last line whole, its header
    // written; false (logged) when it cannot be.
    bool OpenDay(std::int64_t day);
    // Under FileLock: removes the files too old on `today`, once a day.
    void RemoveOld(std::int64_t today);
    // Under FileLock: logs the first failure of a run of them.
    void Failed(const std::string& what);
    // Ends, with "перезапуск", a track whose start is the last track line of the newest file.
    void CloseRestart();

    std::string Dir;
    std::int64_t KeepDays = DefaultDays;
    Clock Now;
    Logger Log;
    std::function<bool()> OutputMissing;

    // The player thread's own.
    std::optional<Playing> Open;
    Cause EndCause = Cause::None;
    Cause StartCause = Cause::None;
    std::uint64_t ChangeCount = 0;

    /** This lock protects the fields below: one line's write at a time. Taken before the log
        lock, never while holding another. */
    std::mutex FileLock;
    int Fd = -1;
    std::int64_t FileDay = 0;
    std::uint64_t FileSize = 0;
    bool Failing = false;
    bool Full = false;
    std::int64_t CheckedDay = 0; // the day old files were last looked for
};
