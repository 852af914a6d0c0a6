#include "PlayThread.h"

#include "DirectoryList.h"
#include "FolderListing.h"
#include "IniFile.h"
#include "Line.h"
#include "Messages.h"
#include "SpecialDay.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

const std::string& At(const std::vector<std::string>& tracks, std::size_t index) {
    if (index >= tracks.size())
        throw std::out_of_range("нет трека с номером " + std::to_string(index));
    return tracks[index];
}

} // namespace

std::string UnlistedNames(std::size_t count, const std::string& where) {
    return "пропущены имена с переводом строки: " + std::to_string(count) + ", папка: " + where;
}

void TPlayThread::LookForTracks() {
    try {
        ChangeFolder(Folder, Folder == Dated.UsualFolder());
    } catch (const std::exception&) {
        return; // still none, or not yet usable: the next cycle looks again
    }
    WriteLog("в папке music/" + Folder + " появились треки");
    if (!Daypart.IsOpen(LocalWallMinute(Options.Now())))
        return;
    const auto cause = History.Expect(PlayHistory::Cause::Startup);
    SetState(std::string(Protocol::StatePlay));
    BroadcastState();
}

void TPlayThread::ChangeFolder(const std::string& name, bool store) {
    // One entry of the music directory, so no name from a client or a schedule file can lead
    // outside it.
    if (!Protocol::IsPlainFolderName(name))
        throw std::invalid_argument("имя папки не простое: " + name);
    // Listed and stored before anything changes, so a folder without entries or a setting that
    // cannot be written leaves the folder, its tracks and the music as they were.
    auto listing = Listing.List(AppPath + "music/" + name, "music/" + name, Tracks);
    for (const auto& line : listing.LogLines)
        WriteLog(line);
    auto& tracks = listing.Tracks;
    ChooseStream(name, tracks);
    if (tracks.empty())
        throw FolderWithoutTracks("в папке нет файлов: " + name);
    if (store) {
        Platform::IniFile settings(SettingsPath());
        // An unchanged value is not written again, so a start needs no free disk space.
        if (settings.ReadString("MAIN", "folder", "") != name)
            settings.WriteString("MAIN", "folder", name);
        Dated.Chosen(name);
    }
    {
        const std::lock_guard guard(StateLock);
        Folder = name;
        Tracks = std::move(tracks);
    }
    AwaitingTracks = false;
    if (Shuffle != 0)
        RandomTrack();
    else
        PlayTrack(At(Tracks, 0));
    BroadcastFolder();
}

void TPlayThread::RefreshTracks() {
    auto listing = Listing.List(AppPath + "music/" + Folder, "music/" + Folder, Tracks);
    for (const auto& line : listing.LogLines)
        WriteLog(line);
    if (listing.Tracks.empty())
        WaitForTracks();
    const std::lock_guard guard(StateLock);
    Tracks = std::move(listing.Tracks);
}

void TPlayThread::WaitForTracks() {
    WriteLog("в папке music/" + Protocol::CutText(Folder, 200) +
             " нет треков: жду, пока они появятся");
    AwaitingTracks = true;
    CutAnnouncement(History.CutReason(std::string(Protocol::StateStop)));
    Device->EndFades();
    Player->Close();
    {
        const std::lock_guard guard(StateLock);
        Tracks.clear();
        State = Protocol::StateStop;
    }
    History.StateChanged(State, Folder, CurrentTrack);
    BroadcastState();
    throw FolderWithoutTracks("в папке music/" + Folder + " нет треков");
}

std::string TPlayThread::WentOnWith() {
    if (!Player->Opened)
        return {};
    const std::string playing = Device->NowPlaying(Player->DeviceId);
    const std::string inside = AppPath + "music/" + Folder + "/";
    if (playing.empty() || playing == Player->FileName || !playing.starts_with(inside))
        return {};
    return playing.substr(inside.size());
}

void TPlayThread::PlayTrack(const std::string& name) {
    {
        const std::lock_guard guard(StateLock);
        CurrentTrack = name;
    }
    // A message between tracks ends as the music goes on with the track asked for.
    if (Message && Message->HoldsMusic())
        CutAnnouncement(History.CutReason(State));
    const std::string path = TrackPath(name);
    Crossing.HandOver(*Player, *Device, path, State == Protocol::StatePlay);
    const bool same = Player->FileName == path;
    Player->SetFileName(path);
    // The same file chosen again before its end plays on: no new start.
    History.TrackChanged(Folder, name, State == Protocol::StatePlay, !(same && Player->Opened));
    try {
        Player->Open();
    } catch (...) {
        WriteLog("ошибка при открытии проигрывателя");
    }
    try {
        Player->SetVolume(Volume);
    } catch (...) {
        WriteLog("не удалось установить громкость");
    }
    SetState(State);
    FollowLoudness();
    BroadcastTrack();
}

