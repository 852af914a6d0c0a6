/*
 * Writes a CSV journal of what played, one file per local day, with a reason for each start and
 * end. A caller announces the cause of a change with Expect; the change then arrives through
 * TrackChanged or StateChanged, which close the open record or start a new one as needed and use
 * the cause up. Records go through Write to WriteLine, which opens the day's file, appends one
 * whole line and keeps FileSize in step with it. FileLock is held around the file work, and Begin
 * has to run first, since nothing is written while Dir is empty.
 */
#include "PlayHistory.h"

#include "HistoryCsv.h"
#include "HistoryFiles.h"
#include "WallClock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Cause = PlayHistory::Cause;

// These words are also what CloseRestart looks for in the files of earlier runs; changing them
// would leave tracks in older files unclosed.
constexpr std::string_view EventStart = "старт";
constexpr std::string_view EventEnd = "конец";

// Why a track ended.
std::string_view EndReason(Cause cause, std::string_view state) {
    // An announced cause comes before the state: a stop made by the closing hours reads as
    // closing, not as a plain stop.
    switch (cause) {
    case Cause::Ended:
        return "доиграл";
    case Cause::Unplayable:
        return "не воспроизводится";
    case Cause::Skip:
        return "пропущен";
    case Cause::Folder:
        return "смена папки";
    case Cause::Shedule:
        return "расписание";
    case Cause::Hours:
        return "закрытие";
    case Cause::Output:
        return "нет звукового выхода";
    default:
        break;
    }
    if (state == "pau")
        return "пауза";
    if (state == "sto")
        return "остановлен";
    return "смена трека";
}

// Why a track started.
std::string_view StartReason(Cause cause) {
    switch (cause) {
    case Cause::Ended:
    case Cause::Unplayable:
        return "следующий";
    case Cause::Skip:
        return "переключение";
    case Cause::Folder:
        return "смена папки";
    case Cause::Shedule:
        return "расписание";
    case Cause::Command:
        return "воспроизведение";
    case Cause::Hours:
        return "открытие";
    case Cause::Startup:
        return "запуск службы";
    case Cause::Output:
        return "звуковой выход вернулся";
    default:
        return "смена трека";
    }
}

