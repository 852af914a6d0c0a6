/*
 * Keeps the player thread's stream folder going: ChooseStream enters or leaves the stream as
 * folders are chosen, and WatchStream judges a live stream and, once it is down, hands over to the
 * fallback folder and steps the background tries. PlayFallbackFolder and ReturnToStream change the
 * folder through ChangeFolder with Stream.Switching set, so that the stream folder is not
 * forgotten on the way. The mode, folder and URL they share sit in Stream, and a new mode is told
 * to the clients by BroadcastStream.
 */
#include "PlayThread.h"

#include "AtomicFile.h"
#include "IniFile.h"
#include "Line.h"
#include "Messages.h"
#include "StreamUrl.h"

#include <algorithm>

namespace {

// The floor of one second keeps a zero or negative setting from making a limit expire at once:
// "stream_retry" of 0 gives 1 s, not a new try at every turn.
std::chrono::seconds Seconds(const Platform::IniFile& settings, const char* key, int fallback) {
    return std::chrono::seconds(std::max(1, settings.ReadInteger("MAIN", key, fallback)));
}

} // namespace

void TPlayThread::LoadStream(const Platform::IniFile& settings) {
    Stream.Watch.Timeout = Seconds(settings, "stream_timeout", 8);
    Stream.Watch.Silence = Seconds(settings, "stream_silence", 20);
    Stream.RetryEvery = Seconds(settings, "stream_retry", 30);
    Stream.FallbackFolder = settings.ReadString("MAIN", "fallback", "");
    // With no "fallback" set, the folder current at this moment is copied, so Folder must be set
    // before this runs, and later folder changes do not alter the choice.
    if (Stream.FallbackFolder.empty())
        Stream.FallbackFolder = Folder;
}

std::string TPlayThread::StreamFile(const std::string& folder) const {
    return AppPath + "music/" + folder + "/" + StreamUrl::FileName;
}

// For a folder without a stream file `tracks` is left as it came. The file's presence alone makes
// a folder a stream, even when its content is unusable.
void TPlayThread::ChooseStream(const std::string& name, std::vector<std::string>& tracks) {
    const std::string file = StreamFile(name);
    if (!Platform::FileExists(file)) {
        // While Switching is set, the fallback folder is chosen on the stream's behalf; leaving
        // here would clear the stream folder and end the tries that lead back to it.
        if (!Stream.Switching && Stream.Current() != StreamFallback::Mode::Off) {
            Stream.Leave();
            BroadcastStream();
        }
        return;
    }
    // The stream is the folder's one track, whatever else lies beside it.
    tracks = {StreamUrl::FileName};
    // Stays empty when the file gives no usable URL. The stream is entered all the same, so that
    // WatchStream finds it down and falls back, and later tries read the file afresh.
    std::string url;
    try {
        url = StreamUrl::Resolve(file);
    } catch (const StreamUrl::Unusable& unusable) {
        WriteLog("поток папки music/" + Protocol::CutText(name, 200) +
                 " не задан: " + unusable.what());
    }
    Stream.Enter(name, url, StreamWatch::Time::clock::now());
    if (!url.empty())
        WriteLog("играю поток " + StreamUrl::Masked(url));
    BroadcastStream();
}

// The stream's track carries the file's name, so the name is swapped for the URL only while the
// stream is live and its own folder is current; in any other case the result is a path under
// music/.
std::string TPlayThread::TrackPath(const std::string& name) const {
    if (Stream.Current() == StreamFallback::Mode::Live && name == StreamUrl::FileName &&
        Folder == Stream.Folder())
        return Stream.Url();
    return AppPath + "music/" + Folder + "/" + name;
}

// Live mode alone does not prove sound: Enter sets it before the player has opened the URL.
bool TPlayThread::StreamPlaysLive() const {
    return Stream.Current() == StreamFallback::Mode::Live && Folder == Stream.Folder() &&
           Player->Opened;
}

