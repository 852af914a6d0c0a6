#include "PlayThread.h"

#include "AtomicFile.h"
#include "Daypart.h"
#include "Line.h"
#include "Messages.h"

#include <algorithm>
#include <stdexcept>

// The "ana", "and" and "anp" commands: each checked in full before anything changes, the file
// written before the change takes effect, then reported to every client.

namespace {

// Writes the announcements, keeping the sections of the file the service could not read.
void WriteAnnouncements(const std::string& path, const std::vector<Announcement>& entries) {
    auto refused = ParseAnnouncements(Platform::ReadWholeFile(path)).RefusedSections;
    // One of the same name as a client's is replaced by it.
    std::erase_if(refused, [&](const Platform::IniSection& section) {
        return std::any_of(entries.begin(), entries.end(), [&](const Announcement& a) {
            return Protocol::EqualNoCase(a.Name, section.Name);
        });
    });
    Platform::ReplaceFile(path, FormatAnnouncements(entries, refused));
}

} // namespace

void TPlayThread::StoreAnnouncement(const Announcement& announcement) {
    auto entries = Announcer.All();
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Announcement& a) {
        return Protocol::EqualNoCase(a.Name, announcement.Name);
    });
    if (same != entries.end())
        *same = announcement;
    else if (entries.size() >= Protocol::AnnouncementLimit)
        throw std::length_error("too many announcements");
    else
        entries.push_back(announcement);
    WriteAnnouncements(AppPath + "Announcements.ini", entries);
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
        throw std::invalid_argument("no announcement " + name);
    const std::string removed = found->Name;
    entries.erase(found);
    WriteAnnouncements(AppPath + "Announcements.ini", entries);
    Announcer.Replace(std::move(entries), LocalWallMinute(Options.Now()));
    FollowMessageLoudness();
    SaveAnnouncementState();
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgAnnounceDelete, removed));
}

void TPlayThread::PlayAnnouncementNow(const std::string& name) {
    auto announcement = Announcer.Find(name);
    if (!announcement)
        throw std::invalid_argument("no announcement " + name);
    if (Message->Busy())
        throw std::runtime_error("a message plays already");
    // Now means over the music, whatever its mode.
    announcement->Play = Announcement::Mode::Duck;
    if (!StartAnnouncement(*announcement))
        throw std::runtime_error("cannot play " + name);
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
