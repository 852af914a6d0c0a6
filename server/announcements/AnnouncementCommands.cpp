#include "PlayThread.h"

#include "AnnouncementFile.h"
#include "AtomicFile.h"
#include "Daypart.h"
#include "Line.h"
#include "Messages.h"

#include <algorithm>
#include <stdexcept>

// The "ana", "and" and "anp" commands: each checked in full before anything changes, the file
// written before the change takes effect, then reported to every client.

namespace {

// Writes the announcements, keeping the sections of the file the service could not read as
// they were, except those named `changed` (the one a client has just added, changed or deleted:
// its sections are replaced or go with it). Returns how many of those went.
std::size_t WriteAnnouncements(const std::string& path, const std::vector<Announcement>& entries,
                               std::string_view changed) {
    auto refused = ParseAnnouncements(Platform::ReadWholeFile(path)).RefusedSections;
    const auto dropped = std::erase_if(refused, [&](const Platform::IniSection& section) {
        return Protocol::EqualNoCase(section.Name, changed);
    });
    Platform::ReplaceFile(path, FormatAnnouncements(entries, refused));
    return dropped;
}

} // namespace

void TPlayThread::StoreAnnouncement(const Announcement& announcement) {
    // Refused now, so the sender learns of a missing file at once, not when it is due.
    if (const auto problem = MessageFileProblem(AppPath, announcement.File); !problem.empty())
        throw std::invalid_argument(problem);
    auto entries = Announcer.All();
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Announcement& a) {
        return Protocol::EqualNoCase(a.Name, announcement.Name);
    });
    if (same != entries.end())
        *same = announcement;
    else if (entries.size() >= Protocol::AnnouncementLimit)
        throw std::length_error("объявлений больше " + std::to_string(Protocol::AnnouncementLimit));
    else
        entries.push_back(announcement);
    WriteAnnouncements(AppPath + "Announcements.ini", entries, announcement.Name);
    Announcer.Replace(std::move(entries), LocalWallMinute(Options.Now()));
    FollowMessageLoudness();
    SaveAnnouncementState();
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgAnnounceAdd,
                                          Protocol::FormatAnnouncementEntry(announcement)));
}

void TPlayThread::RemoveAnnouncement(const std::string& name) {
    auto entries = Announcer.All();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Announcement& a) {
        return Protocol::EqualNoCase(a.Name, name);
    });
    if (found == entries.end())
        throw std::invalid_argument("нет объявления " + name);
    const std::string removed = found->Name;
    entries.erase(found);
    const auto unread = WriteAnnouncements(AppPath + "Announcements.ini", entries, removed);
    WriteLog("объявление удалено: " + removed +
             (unread > 0 ? ", с ним непрочитанных разделов того же имени: " + std::to_string(unread)
                         : std::string()));
    Announcer.Replace(std::move(entries), LocalWallMinute(Options.Now()));
    FollowMessageLoudness();
    SaveAnnouncementState();
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgAnnounceDelete, removed));
}

void TPlayThread::PlayAnnouncementNow(const std::string& name) {
    auto announcement = Announcer.Find(name);
    if (!announcement)
        throw std::invalid_argument("нет объявления " + name);
    if (Message->Busy())
        throw std::runtime_error("уже звучит объявление");
    // Now means over the music, whatever its mode.
    announcement->Play = Announcement::Mode::Duck;
    if (!StartAnnouncement(*announcement))
        throw std::runtime_error("не удалось воспроизвести " + name);
}

void TPlayThread::SendAnnouncements(Platform::TcpConnection& connection) {
    auto lines = Announcer.StateLines();
    // Only while one plays, so a client that connects between messages gets nothing more.
    const auto playing = Announcer.Playing();
    if (!playing.empty())
        lines.push_back(Protocol::BuildLine(Protocol::MsgAnnounce, playing));
    if (!lines.empty())
        connection.WriteLines(lines);
}
