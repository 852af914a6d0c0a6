/*
 * Runs a private PulseAudio server with null sinks and records what they play. The constructor
 * starts the daemon in a fresh runtime directory, waits until its socket accepts, and only then
 * sets PULSE_SERVER for the whole process, so children that inherit the environment must be
 * started afterwards. StartRecording runs one parec per sink, writing raw samples to a file that
 * Recorded reads back. The destructor undoes this in reverse, and the recordings go with it.
 */
#include "PulseSupport.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Bench {

namespace fs = std::filesystem;

namespace {

// Connects rather than looking for the file, because a socket's file can exist before anyone
// listens on it.
bool Accepts(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the one byte held back keep the path terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

PulseServer::PulseServer(const std::vector<std::string>& sinks) {
    // The socket's path must stay short, so the runtime directory lies in the temporary
    // directory rather than the data directory; the recordings go to the latter.
    std::string pattern = (fs::temp_directory_path() / "sonvex-pulse-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so Runtime can be taken from the
    // string only after this call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a runtime directory for pulseaudio");
    Runtime = pattern;
    ::chmod(Runtime.c_str(), 0755);
    Recordings = NewRunDirectory("pulse");
    fs::create_directories(Runtime / "home");
    const std::string socketPath = (Runtime / "native").string();
    Server = "unix:" + socketPath;

    // With "-n" the default script is not loaded, so the server has just the modules given below
    // by "-L".
    std::vector<std::string> argv{"pulseaudio",        "-n",
                                  "--daemonize=no",    "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--log-target=stderr"};
    for (const auto& sink : sinks)
        argv.insert(argv.end(), {"-L", "module-null-sink sink_name=" + sink});
    argv.insert(argv.end(), {"-L", "module-stream-restore", "-L",
                             "module-native-protocol-unix auth-anonymous=1 socket=" + socketPath});
    const auto home = (Runtime / "home").string();
    Spawn how;
    // Home, configuration and state all lie in the runtime directory, which keeps the user's own
    // PulseAudio settings out of the measurement.
    how.Environment = {"HOME=" + home,
                       "XDG_RUNTIME_DIR=" + Runtime.string(),
                       "XDG_CONFIG_HOME=" + home,
                       "PULSE_RUNTIME_PATH=" + (Runtime / "runtime").string(),
                       "PULSE_STATE_PATH=" + (Runtime / "state").string(),
                       "PULSE_SERVER=",
                       "DBUS_SESSION_BUS_ADDRESS="};
    how.Errors = Recordings / "pulseaudio.log";
    Daemon = std::make_unique<Child>(argv, how);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!Accepts(socketPath)) {
        if (!Daemon->Alive() || Clock::now() > deadline)
            throw std::runtime_error("pulseaudio did not start: " + ReadFile(how.Errors));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Anyone may connect: the peer may run as another user.
    ::chmod(socketPath.c_str(), 0777);
    // The service, its children and the peer find the server here.
    ::setenv("PULSE_SERVER", Server.c_str(), 1);
}

PulseServer::~PulseServer() {
    ::unsetenv("PULSE_SERVER");
    // Recorders are clients of the server, so they go before it; the directories go last, once
    // nothing writes there.
    Recorders.clear();
    if (Daemon)
        Daemon->Stop();
    std::error_code ignored;
    fs::remove_all(Runtime, ignored);
    fs::remove_all(Recordings, ignored);
}

void PulseServer::StartRecording(const std::string& sink) {
    Spawn how;
    how.Output = Recordings / (sink + ".raw");
    // "--raw" leaves out any file header, and mono s16le makes each sample two bytes, 88200 bytes
    // a second. Recorded relies on both.
    Recorders[sink] = std::make_unique<Child>(
        std::vector<std::string>{"parec", "--server=" + Server, "--device=" + sink + ".monitor",
                                 "--format=s16le", "--rate=" + std::to_string(RecordingRate),
                                 "--channels=1", "--raw"},
        how);
}

std::vector<std::int16_t> PulseServer::Recorded(const std::string& sink) const {
    if (!Recorders.contains(sink))
        return {};
    const std::string bytes = ReadFile(Recordings / (sink + ".raw"));
    // The recorder may still be writing; an odd last byte is dropped, so 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. Going through
    // unsigned char stops a low byte of 0x80 or more from spreading its sign over the high one.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i])) |
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    return samples;
}

} // namespace Bench
