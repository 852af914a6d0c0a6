#include "PlayThread.h"

#include "IniFile.h"

#include <charconv>
#include <climits>
#include <cstdlib>

namespace {

// Targets outside this range are no sensible listening level.
constexpr double QuietestTarget = -40.0;
constexpr double LoudestTarget = -5.0;

} // namespace

void TPlayThread::LoadLoudness() {
    LoudnessTarget.reset();
    const std::string text = Platform::IniFile(SettingsPath()).ReadString("MAIN", "loudness", "");
    if (text.empty())
        return;
    double target = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, target);
    if (error != std::errc() || at != end ||
        !(target >= QuietestTarget && target <= LoudestTarget)) {
        WriteLog("неверная целевая громкость, выравнивание выключено: " + text);
        return;
    }
    LoudnessTarget = target;
}

void TPlayThread::StartLoudness() {
    if (!LoudnessTarget)
        return;
    const auto log = [this](const std::string& line) { WriteLog(line); };
    Loudness = std::make_unique<Leveller>(*LoudnessTarget, AppPath + "loudness", log);
    // A message is played by its resolved path, so its folder is known the same way. Its spare
    // cache is kept apart from those of the music folders, which may have any name.
    char folder[PATH_MAX];
    if (::realpath((AppPath + "announcements").c_str(), folder) != nullptr) {
        MessageFolder = folder;
        MessageLoudness =
            std::make_unique<Leveller>(*LoudnessTarget, AppPath + "loudness/.announcements", log);
    }
    Device->SetGainSource([music = Loudness.get(), messages = MessageLoudness.get(),
                           prefix = MessageFolder + "/"](const std::string& path) {
        return messages && path.starts_with(prefix) ? messages->Gain(path) : music->Gain(path);
    });
    WriteLog("выравнивание громкости включено");
}

void TPlayThread::FollowLoudness() {
    if (!Loudness)
        return;
    // The track that plays next goes first: with shuffle its pick is drawn now and kept for the
    // next random choice, as for gapless play.
    const std::string next = Lookahead.Next(Tracks, CurrentTrack, Shuffle != 0, Random);
    Loudness->Follow(AppPath + "music/" + Folder, Tracks, {next, CurrentTrack});
}
