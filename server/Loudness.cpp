#include "PlayThread.h"

#include "IniFile.h"

#include <charconv>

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
    Loudness = std::make_unique<Leveller>(*LoudnessTarget, AppPath + "loudness",
                                          [this](const std::string& line) { WriteLog(line); });
    Device->SetGainSource(
        [leveller = Loudness.get()](const std::string& path) { return leveller->Gain(path); });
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
