#include "GstAudioDevice.h"

#include "GstInit.h"
#include "GstStream.h"

#include <algorithm>
#include <utility>

namespace Platform {

double LinearVolume(std::uint32_t word) noexcept {
    const std::uint32_t left = word & 0xFFFFu;
    const std::uint32_t right = word >> 16;
    return static_cast<double>(std::max(left, right)) / 65535.0;
}

GstAudioDevice::GstAudioDevice(std::string sinkDescription,
                               std::chrono::milliseconds prerollTimeout)
    : SinkDescription(std::move(sinkDescription)), PrerollTimeout(prerollTimeout) {
    EnsureGstInitialised();
}

GstAudioDevice::~GstAudioDevice() {
    std::map<DeviceId, std::unique_ptr<GstStream>> streams;
    {
        std::lock_guard lock(Lock);
        streams.swap(Streams);
    }
}

std::optional<DeviceId> GstAudioDevice::Open(const std::string& path) {
    std::unique_ptr<GstStream> stream;
    try {
        // Prerolling takes a while; volume calls from other threads must not wait for it.
        stream = std::make_unique<GstStream>(path, SinkDescription, LinearVolume(GetVolume()),
                                             PrerollTimeout);
    } catch (const StreamRefused&) {
        return std::nullopt;
    }
    std::lock_guard lock(Lock);
    // A SetVolume during the preroll missed this stream; it is in the word by now.
    stream->SetVolume(LinearVolume(GetVolume()));
    while (NextId == 0 || Streams.contains(NextId))
        ++NextId;
    const DeviceId id = NextId++;
    Streams.emplace(id, std::move(stream));
    return id;
}

bool GstAudioDevice::Play(DeviceId id) {
    std::lock_guard lock(Lock);
    const auto found = Streams.find(id);
    return found != Streams.end() && found->second->Play();
}

bool GstAudioDevice::Pause(DeviceId id) {
    std::lock_guard lock(Lock);
    const auto found = Streams.find(id);
    return found != Streams.end() && found->second->Pause();
}

bool GstAudioDevice::Stop(DeviceId id) {
    // Holding without a seek: the next play continues from here.
    return Pause(id);
}

bool GstAudioDevice::Close(DeviceId id) {
    std::unique_ptr<GstStream> stream;
    {
        std::lock_guard lock(Lock);
        const auto found = Streams.find(id);
        if (found == Streams.end())
            return false;
        stream = std::move(found->second);
        Streams.erase(found);
    }
    // Torn down outside the lock: the state change to NULL joins the streaming threads.
    stream.reset();
    return true;
}

std::optional<std::uint32_t> GstAudioDevice::Position(DeviceId id) {
    std::lock_guard lock(Lock);
    const auto found = Streams.find(id);
    if (found == Streams.end())
        return std::nullopt;
    return found->second->Position();
}

void GstAudioDevice::SetVolume(std::uint32_t word) {
    VolumeWord.store(word);
    const double volume = LinearVolume(word);
    std::lock_guard lock(Lock);
    for (auto& [id, stream] : Streams)
        stream->SetVolume(volume);
}

std::unique_ptr<AudioDevice> CreateGstAudioDevice(const std::string& sinkDescription) {
    return std::make_unique<GstAudioDevice>(sinkDescription);
}

} // namespace Platform
