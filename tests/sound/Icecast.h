#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>

namespace TestSupport {

// An Icecast server of the test's own on 127.0.0.1 at a free port, its configuration, logs and
// nothing else in a directory of its own; no directory listing. Run as root it changes to
// "nobody", as Icecast insists.
class IcecastServer {
public:
    static constexpr const char* Password = "hackme-test";
    // What a listener gets on connecting: live data only, or Icecast's default burst of the
    // last 64 KB sent, which replays seconds of the recent past.
    enum class Burst { None, Default };

    explicit IcecastServer(Burst burst = Burst::None); // started, listening
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Gone at once, as a server that crashed or a port that is blocked: every connection fails.
    void Stop();
    // Back on the same port; throws when it does not come up.
    void Start();

    std::uint16_t Port() const noexcept { return ListenPort; }
    std::string Url(const std::string& mount) const;
    // Waits until `mount` has its source and answers a listener; throws after 20 s. A
    // service that asked before would find no stream there and fall back at once.
    void WaitForMount(const std::string& mount) const;
    // The title an MP3 mount's listeners receive in the ICY metadata from now on, set as a
    // broadcaster's software does through the admin interface; throws when it is refused.
    void SetTitle(const std::string& mount, const std::string& title) const;

private:
    TempDir Dir;
    std::uint16_t ListenPort = 0;
    std::unique_ptr<ChildProgram> Process;
};

// A live sine tone, Ogg Vorbis or MP3, fed to a mount of an Icecast server by GStreamer's
// shout2send; it can go quiet, hold its data back (the connection stays) or go away.
class ToneSource {
public:
    enum class Format { Vorbis, Mp3 };

    ToneSource(const IcecastServer& server, const std::string& mount, int hz,
               Format format = Format::Vorbis);
    ~ToneSource();
    ToneSource(const ToneSource&) = delete;
    ToneSource& operator=(const ToneSource&) = delete;

    void Mute(bool mute);
    // Holds the data back, connected; Resume sends again.
    void Hold();
    void Resume();

private:
    GstElement* Pipeline = nullptr;
    GstElement* Volume = nullptr;
};

} // namespace TestSupport