std::string Duration(std::chrono::steady_clock::duration played) {
    // A negative time counts as zero and the rest is rounded to whole seconds; 3725 seconds give
    // 1:02:05.
    const auto seconds =
        std::chrono::round<std::chrono::seconds>(std::max(played, played.zero())).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string LocalStamp(PlayHistory::TimePoint time) {
    const std::time_t moment = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Reads errno, so it has to be called before another system call can overwrite it.
std::string ErrorText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The whole lines of the last `most` bytes of the file, oldest first.
std::vector<std::string> TailLines(int fd, std::uint64_t size, std::size_t most) {
    // A file of 100000 bytes with `most` at 65536 is read from byte 34464; a shorter file is read
    // whole.
    const std::uint64_t from = size > most ? size - most : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    const auto got = ::pread(fd, text.data(), text.size(), static_cast<off_t>(from));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    if (from > 0) // the first piece may be the end of a line
        begin = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
    for (auto end = text.find('\n', begin); end != std::string::npos;
         begin = end + 1, end = text.find('\n', begin))
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// The length of the file up to the end of its last whole line.
std::uint64_t WholeLines(int fd, std::uint64_t size) {
    char piece[4096];
    // Reads pieces from the end backwards. With size 5000 the first piece begins at 904; a last
    // line end at index 95 gives i = 96 and a length of 1000.
    for (std::uint64_t end = size; end > 0;) {
        const std::uint64_t begin = end > sizeof piece ? end - sizeof piece : 0;
        const auto got = ::pread(fd, piece, end - begin, static_cast<off_t>(begin));
        if (got != static_cast<ssize_t>(end - begin))
            return size; // unreadable: left as it is
        for (auto i = static_cast<std::size_t>(got); i > 0; --i)
            if (piece[i - 1] == '\n')
                return begin + i;
        end = begin;
    }
    // No line end anywhere: the whole content is a cut line, and OpenDay empties the file and
    // writes the header anew.
    return 0;
}

} // namespace

// Remembers the causes set before, so expectations can be nested, and the count of changes, so the
// destructor can tell whether one arrived meanwhile.
PlayHistory::Expectation::Expectation(PlayHistory& history, Cause end, Cause start)
    : History(history), End(history.EndCause), Start(history.StartCause),
      Changes(history.ChangeCount) {
    History.EndCause = end;
    History.StartCause = start;
}

PlayHistory::Expectation::~Expectation() {
    // Without a change the announced causes are taken back, or a command that did nothing would
    // lend its reason to a later change. After one, Used has cleared them and they stay cleared.
    if (History.ChangeCount == Changes) {
        History.EndCause = End;
        History.StartCause = Start;
    }
}

PlayHistory::Expectation PlayHistory::Expect(Cause cause) {
    // A window that begins at the end of a track: the track ended by itself, the next one
    // starts for the schedule.
    const bool keepEnd = cause == Cause::Shedule && EndCause != Cause::None;
    return Expectation(*this, keepEnd ? EndCause : cause, cause);
}

void PlayHistory::Used() {
    EndCause = Cause::None;
    StartCause = Cause::None;
    ++ChangeCount;
}

void PlayHistory::Begin(std::string directory, std::int32_t keepDays, Clock now, Logger log) {
    Dir = std::move(directory);
    KeepDays = std::max<std::int32_t>(keepDays, 1);
    Now = std::move(now);
    Log = std::move(log);
    // Needs Dir, KeepDays, Now and Log set above; it runs before CloseRestart, so files past their
    // age are removed before the last day is looked for.
    Tick();
    CloseRestart();
}

void PlayHistory::Tick() {
    const auto today = Today();
    const std::lock_guard lock(FileLock);
    RemoveOld(today);
}

std::int64_t PlayHistory::Today() const {
    return DayOf(LocalWallMinute(Now()));
}

void PlayHistory::RemoveOld(std::int64_t today) {
    // The folder is cleaned once for each new day, so calling this with every line costs one
    // comparison. Callers hold FileLock.
    if (today == CheckedDay)
        return;
    CheckedDay = today;
    if (const auto removed = HistoryFiles::RemoveOlder(Dir, today, KeepDays); removed > 0)
        Log("история: удалено старых файлов: " + std::to_string(removed));
}

void PlayHistory::CloseRestart() {
    auto days = HistoryFiles::Days(Dir);
    // A file dated after today was written by a clock that ran ahead; it is not the last run.
    const auto today = Today();
    std::erase_if(days, [today](std::int64_t day) { return day > today; });
    if (days.empty())
        return;
    std::vector<std::string> lines;
    {
        // The lock ends with this block, because Write below takes FileLock again.
        const std::lock_guard lock(FileLock);
        if (!OpenDay(days.back()))
            return;
        lines = TailLines(Fd, FileSize, 64 * 1024);
    }
    // Goes back over other records, such as hours and announcements, to the last start or end. A
    // start without an end gets one, stamped with the present time and put in today's file; an end
    // means nothing was left open.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto fields = HistoryCsv::Split(*line);
        if (fields.size() < 4 || (fields[1] != EventStart && fields[1] != EventEnd))
            continue;
        // How long it played before the service died is not known.
        if (fields[1] == EventStart)
            Write(EventEnd, fields[2], fields[3], "", "перезапуск");
        return;
    }
}

void PlayHistory::TrackChanged(const std::string& folder, const std::string& track, bool playing,
                               bool fresh) {
    // Without `fresh` the open record goes on and just the announced cause is used up.
    if (fresh) {
        if (Open)
            Finish(EndReason(EndCause, {}));
        if (playing)
            Start(folder, track, StartCause);
    }
    Used();
}

void PlayHistory::StateChanged(std::string_view state, const std::string& folder,
                               const std::string& track) {
    // Pausing ends the record, so resuming writes a new start, with the reason of a command when
    // no cause was announced.
    if (state == "ply" && !Open && !track.empty())
        Start(folder, track, StartCause == Cause::None ? Cause::Command : StartCause);
    else if ((state == "pau" || state == "sto") && Open)
        Finish(EndReason(EndCause, state));
    Used();
}

void PlayHistory::Hours(bool open) {
    Write(open ? "открытие" : "закрытие", "", "", "", "часы работы");
}

void PlayHistory::End() {
    if (Open)
        Finish("остановка службы");
}

void PlayHistory::SetOutputCheck(std::function<bool()> missing) {
    OutputMissing = std::move(missing);
}

void PlayHistory::OutputLost() {
    if (Open)
        Finish(EndReason(Cause::Output, {}));
}

void PlayHistory::OutputBack(const std::string& folder, const std::string& track, bool playing) {
    if (playing && !Open && !track.empty())
        Start(folder, track, Cause::Output);
}

void PlayHistory::TrackEnded(Cause cause) {
    // Clears Open, so a TrackChanged that follows does not write a second end and only starts the
    // next track.
    if (Open)
        Finish(EndReason(cause, {}));
}

std::string_view PlayHistory::CutReason(std::string_view state) const noexcept {
    // Only reads the cause; once Used has run, the text falls back to the state.
    switch (EndCause) {
    case Cause::Skip:
        return "прервано переключением";
    case Cause::Folder:
        return "прервано сменой папки";
    case Cause::Shedule:
        return "прервано расписанием";
    case Cause::Hours:
        return "прервано закрытием";
    default:
        break;
    }
    if (state == "pau")
        return "прервано паузой";
    if (state == "sto")
        return "прервано остановкой";
    return "прервано сменой трека";
}

void PlayHistory::Announcement(const std::string& folder, const std::string& name,
                               std::chrono::milliseconds played, std::string_view reason) {
    Write("объявление", folder, name, Duration(played), reason);
}

void PlayHistory::Start(const std::string& folder, const std::string& track, Cause cause) {
    if (OutputMissing && OutputMissing())
        return; // OutputBack starts it once it is heard
    // The steady clock keeps the played time right when the wall clock is set.
    Open = Playing{folder, track, std::chrono::steady_clock::now()};
    Write(EventStart, folder, track, "", StartReason(cause));
}

void PlayHistory::Finish(std::string_view reason) {
    const auto played = std::chrono::steady_clock::now() - Open->Since;
    // Moved to a local before the reset, as Write takes views of these strings.
    const Playing ended = std::move(*Open);
    Open.reset();
    Write(EventEnd, ended.Folder, ended.Track, Duration(played), reason);
}

void PlayHistory::Write(std::string_view event, std::string_view folder, std::string_view track,
                        std::string_view duration, std::string_view reason) noexcept {
    // Called from the middle of a track change: whatever goes wrong here, the change goes on.
    try {
        WriteLine(event, folder, track, duration, reason);
    } catch (...) {
    }
}

void PlayHistory::WriteLine(std::string_view event, std::string_view folder, std::string_view track,
                            std::string_view duration, std::string_view reason) {
    if (Dir.empty())
        return;
    // One reading gives both the stamp and the file's day, so a line written around midnight lands
    // in the file of its own date.
    const auto now = Now();
    const auto day = DayOf(LocalWallMinute(now));
    const std::string line =
        HistoryCsv::Record({LocalStamp(now), event, folder, track, duration, reason}) + "\n";
    const std::lock_guard lock(FileLock);
    RemoveOld(day);
    if (!OpenDay(day))
        return;
    if (FileSize + line.size() > DayLimit) {
        if (!Full)
            Log("история: файл " + HistoryFiles::DayFileName(day) +
                " достиг предела, до конца дня строки не пишутся");
        Full = true;
        return;
    }
    const auto written = ::write(Fd, line.data(), line.size());
    // With FileSize at 1000 and 50 bytes of a longer line written, the file is cut back to 1000;
    // FileSize moves only after a whole line. The error text is made first, because ftruncate may
    // change errno.
    if (written != static_cast<ssize_t>(line.size())) {
        // A part of a line is no line: cut it off again, so the file stays whole.
        const auto error = written < 0 ? ErrorText("запись") : std::string("диск заполнен");
        if (written > 0 && ::ftruncate(Fd, static_cast<off_t>(FileSize)) != 0) {
            ::close(Fd);
            Fd = -1; // reopening cuts the piece off
        }
        Failed(error);
        return;
    }
    FileSize += line.size();
    if (Failing)
        Log("история снова записывается");
    Failing = false;
}

bool PlayHistory::OpenDay(std::int64_t day) {
    if (Fd >= 0 && day == FileDay)
        return true;
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    // Reopening the same day keeps Full, as its file is still at the limit.
    if (day != FileDay)
        Full = false;
    FileDay = day;
    const std::string path = Dir + HistoryFiles::DayFileName(day);
    if (::mkdir(Dir.c_str(), 0755) != 0 && errno != EEXIST) {
        Failed(ErrorText("папка " + Dir));
        return false;
    }
    // Never through a link: the history stays inside its folder.
    Fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Failed(ErrorText(path));
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        return false;
    }
    FileSize = static_cast<std::uint64_t>(st.st_size);
    // A line cut short by a crash or a full disk is cut off, so the next one starts a line.
    if (const auto whole = WholeLines(Fd, FileSize);
        whole != FileSize && ::ftruncate(Fd, static_cast<off_t>(whole)) == 0)
        FileSize = whole;
    // A file with content counts as having its header; an empty one, new or just cut to nothing,
    // gets it now.
    if (FileSize > 0)
        return true;
    const std::string header = std::string(HistoryCsv::Header) + "\n";
    if (::write(Fd, header.data(), header.size()) == static_cast<ssize_t>(header.size())) {
        FileSize = header.size();
        return true;
    }
    Failed(ErrorText(path));
    // An empty file gets its header at the next try; a piece of one would stay.
    const bool emptied = ::ftruncate(Fd, 0) == 0;
    ::close(Fd);
    Fd = -1;
    if (!emptied)
        ::unlink(path.c_str());
    return false;
}

void PlayHistory::Failed(const std::string& what) {
    // Failing limits a lasting fault to one message; the next line written in full clears it and
    // logs the recovery.
    if (!Failing)
        Log("не удалось записать историю: " + what);
    Failing = true;
}
