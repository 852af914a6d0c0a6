/*
 * Runs a private MPD for a measurement and drives it over its line protocol. The Mpd constructor
 * links the tracks, chooses the user, writes the configuration, starts the daemon and polls the
 * port, so a constructed object already accepts clients. PlayAll then opens an MpdClient of its
 * own and goes through database update, queue and playback, polling the status in between. On one
 * connection an answer has to be read to its end before the next command's answer can be told
 * apart.
 */
#include "MpdSupport.h"

#include <cstdio>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Bench {

namespace fs = std::filesystem;

std::string MpdVersion() {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("mpd --version 2>/dev/null", "r"), ::pclose);
    char line[256] = {};
    // When the shell finds no mpd, popen still succeeds and the pipe is merely empty, so fgets has
    // to be checked as well as the pipe.
    if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr)
        return "mpd not found";
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

namespace {

// Every report of a program that measures MPD names the version it measured.
[[maybe_unused]] const bool VersionNoted =
    (benchmark::AddCustomContext("mpd_version", MpdVersion()), true);

} // namespace

MpdClient::MpdClient(std::uint16_t port) : Socket(Connect(port)) {
    if (Socket < 0)
        throw std::runtime_error("MPD refused the connection");
    Lines = std::make_unique<LineReader>(Socket);
    // The greeting has to be consumed here: a line such as "OK MPD 0.23.0" is not equal to "OK",
    // so the first Command would otherwise take it for a line of its answer.
    const auto greeting = Lines->Next(Clock::now() + std::chrono::seconds(10));
    if (!greeting || !greeting->first.starts_with("OK MPD "))
        throw std::runtime_error("no greeting from MPD");
}

MpdClient::~MpdClient() {
    ::close(Socket);
}

// Leaves the answer unread. The caller must take it from Reader() up to "OK" or "ACK", or the next
// Command returns these leftovers as its own.
void MpdClient::Send(std::string_view command) {
    SendAll(Socket, std::string(command) + "\n");
}

std::vector<std::string> MpdClient::Command(std::string_view command,
                                            std::chrono::milliseconds timeout) {
    Send(command);
    // One deadline covers the whole answer, so a slow trickle of lines does not extend the wait.
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> answer;
    for (;;) {
        auto line = Lines->Next(deadline);
        if (!line)
            throw std::runtime_error("no answer from MPD to " + std::string(command));
        if (line->first == "OK")
            return answer;
        if (line->first.starts_with("ACK"))
            throw std::runtime_error("MPD: " + line->first);
        answer.push_back(std::move(line->first));
    }
}

namespace {

// Whether another user may read `path`: every directory above it searchable, and it readable,
// by others.
bool OthersReach(const fs::path& path) {
    // Climbs from the path to the root and stops at the first refusal. A file of mode 0644 passes;
    // a directory of mode 0750 fails for lack of the others' execute bit, while 0711 is enough, as
    // passing through needs no listing.
    for (auto at = fs::absolute(path);; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0)
            return false;
        const bool directory = S_ISDIR(info.st_mode);
        if ((info.st_mode & (directory ? S_IXOTH : S_IROTH)) == 0)
            return false;
        if (at == at.root_path())
            return true;
    }
}

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace

Mpd::Mpd(const std::vector<fs::path>& tracks, const std::string& output)
    : Directory(NewRunDirectory("mpd")), ListenPort(FreePort()) {
    const auto music = Directory / "music";
    LinkTracks(tracks, music);
    std::string user;
    if (::geteuid() == 0) {
        ::chmod(Directory.c_str(), 0755);
        const passwd* nobody = ::getpwnam("nobody");
        // Checked before the configuration is written, because MPD started as a user who cannot
        // read the tracks would have nothing to play. One unreadable track is enough to keep it
        // root.
        bool reachable = nobody != nullptr && OthersReach(music);
        for (const auto& track : tracks)
            reachable = reachable && OthersReach(music / track.filename());
        if (reachable) {
            // Its own directory becomes nobody's, for the database, state and log.
            ::chown(Directory.c_str(), nobody->pw_uid, nobody->pw_gid);
            user = "user \"nobody\"\n";
        } else {
            Root = true;
        }
    }
    const auto config = Directory / "mpd.conf";
    WriteFile(config, "music_directory " + Quoted(music) + "\n" + "db_file " +
                          Quoted(Directory / "database") + "\n" + "state_file " +
                          Quoted(Directory / "state") + "\n" + "log_file " +
                          Quoted(Directory / "log") + "\n" + user +
                          "bind_to_address \"127.0.0.1\"\n"
                          "port \"" +
                          std::to_string(ListenPort) +
                          "\"\n"
                          "zeroconf_enabled \"no\"\n"
                          "auto_update \"no\"\n"
                          "audio_output {\n" +
                          output + "\n}\n");
    Spawn how;
    how.Errors = Directory / "stderr";
    Daemon = std::make_unique<Child>(
        std::vector<std::string>{"mpd", "--no-daemon", "--stderr", config.string()}, how);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        const int s = Connect(ListenPort);
        if (s >= 0) {
            ::close(s);
            break;
        }
        // A daemon that has exited ends the wait at once instead of using up the 20 seconds; its
        // stderr and log go into the message, since the directory is not reported.
        if (!Daemon->Alive() || Clock::now() > deadline)
            throw std::runtime_error("MPD did not start: " + ReadFile(how.Errors) +
                                     ReadFile(Directory / "log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Mpd::~Mpd() {
    if (Daemon)
        Daemon->Stop();
    std::error_code ignored;
    fs::remove_all(Directory, ignored);
}

void Mpd::PlayAll(int volume, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    MpdClient client(ListenPort);
    // Asks afresh on each call and returns what follows the key: "state: play" with the key
    // "state: " gives "play". A field MPD leaves out gives an empty string.
    const auto status = [&client](std::string_view key) {
        for (const auto& line : client.Command("status"))
            if (line.starts_with(key))
                return line.substr(key.size());
        return std::string();
    };
    const auto waitFor = [&](auto done, const char* what) {
        while (!done()) {
            if (Clock::now() > deadline)
                throw std::runtime_error(std::string("MPD: ") + what + "\n" +
                                         ReadFile(Directory / "log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    client.Command("update");
    // "update" only starts a job, and the field is present while it runs. Queueing earlier could
    // miss tracks not yet in the database.
    waitFor([&] { return status("updating_db: ").empty(); }, "the database update did not end");
    client.Command("clear");
    client.Command("add \"\"");
    client.Command("repeat 1");
    client.Command("play 0");
    // The state alone may say "play" before sound advances, so elapsed time must also have moved:
    // "0.000" waits on, "0.046" passes. A missing field reads as 0 through atof.
    waitFor(
        [&] { return status("state: ") == "play" && std::atof(status("elapsed: ").c_str()) > 0; },
        "no track plays");
    // A mixer on the sound server works only once the output is open: try until it takes.
    waitFor(
        [&] {
            try {
                client.Command("setvol " + std::to_string(volume));
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        },
        "the volume could not be set");
}

} // namespace Bench