void TPlayThread::NextTrack() {
    RefreshTracks();
    // The file the device was told to go on with follows, whatever the fresh list puts after
    // the current one now: anything else would cut it just after its start.
    if (const auto went = WentOnWith();
        !went.empty() && std::find(Tracks.begin(), Tracks.end(), went) != Tracks.end()) {
        Lookahead.TakePick(Tracks, CurrentTrack);
        PlayTrack(went);
        return;
    }
    StepTrack(+1);
}

void TPlayThread::PrevTrack() {
    RefreshTracks();
    StepTrack(-1);
}

void TPlayThread::StepTrack(int direction) {
    if (Shuffle != 0) {
        RandomTrack();
        return;
    }
    if (CurrentTrack.empty()) {
        PlayTrack(At(Tracks, 0));
        return;
    }
    const auto count = Tracks.size();
    const auto index = static_cast<std::size_t>(
        std::find(Tracks.begin(), Tracks.end(), CurrentTrack) - Tracks.begin());
    if (index >= count) {
        // Gone meanwhile: its neighbours in the listing's order go on from where it stood.
        const auto after = std::upper_bound(Tracks.begin(), Tracks.end(), CurrentTrack,
                                            [](const std::string& a, const std::string& b) {
                                                return Platform::ListedBefore(a, b);
                                            });
        if (direction > 0)
            PlayTrack(after == Tracks.end() ? Tracks.front() : *after);
        else
            PlayTrack(after == Tracks.begin() ? Tracks.back() : *(after - 1));
    } else if (direction > 0)
        PlayTrack(At(Tracks, index + 1 < count ? index + 1 : 0));
    else
        PlayTrack(At(Tracks, index > 0 ? index - 1 : count - 1));
}

void TPlayThread::RandomTrack() {
    if (Tracks.empty())
        throw std::out_of_range("нет треков для выбора");
    // The pick the player was told to go on with, so it is the track that follows.
    if (const auto pick = Lookahead.TakePick(Tracks, CurrentTrack)) {
        PlayTrack(*pick);
        return;
    }
    std::uniform_int_distribution<std::size_t> draw(0, Tracks.size() - 1);
    std::size_t index = draw(Random);
    if (Tracks.size() >= 2)
        while (Tracks[index] == CurrentTrack)
            index = draw(Random);
    PlayTrack(Tracks[index]);
}

void TPlayThread::WatchTrack() {
    const auto now = OutputRetry::Clock::now();
    if (Retry.Waiting()) {
        if (Retry.Due(now))
            RetryOutput();
        return;
    }
    if (WatchStream())
        return;
    if (Message && Message->HoldsMusic())
        return; // the music waits for the message between tracks
    const bool resumed = Message && Message->TakeResume();
    if (Player->IsPlaying()) {
        if (Retry.Restored(now)) {
            WriteLog("звуковой выход снова работает");
            SetOutputState(std::string(Protocol::OutputOk));
            History.OutputBack(Folder, CurrentTrack, State == Protocol::StatePlay);
        }
        if (CrossAtTrackEnd())
            return;
    } else if (Device->OutputLost()) {
        // A track that ended because the output is gone is not over: moving on would only run
        // through the playlist without a sound.
        if (Retry.Failed(now)) {
            History.OutputLost();
            const auto problem = Device->OutputProblem();
            WriteLog("нет звукового выхода, жду его" + (problem.empty() ? "" : ": " + problem));
            SetOutputState(std::string(Protocol::OutputLostWord) + " " +
                           Protocol::CutText(problem.empty() ? "нет звукового выхода" : problem,
                                             Protocol::ClientArgumentLimit(Protocol::MsgOutput) -
                                                 Protocol::OutputLostWord.size() - 1));
        }
        return;
    } else if (AnnounceAtTrackEnd(resumed)) {
        return;
    } else {
        const auto cause = History.Expect(Player->Playing ? PlayHistory::Cause::Ended
                                                          : PlayHistory::Cause::Unplayable);
        if (!CheckShedule() && !ReturnToStream()) {
            try {
                NextTrack();
            } catch (const FolderWithoutTracks&) {
                return; // the folder was emptied: stopped, waiting for tracks
            }
        }
    }
    if (Lookahead.Enabled && !Crossing.On())
        QueueNextTrack();
}

