/*
 * Runs a private PulseAudio daemon with null sinks and records what is played into them. The
 * daemon listens on a Unix socket in its own runtime directory, and its address is exported
 * through PULSE_SERVER so that clients in this process and its children find it. Each recording is
 * a parec child writing raw samples to a file, which can be read back while it grows. After Kill,
 * both Start and StartRecording are needed before anything is recorded again.
 */
#include "PulseServer.h"

#include "LineClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

using namespace std::chrono_literals;

namespace {

// A real connection is tried because a socket file can exist with nobody listening on it.
bool Accepts(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct was zeroed and one byte is left over, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

SinkRecording::SinkRecording(const std::string& server, const std::string& sink, int rate,
                             bool asPlayersSet) {
    std::vector<std::string> argv{"parec",
                                  "--server=" + server,
                                  "--device=" + sink + ".monitor",
                                  "--format=s16le",
                                  "--rate=" + std::to_string(rate),
                                  "--channels=1",
                                  "--raw"};
    // A recorder's latency request also affects the sink's timing, so it is left out when the
    // players alone are to set it.
    if (!asPlayersSet)
        argv.push_back("--latency-msec=20");
    Recorder = std::make_unique<ChildProgram>(argv);
}

std::vector<std::int16_t> SinkRecording::Recorded() const {
    const std::string bytes = ReadFile(Recorder->OutFile());
    // Integer division drops a half-written last sample: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i])) |
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    return samples;
}

PulseServer::PulseServer(std::vector<std::string> sinks)
    : Sinks(std::move(sinks)), SocketPath(Runtime / "native") {
    Server = "unix:" + SocketPath;
    MakeDirectory(Runtime / "home");
    // The variable is set only once the daemon answers, so a failed start leaves the environment
    // as it was.
    Start();
    ::setenv("PULSE_SERVER", Server.c_str(), 1);
}

void PulseServer::Start() {
    // Everything the daemon keeps goes into its own directory; nothing of the user's is read.
    const std::map<std::string, std::string> environment{
        {"HOME", Runtime / "home"},
        {"XDG_RUNTIME_DIR", Runtime.Path()},
        {"XDG_CONFIG_HOME", Runtime / "home"},
        {"PULSE_RUNTIME_PATH", Runtime / "runtime"},
        {"PULSE_STATE_PATH", Runtime / "state"},
        {"PULSE_SERVER", ""},
        {"DBUS_SESSION_BUS_ADDRESS", ""},
    };
    // The sinks first, so they exist by the time a client can connect. The stream-restore module
    // is there as in a stock set-up: it hands what was done to one stream on to the next.
    std::vector<std::string> argv{"pulseaudio",        "-n",
                                  "--daemonize=no",    "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--log-target=stderr"};
    for (const auto& sink : Sinks)
        argv.insert(argv.end(), {"-L", "module-null-sink sink_name=" + sink});
    argv.insert(argv.end(), {"-L", "module-stream-restore", "-L",
                             "module-native-protocol-unix auth-anonymous=1 socket=" + SocketPath});
    Daemon = std::make_unique<ChildProgram>(argv, environment);
    // The wait also ends when the daemon dies, so a bad start fails at once instead of after 20 s;
    // the second check tells that case from success.
    if (!WaitFor([&] { return Accepts(SocketPath) || !Daemon->Running(); }, 20s) ||
        !Daemon->Running())
        throw std::runtime_error("pulseaudio did not start: " + Daemon->Err());
}

void PulseServer::Kill() {
    // The recording so far goes too: Recorded returns nothing until StartRecording is called
    // again.
    Recorder.reset();
    Daemon->Signal(SIGKILL);
    // SIGKILL leaves the daemon no chance to remove its socket, so the file is unlinked here once
    // the process has ended.
    Daemon->Wait(10s);
    ::unlink(SocketPath.c_str());
}

PulseServer::~PulseServer() {
    ::unsetenv("PULSE_SERVER");
    Recorder.reset();
    if (Daemon) {
        Daemon->Signal(SIGTERM);
        Daemon->Wait(10s);
    }
}

void PulseServer::StartRecording(int rate, Latency latency) {
    // Records the first sink only, and a new call replaces the earlier recording.
    Recorder = Record(Sinks.front(), rate, latency);
}

std::vector<std::int16_t> PulseServer::Recorded() const {
    return Recorder ? Recorder->Recorded() : std::vector<std::int16_t>{};
}

// The caller owns this recording; Kill and StartRecording do not touch it.
std::unique_ptr<SinkRecording> PulseServer::Record(const std::string& sink, int rate,
                                                   Latency latency) const {
    return std::make_unique<SinkRecording>(Server, sink, rate, latency == Latency::AsPlayersSet);
}

} // namespace TestSupport
