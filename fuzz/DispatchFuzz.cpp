// Command lines taken apart and carried out by the service's own dispatch, against a recording
// audio device and the real files of an application directory, with one client connected.
//
// The player thread is started on a directory whose configured folder does not exist, so its
// start stops at the folder step: the server listens on a free port, the device and the track
// player exist, and the thread body has returned. This thread then dispatches as the player
// thread would, being the only one that touches the state.
#include "FuzzSupport.h"
#include "Messages.h"
#include "PlayThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts everything and keeps only a count, so a long run stays small.
class CountingDevice : public Platform::AudioDevice {
public:
    std::optional<Platform::DeviceId> Open(const std::string&) override {
        ++Calls;
        return 7;
    }
    bool Play(Platform::DeviceId) override { return ++Calls > 0; }
    bool Pause(Platform::DeviceId) override { return ++Calls > 0; }
    bool Stop(Platform::DeviceId) override { return ++Calls > 0; }
    bool Close(Platform::DeviceId) override { return ++Calls > 0; }
    std::optional<std::uint32_t> Position(Platform::DeviceId) override {
        return static_cast<std::uint32_t>(++Calls);
    }
    bool HasVolumeControl() override { return true; }
    std::uint32_t GetVolume() override { return Word; }
    void SetVolume(std::uint32_t word) override { Word = word; }

    std::atomic<std::uint32_t> Word{0};
    std::atomic<unsigned long> Calls{0};
};

void Write(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A client on 127.0.0.1 that reads and drops everything, so broadcasts really go out.
void ConnectDrainingClient(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    // Lives as long as the process, like the service it reads from.
    std::thread([fd] {
        char buffer[65536];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }).detach();
}

bool Logged(const std::string& appPath, const std::string& message) {
    std::ifstream in(appPath + "log.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(message) != std::string::npos;
}

TPlayThread* Service() {
    static TPlayThread* service = [] {
        const std::string app = Fuzz::ScratchDirectory();
        // A folder that is no plain name stops the start at the folder step (one that is only
        // missing or empty is waited for), so the cycle never runs and the fuzzer's thread is
        // the only one to dispatch.
        Write(app + "settings.ini", "[MAIN]\r\nport=0\r\nfolder=../music\r\nvolume=100\r\n");
        for (const char* name :
             {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
            Write(app + name, "");
        std::filesystem::create_directories(app + "music/Demo");
        std::filesystem::create_directories(app + "music/Jazz");
        std::filesystem::create_directories(app + "music/Empty");
        Write(app + "music/Demo/a.wav", "");
        Write(app + "music/Demo/b.wav", "");
        Write(app + "music/Jazz/j.wav", "");
        Write(app + "music/note.txt", "");
        // Written an hour ago, as far as the service can tell: it leaves a file written in the
        // last seconds for later, as one still being copied.
        for (const char* track : {"music/Demo/a.wav", "music/Demo/b.wav", "music/Jazz/j.wav"})
            std::filesystem::last_write_time(
                app + track, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

        PlayThreadOptions options;
        options.AppPath = app;
        options.Seed = 1;
        options.MakeDevice = [](const std::string&) { return std::make_unique<CountingDevice>(); };
        // Never freed: the process ends with it.
        auto* thread = new TPlayThread(std::move(options));
        for (int i = 0; i < 500 && !Logged(app, "не удалось инициализировать звуковое устройство");
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Fuzz::Check(Logged(app, "не удалось инициализировать звуковое устройство"),
                    "the start did not stop at the folder step");
        // The body returns right after that line.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ConnectDrainingClient(thread->ListeningPort());
        thread->Dispatch("fcu Demo");
        thread->Dispatch("trs ply");
        return thread;
    }();
    return service;
}

void CheckState(TPlayThread& t) {
    Fuzz::Check(t.SheduleDays.size() == t.SheduleFrom.size() &&
                    t.SheduleFrom.size() == t.SheduleTo.size() &&
                    t.SheduleTo.size() == t.SheduleFolders.size(),
                "schedule lists out of step");
    Fuzz::Check(!t.Folder.empty() && std::filesystem::is_directory(t.AppPath + "music/" + t.Folder),
                "the folder is not a playlist folder", t.Folder);
    Fuzz::Check(std::find(t.Tracks.begin(), t.Tracks.end(), t.CurrentTrack) != t.Tracks.end(),
                "the current track is not in the list", t.CurrentTrack);
    Fuzz::Check(t.Commands.Waiting() == 0, "the mailbox filled up on its own");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TPlayThread& t = *Service();
    Fuzz::Input input(data, size);
    for (int i = 0; i < 32 && !input.Empty(); ++i) {
        const std::string line(input.Until('\n'));
        if (line.empty() || line.size() > Protocol::MaxLineLength)
            continue;
        t.Dispatch(line);
        CheckState(t);
    }
    // Keep the schedule and its files small over a long run.
    if (t.SheduleFrom.size() > 64) {
        {
            const std::lock_guard guard(t.StateLock);
            t.SheduleDays.clear();
            t.SheduleFrom.clear();
            t.SheduleTo.clear();
            t.SheduleFolders.clear();
        }
        t.SaveShedule();
    }
    return 0;
}