void TPlayThread::RetryOutput() {
    // The same track from its start, without a "tra": for the clients nothing has changed.
    Player->Close();
    Player->SetFileName(TrackPath(CurrentTrack));
    Player->Open();
    Player->SetVolume(Volume);
    Player->Play();
    const auto now = OutputRetry::Clock::now();
    if (Player->Playing)
        Retry.Tried(now);
    else
        Retry.Failed(now);
}

void TPlayThread::QueueNextTrack() {
    std::string next = Lookahead.Next(Tracks, CurrentTrack, Shuffle != 0, Random);
    // A next file gone since the track began (a sync engine replacing the folder) would end the
    // stream there, and the track after it would start in a stream of its own, after a gap: the
    // folder is listed afresh. An emptied one is left to the track's end, which waits for it.
    if (!next.empty() && !std::filesystem::exists(AppPath + "music/" + Folder + "/" + next)) {
        auto listing = Listing.List(AppPath + "music/" + Folder, "music/" + Folder, Tracks);
        for (const auto& line : listing.LogLines)
            WriteLog(line);
        next.clear();
        if (!listing.Tracks.empty()) {
            {
                const std::lock_guard guard(StateLock);
                Tracks = std::move(listing.Tracks);
            }
            next = Lookahead.Next(Tracks, CurrentTrack, Shuffle != 0, Random);
        }
    }
    // The same file again is no gapless case: it ends, and is opened afresh as usual.
    // Nor when a message is to be played after this track.
    // Nor when the stream comes back after it.
    Player->SetNext(next.empty() || next == CurrentTrack || Announcer.DueAtTrackEnd() ||
                            Stream.ReturnDue()
                        ? std::string()
                        : AppPath + "music/" + Folder + "/" + next);
}

void TPlayThread::SetState(const std::string& state) {
    // The music waits for a message between tracks: play changes nothing then.
    if (state == Protocol::StatePlay && Message && Message->HoldsMusic())
        return;
    if (state == Protocol::StatePlay && AwaitingTracks)
        throw FolderWithoutTracks("в папке music/" + Folder + " нет треков");
    // Pause and stop silence a message too. One between tracks came after a track that is
    // over, so the next one is made current and waits for play.
    const bool handOver = state != State &&
                          (state == Protocol::StatePause || state == Protocol::StateStop) &&
                          CutAnnouncement(History.CutReason(state));
    try {
        if (!Player->Opened)
            Player->Open();
        if (state == Protocol::StatePlay)
            Player->Play();
        else if (state == Protocol::StatePause)
            Player->Pause();
        else if (state == Protocol::StateStop)
            Player->Stop();
    } catch (...) {
        WriteLog("ошибка смены состояния");
    }
    // A pause or stop leaves nothing of a crossing behind.
    if (state != Protocol::StatePlay)
        Device->EndFades();
    {
        const std::lock_guard guard(StateLock);
        State = state;
    }
    History.StateChanged(state, Folder, CurrentTrack);
    if (handOver && !CheckShedule())
        NextTrack();
}

void TPlayThread::SetVolume(std::int32_t value) {
    Volume = value;
    VolumeUnsaved = true;
    SaveVolume();
    // Heard even when it could not be stored, so every client is told of it too.
    Player->SetVolume(value);
}

void TPlayThread::SaveVolume() noexcept {
    if (!VolumeUnsaved)
        return;
    try {
        Platform::IniFile(SettingsPath()).WriteInteger("MAIN", "volume", Volume);
        VolumeUnsaved = false;
        if (VolumeSaveFailed)
            WriteLog("громкость сохранена: " + std::to_string(Volume.load()));
        VolumeSaveFailed = false;
    } catch (const std::exception& failure) {
        if (!VolumeSaveFailed)
            WriteLog("не удалось сохранить громкость " + std::to_string(Volume.load()) + ": " +
                     failure.what() + "; повторяю каждый цикл");
        VolumeSaveFailed = true;
    }
}
