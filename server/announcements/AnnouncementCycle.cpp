#include "PlayThread.h"

#include "AnnouncementFile.h"
#include "ArrivingFile.h"
#include "AtomicFile.h"
#include "IniFile.h"
#include "Line.h"
#include "Messages.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* ConfigName = "Announcements.ini";
constexpr const char* StateName = "announcements.state";
// The deepest duck_db: a stream 60 dB down is not heard under a message.
constexpr double StreamMessageDuckDb = 60;

} // namespace

void TPlayThread::LoadAnnouncements() {
    // Created before the file is looked for, so Message exists even when there is no configuration
    // to read.
    Message = std::make_unique<AnnouncementPlayer>(*Device);
    const auto limit = Platform::IniFile(SettingsPath()).ReadInteger("MAIN", "announce_limit", 300);
    // Zero or a negative setting falls back to 300 seconds; otherwise Check would cut each message
    // at its first look.
    MessageLimit = std::chrono::seconds(limit > 0 ? limit : 300);
    const std::string path = AppPath + ConfigName;
    if (!Platform::FileExists(path))
        return;
    try {
        auto list = ParseAnnouncements(Platform::ReadWholeFile(path));
        for (const auto& line : list.Refused)
            WriteLog(line);
        std::string state;
        try {
            state = Platform::ReadWholeFile(AppPath + StateName);
        } catch (const Platform::FileError&) {
            // Counts start afresh.
        }
        Announcer.Configure(std::move(list.Entries), state, LocalWallMinute(Options.Now()));
        FollowMessageLoudness();
    } catch (const std::exception&) {
        WriteLog("не удалось прочитать " + std::string(ConfigName));
    }
}

void TPlayThread::CheckAnnouncements() {
    if (!Message || (Announcer.Empty() && !Message->Busy()))
        return;
    const auto steady = Announcements::Clock::now();
    WallMinute now = 0;
    try {
        now = LocalWallMinute(Options.Now());
    } catch (...) {
        return;
    }
    const bool active = State == Protocol::StatePlay && Daypart.IsOpen(now);
    Announcer.Check(now, active, steady);
    if (Message->Busy()) {
        const auto progress = Message->Check(steady, MessageLimit);
        if (progress == AnnouncementPlayer::Progress::Playing) {
            SaveAnnouncementState();
            return;
        }
        const bool cut = progress == AnnouncementPlayer::Progress::Cut;
        if (cut)
            WriteLog("объявление прервано по времени: " + Message->Name());
        // A message between tracks hands over to the end-of-track step of this same turn.
        AnnouncementEnded(cut ? "прервано по времени"
                              : (Message->WasBetween() ? "между треками" : "поверх музыки"));
    }
    if (active)
        while (const auto due = Announcer.TakeDucked(steady))
            if (StartAnnouncement(*due))
                break;
    if (active && !Message->Busy() && StreamPlaysLive())
        AnnounceOverStream();
    SaveAnnouncementState();
}

void TPlayThread::AnnounceOverStream() {
    // A live stream has no track end to wait for: the message plays now, the stream quickly
    // faded out under it as far as a duck goes and back up after it, so it is heard as alone.
    while (auto due = Announcer.TakeBetween()) {
        due->Play = Announcement::Mode::Duck;
        due->DuckDb = StreamMessageDuckDb;
        if (StartAnnouncement(*due, AnnouncementPlayer::QuickRamp))
            break;
    }
}

// Returns true when a message has started and the music has to wait for it. With `resumed` set,
// the same track end is looked at again after a message, so more waiting messages can follow one
// another without the track being counted twice.
bool TPlayThread::AnnounceAtTrackEnd(bool resumed) {
    if (Announcer.Empty() || !Message)
        return false;
    const auto steady = Announcements::Clock::now();
    const auto now = LocalWallMinute(Options.Now());
    // A track end that led to a message between tracks was counted before the message.
    if (!resumed)
        Announcer.TrackEnded(now, Daypart.IsOpen(now), steady);
    // A stream that went on with the next track by itself: the music does not wait now.
    const std::string playing = Player->Opened ? Device->NowPlaying(Player->DeviceId) : "";
    // A different name on the device means the next track already sounds. Nothing is taken from
    // the queue then, so a waiting message keeps its place for a later track end.
    const bool wentOn = !playing.empty() && playing != Player->FileName;
    bool started = false;
    if (!Message->Busy() && !wentOn)
        while (const auto due = Announcer.TakeBetween())
            if ((started = StartAnnouncement(*due)))
                break;
    // Written only for the first message after a track; the ones that follow with `resumed` set
    // belong to the same track end.
    if (started && !resumed)
        History.TrackEnded(Player->Playing ? PlayHistory::Cause::Ended
                                           : PlayHistory::Cause::Unplayable);
    SaveAnnouncementState();
    return started;
}

