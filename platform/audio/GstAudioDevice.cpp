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
    Fades.Clear();
    std::map<DeviceId, std::unique_ptr<GstStream>> streams;
    std::map<DeviceId, std::unique_ptr<GstStream>> fading;
    std::unique_ptr<GstStream> retired;
    {
        std::lock_guard lock(Lock);
        streams.swap(Streams);
        fading.swap(Fading);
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
    std::chrono::milliseconds fade{0};
    {
        std::lock_guard lock(Lock);
        notice = EndNotice;
        gainOf = GainOf;
        fade = std::exchange(OpenFade, std::chrono::milliseconds(0));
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
        // One that fades in is silent from its first sample on: prerolling passes some of it.
        stream = std::make_unique<GstStream>(path, SinkDescription,
                                             fade.count() > 0 ? 0.0 : LinearVolume(GetVolume()),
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
    if (fade.count() > 0) {
        stream->SetFade(0.0);
        Rising[id] = fade;
    }
    // A SetVolume during the preroll missed this stream; it is in the word by now.
    stream->SetVolume(StreamGain(id));
    Streams.emplace(id, std::move(stream));
    return id;
}

bool GstAudioDevice::Play(DeviceId id) {
    std::chrono::milliseconds rise{0};
    std::map<DeviceId, std::chrono::milliseconds> falling;
    const bool playing = WithStream(id, false, [&](GstStream& stream) {
        if (const auto found = Rising.find(id); found != Rising.end()) {
            rise = found->second;
            Rising.erase(found);
            falling.swap(Falling);
        }
        return stream.Play();
    });
    // The two cross from the moment the new one is heard: its open, its preroll and the sound
    // server's start of a new stream take a while, longer on a busy machine.
    if (rise.count() > 0) {
        {
            std::lock_guard lock(Lock);
            Awaited = id;
            AwaitedSince = std::chrono::steady_clock::now();
        }
        Fades.Start(id, true, rise, true);
    }
    for (const auto& [going, fall] : falling)
        Fades.Start(going, false, fall, rise.count() > 0);
    return playing;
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
        Rising.erase(id);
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
    for (auto* streams : {&Streams, &Fading})
        for (auto& [id, stream] : *streams)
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
    for (auto* streams : {&Streams, &Fading})
        for (auto& [id, stream] : *streams)
            if (id != Spared)
                stream->SetVolume(StreamGain(id));
}

bool GstAudioDevice::FadeOut(DeviceId id, std::chrono::milliseconds over) {
    {
        std::lock_guard lock(Lock);
        const auto found = Streams.find(id);
        if (found == Streams.end() || found->second->HasEnded())
            return false;
        found->second->IgnoreEnd();
        Fading.emplace(id, std::move(found->second));
        Streams.erase(found);
        Rising.erase(id);
        Falling[id] = over;
    }
    return true;
}

void GstAudioDevice::FadeIn(std::chrono::milliseconds over) {
    std::map<DeviceId, std::chrono::milliseconds> falling;
    {
        std::lock_guard lock(Lock);
        OpenFade = over;
        if (over.count() <= 0)
            falling.swap(Falling);
    }
    // Nothing is to come in: the streams going out fall from now.
    for (const auto& [id, fall] : falling)
        Fades.Start(id, false, fall);
}

void GstAudioDevice::EndFades() {
    // No step may come after the shares set here.
    Fades.Clear();
    std::map<DeviceId, std::unique_ptr<GstStream>> going;
    {
        std::lock_guard lock(Lock);
        going.swap(Fading);
        Rising.clear();
        Falling.clear();
        OpenFade = std::chrono::milliseconds(0);
        for (auto& [id, stream] : Streams)
            stream->SetFade(1.0);
    }
    // Torn down outside the lock, as in Close.
}

void GstAudioDevice::ApplyFade(DeviceId id, double share) {
    std::lock_guard lock(Lock);
    for (auto* streams : {&Streams, &Fading})
        if (const auto found = streams->find(id); found != streams->end())
            found->second->SetFade(share);
}

void GstAudioDevice::Faded(DeviceId id) {
    std::unique_ptr<GstStream> stream;
    {
        std::lock_guard lock(Lock);
        const auto found = Fading.find(id);
        if (found == Fading.end())
            return;
        stream = std::move(found->second);
        Fading.erase(found);
    }
}

bool GstAudioDevice::CrossingHeard() {
    std::lock_guard lock(Lock);
    const auto found = Streams.find(Awaited);
    // A stream that never starts within the grace holds no crossing up: the fall goes on.
    bool heard = found == Streams.end() || found->second->HasEnded() ||
                 std::chrono::steady_clock::now() - AwaitedSince > StartGrace;
    if (!heard) {
        const auto position = found->second->Position();
        heard = position && *position > 0;
    }
    if (heard)
        Awaited = 0;
    return heard;
}

std::optional<std::uint32_t> GstAudioDevice::Duration(DeviceId id) {
    return WithStream(id, std::optional<std::uint32_t>(),
                      [](GstStream& stream) { return stream.Duration(); });
}

std::unique_ptr<AudioDevice> CreateGstAudioDevice(const std::string& sinkDescription) {
    return std::make_unique<GstAudioDevice>(sinkDescription);
}

} // namespace Platform
