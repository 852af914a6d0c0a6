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
    std::unique_ptr<GstStream> retired;
    {
        std::lock_guard lock(Lock);
        streams.swap(Streams);
        retired = TakeRetired(true);
    }
}

std::unique_ptr<GstStream> GstAudioDevice::TakeRetired(bool all) {
    if (!all && std::chrono::steady_clock::now() - RetiredAt < Handover)
        return nullptr;
    return std::move(Retired);
}

template <typename Result, typename Call>
Result GstAudioDevice::WithStream(DeviceId id, Result otherwise, Call call) {
    std::unique_ptr<GstStream> retired; // goes after the lock is released
    std::lock_guard lock(Lock);
    retired = TakeRetired(false);
    const auto found = Streams.find(id);
    return found == Streams.end() ? otherwise : call(*found->second);
}

void GstAudioDevice::SetEndNotice(std::function<void()> notice) {
    std::lock_guard lock(Lock);
    EndNotice = std::move(notice);
}

void GstAudioDevice::SetGainSource(std::function<double(const std::string& path)> gainOf) {
    std::lock_guard lock(Lock);
    GainOf = std::move(gainOf);
}

std::optional<DeviceId> GstAudioDevice::Open(const std::string& path) {
    std::function<void()> notice;
    std::function<double(const std::string&)> gainOf;
    std::unique_ptr<GstStream> stale;
    {
        std::lock_guard lock(Lock);
        notice = EndNotice;
        gainOf = GainOf;
        // A handed-over stream whose output failed holds on to the broken connection, which
        // pulsesink would give the new stream too (it shares one per server in a process):
        // it goes before the new stream connects. A sound one keeps the output going until the
        // new stream has prerolled.
        if (Retired && (OpenLostOutput || Retired->OutputBroke()))
            stale = std::move(Retired);
    }
    stale.reset();
    std::unique_ptr<GstStream> stream;
    try {
        // Prerolling takes a while; volume calls from other threads must not wait for it.
        stream = std::make_unique<GstStream>(path, SinkDescription, LinearVolume(GetVolume()),
                                             PrerollTimeout, std::move(notice), std::move(gainOf));
    } catch (const StreamRefused& refused) {
        std::lock_guard lock(Lock);
        OpenLostOutput = dynamic_cast<const OutputFailed*>(&refused) != nullptr;
        OpenProblem = OpenLostOutput ? refused.what() : "";
        return std::nullopt;
    }
    std::unique_ptr<GstStream> retired;
    std::lock_guard lock(Lock);
    retired = TakeRetired(false);
    OpenLostOutput = false;
    while (NextId == 0 || Streams.contains(NextId))
        ++NextId;
    const DeviceId id = NextId++;
    // A SetVolume during the preroll missed this stream; it is in the word by now.
    stream->SetVolume(StreamGain(id));
    Streams.emplace(id, std::move(stream));
    return id;
}

bool GstAudioDevice::Play(DeviceId id) {
    return WithStream(id, false, [](GstStream& stream) { return stream.Play(); });
}

bool GstAudioDevice::Pause(DeviceId id) {
    std::unique_ptr<GstStream> retired; // goes after the lock is released
    std::lock_guard lock(Lock);
    const auto found = Streams.find(id);
    if (found == Streams.end())
        return false;
    // A stream that has ended holds its end already; left running, it keeps the output going
    // for the track after it (a track change stops the old stream before closing it).
    if (found->second->HasEnded())
        return true;
    // The output goes quiet: nothing is left to hand over to.
    retired = TakeRetired(true);
    return found->second->Pause();
}

bool GstAudioDevice::Stop(DeviceId id) {
    // Holding without a seek: the next play continues from here.
    return Pause(id);
}

bool GstAudioDevice::Close(DeviceId id) {
    std::unique_ptr<GstStream> stream;
    std::unique_ptr<GstStream> stale;
    {
        std::lock_guard lock(Lock);
        const auto found = Streams.find(id);
        if (found == Streams.end())
            return false;
        stream = std::move(found->second);
        Streams.erase(found);
        // Where this stream's output broke, a handed-over one has lost it too, even one that
        // had ended and so was told nothing; it goes now, not to hold on to the dead connection.
        if (stream->OutputBroke())
            stale = std::move(Retired);
        if (stream->Silence()) {
            std::swap(stream, Retired);
            RetiredAt = std::chrono::steady_clock::now();
        }
    }
    // Torn down outside the lock: the state change to NULL joins the streaming threads.
    stream.reset();
    stale.reset();
    return true;
}

std::optional<std::uint32_t> GstAudioDevice::Position(DeviceId id) {
    return WithStream(id, std::optional<std::uint32_t>(),
                      [](GstStream& stream) { return stream.Position(); });
}

bool GstAudioDevice::Ended(DeviceId id) {
    return WithStream(id, false, [](GstStream& stream) { return stream.HasEnded(); });
}

bool GstAudioDevice::OutputLost() {
    std::lock_guard lock(Lock);
    return OpenLostOutput || std::any_of(Streams.begin(), Streams.end(), [](const auto& entry) {
               return entry.second->OutputBroke();
           });
}

std::string GstAudioDevice::OutputProblem() {
    std::lock_guard lock(Lock);
    if (OpenLostOutput)
        return OpenProblem;
    for (const auto& [id, stream] : Streams)
        if (stream->OutputBroke())
            return stream->Problem();
    return {};
}

void GstAudioDevice::SetNext(DeviceId id, const std::string& path) {
    WithStream(id, false, [&](GstStream& stream) {
        stream.SetNext(path);
        return true;
    });
}

std::string GstAudioDevice::NowPlaying(DeviceId id) {
    return WithStream(id, std::string(), [](GstStream& stream) { return stream.NowPlaying(); });
}

bool GstAudioDevice::Starting(DeviceId id) {
    return WithStream(id, false, [](GstStream& stream) { return stream.IsStarting(StartGrace); });
}

std::optional<StreamReading> GstAudioDevice::Reading(DeviceId id) {
    return WithStream(id, std::optional<StreamReading>(),
                      [](GstStream& stream) { return stream.Reading(); });
}

void GstAudioDevice::SetVolume(std::uint32_t word) {
    VolumeWord.store(word);
    std::lock_guard lock(Lock);
    for (auto& [id, stream] : Streams)
        stream->SetVolume(StreamGain(id));
}

double GstAudioDevice::StreamGain(DeviceId id) const noexcept {
    const double volume = LinearVolume(VolumeWord.load());
    return id == Spared ? volume : volume * DuckGain;
}

void GstAudioDevice::Duck(double gain, std::chrono::milliseconds ramp, DeviceId spared) {
    {
        std::lock_guard lock(Lock);
        Spared = spared;
        // The spared stream plays at the full volume at once, whatever the others do.
        const auto found = Streams.find(spared);
        if (found != Streams.end())
            found->second->SetVolume(StreamGain(spared));
    }
    DuckRamp.MoveTo(gain, ramp);
}

void GstAudioDevice::ApplyDuck(double gain) {
    std::lock_guard lock(Lock);
    DuckGain = gain;
    for (auto& [id, stream] : Streams)
        if (id != Spared)
            stream->SetVolume(StreamGain(id));
}

std::unique_ptr<AudioDevice> CreateGstAudioDevice(const std::string& sinkDescription) {
    return std::make_unique<GstAudioDevice>(sinkDescription);
}

} // namespace Platform
