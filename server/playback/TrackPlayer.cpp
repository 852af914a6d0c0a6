#include "TrackPlayer.h"

namespace {

constexpr std::int32_t LastPositionAfterPlay = -2084;
constexpr std::int32_t PrevPositionAfterPlay = -202001;

} // namespace

TTrackPlayer::TTrackPlayer(Platform::AudioDevice& device) : Device(device) {}

TTrackPlayer::~TTrackPlayer() {
    // Device failures are ignored everywhere else too; a destructor must not throw.
    try {
        Close();
    } catch (...) {
    }
}

void TTrackPlayer::SetFileName(const std::string& name) {
    // The same name keeps the device open, so the next Play continues where it stands; a stream
    // that has run to its end is opened afresh, so a track chosen again plays again.
    if (name == FileName && !(Opened && Device.Ended(DeviceId)))
        return;
    // The device went on with this file by itself, without a gap: it is the one open now.
    if (Opened && !name.empty() && name != FileName && Device.NowPlaying(DeviceId) == name) {
        FileName = name;
        return;
    }
    Close();
    FileName = name;
}

void TTrackPlayer::SetNext(const std::string& name) {
    if (Opened)
        Device.SetNext(DeviceId, name);
}

void TTrackPlayer::Open() {
    if (Playing || Opened || FileName.empty())
        return;
    const auto id = Device.Open(FileName);
    Opened = id.has_value();
    if (id)
        DeviceId = *id;
}

void TTrackPlayer::Play() {
    if (!Opened)
        Open();
    if (!Opened)
        return;
    Playing = Device.Play(DeviceId);
    LastPosition = LastPositionAfterPlay;
    PrevPosition = PrevPositionAfterPlay;
}

void TTrackPlayer::Pause() {
    if (!Playing)
        return;
    Device.Pause(DeviceId);
}

void TTrackPlayer::Stop() {
    if (!Playing)
        return;
    Device.Stop(DeviceId);
    Playing = false;
}

void TTrackPlayer::Close() {
    if (!Opened)
        return;
    Stop();
    Device.Close(DeviceId);
    Opened = false;
}

std::int32_t TTrackPlayer::GetPosition() {
    if (!Opened && !Playing)
        return 0;
    // A failed query answers 0, as the device's status request leaves its return field.
    return static_cast<std::int32_t>(Device.Position(DeviceId).value_or(0));
}

bool TTrackPlayer::IsPlaying() {
    std::int32_t position = 0;
    bool ended = false;
    bool starting = false;
    try {
        position = GetPosition();
        // A device that reports the end, or has gone on with the next file, is believed at once;
        // one whose output has not started yet holds its position still without having ended.
        if (Opened && Playing) {
            const std::string playing = Device.NowPlaying(DeviceId);
            ended = Device.Ended(DeviceId) || (!playing.empty() && playing != FileName);
            starting = !ended && Device.Starting(DeviceId);
        }
    } catch (...) {
        return false;
    }
    const bool still = position == LastPosition && position == PrevPosition;
    PrevPosition = LastPosition;
    LastPosition = position;
    return !ended && (!still || starting);
}

std::uint32_t TTrackPlayer::GetVolume() {
    if (!Device.HasVolumeControl())
        return 0;
    return Device.GetVolume();
}

void TTrackPlayer::SetVolume(std::int32_t value) {
    if (!Device.HasVolumeControl())
        return;
    const auto word = static_cast<std::uint32_t>(value);
    Device.SetVolume(word | (word << 16));
}

bool TTrackPlayer::FadeOut(std::chrono::milliseconds over) {
    if (!Opened || !Playing || !Device.FadeOut(DeviceId, over))
        return false;
    Opened = false;
    Playing = false;
    return true;
}

std::optional<std::uint32_t> TTrackPlayer::Duration() {
    if (!Opened)
        return std::nullopt;
    return Device.Duration(DeviceId);
}