// One turn of the watch. Returns false when no stream is chosen or another folder plays as the
// fallback, true when the turn was dealt with here.
bool TPlayThread::WatchStream() {
    const auto now = StreamWatch::Time::clock::now();
    switch (Stream.Current()) {
    case StreamFallback::Mode::Off:
        return false;
    case StreamFallback::Mode::Fallback:
        // The path is captured by value because the lambda runs on another thread, where Stream
        // must not be read. Probe has to be called turn after turn, as each call moves the try
        // only one step on.
        if (Stream.Probe(now,
                         [file = StreamFile(Stream.Folder())] { return StreamUrl::Resolve(file); }))
            WriteLog("поток снова играет чисто: вернусь к нему в конце трека");
        if (Folder != Stream.Folder())
            return false;
        // The fallback folder could not be played: the stream comes back as soon as it is
        // clean, and until then the fallback folder is tried again, so that music that has
        // arrived since plays.
        if (Stream.ReturnDue())
            ReturnToStream();
        else if (Stream.FallbackDue(now))
            PlayFallbackFolder(now);
        return true;
    case StreamFallback::Mode::Live:
        break;
    }
    // Paused, stopped or under a message between tracks the stream is not judged; its limits
    // count from when it plays again.
    if (State != Protocol::StatePlay || (Message && Message->HoldsMusic())) {
        Stream.Restart(now);
        return true;
    }
    // A closed player and a missing reading both count as a failed stream, so a URL that never
    // opened also leads to the fallback.
    auto reading = Player->Opened ? Device->Reading(Player->DeviceId) : std::nullopt;
    if (!reading) {
        reading.emplace();
        reading->Failed = true;
    }
    // With the default Timeout of 8 s, a stream opened at 0 s that has sent nothing is still up at
    // exactly 8 s and down just after.
    if (const auto why = Stream.Watch.Down(*reading, Stream.Since(), now); !why.empty()) {
        FallBackFromStream(why);
        return true;
    }
    // The same title is read again on many turns; comparing it with the last one recorded enters
    // it in the history once.
    if (!reading->Title.empty() && reading->Title != Stream.Title) {
        // Each title the stream sends is a stretch of its own in the history.
        Stream.Title = reading->Title;
        const auto cause = History.Expect(PlayHistory::Cause::Ended);
        History.TrackChanged(Folder, Stream.Title, true, true);
    }
    return true;
}

void TPlayThread::FallBackFromStream(const std::string& why) {
    const std::string url = Stream.Url().empty() ? "без адреса" : StreamUrl::Masked(Stream.Url());
    WriteLog("поток " + url + ": " + why + "; играю папку music/" +
             Protocol::CutText(Stream.FallbackFolder, 200));
    const auto now = StreamWatch::Time::clock::now();
    // The mode changes before the folder does, so that TrackPath already resolves to files when
    // the fallback folder is opened.
    Stream.FallBack(now);
    BroadcastStream();
    const auto cause = History.Expect(PlayHistory::Cause::Unplayable);
    PlayFallbackFolder(now);
}

// Expects fallback mode. Failures of ChangeFolder end here and only schedule another attempt, so
// the caller goes on either way.
void TPlayThread::PlayFallbackFolder(StreamWatch::Time now) {
    if (Stream.FallbackFolder == Stream.Folder() ||
        Platform::FileExists(StreamFile(Stream.FallbackFolder))) {
        // Another stream would need a fallback of its own: silence until this one is back.
        Player->Close();
        // Stops the attempts at the fallback folder until the stream next falls; the tries of the
        // stream itself go on.
        Stream.NoFallback();
        WriteLog("папка подмены потока сама поток: задайте fallback= в settings.ini");
        return;
    }
    Stream.Switching = true;
    try {
        ChangeFolder(Stream.FallbackFolder, false);
        // True only after an earlier failure, so a fallback that plays at the first attempt adds
        // no line to the log.
        if (Stream.FallbackRecovered())
            WriteLog("папка подмены потока играет: music/" +
                     Protocol::CutText(Stream.FallbackFolder, 200));
    } catch (const std::exception& failure) {
        Player->Close();
        // Counted from the start of this attempt: one begun at 10 s that fails is due again from
        // 15 s.
        Stream.FallbackFailed(now);
        if (Stream.FirstFallbackFailure())
            WriteLog("папка подмены потока не играет: " + std::string(failure.what()) +
                     "; пробую снова каждые " +
                     std::to_string(StreamFallback::FallbackRetry.count()) + " с");
    }
    Stream.Switching = false;
}

// Does nothing unless the stream is clean. Success is read from the mode, not from the absence of
// an exception: unless the stream was entered again, the mode stays Fallback and a later call may
// try once more.
bool TPlayThread::ReturnToStream() {
    if (!Stream.ReturnDue())
        return false;
    const auto cause = History.Expect(PlayHistory::Cause::Ended);
    Stream.Switching = true;
    try {
        ChangeFolder(Stream.Folder(), false);
    } catch (const std::exception& failure) {
        WriteLog("не удалось вернуться к потоку: " + std::string(failure.what()));
    }
    Stream.Switching = false;
    return Stream.Current() == StreamFallback::Mode::Live;
}

void TPlayThread::BroadcastStream() {
    WriteToAllClients(Protocol::BuildLine(Protocol::MsgStream, Stream.Word()));
}

// The word is read once, so the one tested is the one sent even if the mode changes in between.
void TPlayThread::SendStream(Platform::TcpConnection& connection) {
    // Only for a stream folder: a client that does not hear of it plays files.
    if (const auto word = Stream.Word(); word != Protocol::StreamOffWord)
        connection.WriteLn(Protocol::BuildLine(Protocol::MsgStream, word));
}