bool TPlayThread::StartAnnouncement(const Announcement& announcement,
                                    std::chrono::milliseconds down) {
    const auto path = MessagePath(AppPath, announcement.File);
    const bool between = announcement.Play == Announcement::Mode::Between;
    // A sync engine's or a download's temporary name is never played. A message is asked for by
    // name (by an operator who has just put its file there, or at its time), so a file written
    // a moment ago is not held back as a new track is: "play now" must play it.
    if (!path.empty() && Platform::TemporaryName(path.substr(path.rfind('/') + 1))) {
        if (Message->FirstFailure(announcement.Name))
            WriteLog("временное имя, такой файл не играется: announcements/" + announcement.File);
        return false;
    }
    if (path.empty() || !Message->Start(announcement.Name, path, between, announcement.DuckDb,
                                        Announcements::Clock::now(), down)) {
        if (Message->FirstFailure(announcement.Name))
            WriteLog("не удалось воспроизвести объявление: " + announcement.Name);
        return false;
    }
    WriteLog("объявление: " + announcement.Name);
    // A file changed since it was measured is measured again, for the next time it plays.
    FollowMessageLoudness({path.substr(path.rfind('/') + 1)});
    Announcer.SetPlaying(announcement.Name);
    BroadcastAnnouncement(announcement.Name);
    return true;
}

// Returns true only when the message cut was one the music waited for, so the caller can tell that
// case from a message over the music. With nothing playing it returns false and records nothing.
bool TPlayThread::CutAnnouncement(std::string_view reason) {
    if (!Message || !Message->Busy())
        return false;
    const bool between = Message->WasBetween();
    // Stopping comes before the record: it fixes the end time that AnnouncementEnded reads, while
    // the name stays available.
    Message->Stop();
    WriteLog("объявление прервано: " + Message->Name());
    AnnouncementEnded(reason);
    return between;
}

// Expects the message to be closed already and no new one started, since the name and the playing
// time are still read from Message. The empty name tells clients that nothing plays any more.
void TPlayThread::AnnouncementEnded(std::string_view reason) {
    History.Announcement("announcements", Message->Name(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             Message->Played(Announcements::Clock::now())),
                         reason);
    Announcer.SetPlaying({});
    BroadcastAnnouncement({});
}

void TPlayThread::FollowMessageLoudness(const std::vector<std::string>& first) {
    if (!MessageLoudness)
        return;
    const std::string inside = MessageFolder + "/";
    std::vector<std::string> names;
    // Names are taken from the resolved paths, relative to MessageFolder. A missing file resolves
    // to an empty path, fails the prefix test and is left out.
    for (const auto& announcement : Announcer.All())
        if (const auto path = MessagePath(AppPath, announcement.File); path.starts_with(inside))
            names.push_back(path.substr(inside.size()));
    MessageLoudness->Follow(MessageFolder, names, first);
}

void TPlayThread::SaveAnnouncementState() {
    if (!Announcer.TakeChanged())
        return;
    try {
        Platform::ReplaceFile(AppPath + StateName, Announcer.StateText());
        StateSaveFailed = false;
    } catch (const Platform::FileError&) {
        // Logged at the first failure only; a successful save resets the flag, so a later failure
        // is logged again.
        if (!StateSaveFailed)
            WriteLog("не удалось сохранить " + std::string(StateName));
        StateSaveFailed = true;
    }
}

void TPlayThread::BroadcastAnnouncement(const std::string& name) {
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgAnnounce, name));
}

void TPlayThread::WriteToAllClients(const std::string& line) {
    // Errors are caught for each connection, so one broken client does not keep the line from the
    // rest.
    Server->ForEachContext([&line](Platform::TcpConnection& connection) {
        try {
            connection.WriteLn(line);
        } catch (const Platform::ConnectionError&) {
        }
    });
}
