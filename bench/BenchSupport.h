#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Bench {

using Clock = std::chrono::steady_clock;

// Milliseconds between two moments, as a double.
double Ms(Clock::time_point from, Clock::time_point to);

// SONVEX_BENCH_QUICK set: shorter runs and fewer repetitions, for smoke tests.
bool Quick();

// Registers the median, min and max aggregates and the repetition count (fewer when quick).
benchmark::internal::Benchmark* Measured(benchmark::internal::Benchmark* bench, int repetitions);

// Where generated tracks and large music directories are kept between runs.
std::filesystem::path DataDirectory();

// Dates a track just made an hour back: the service leaves a file written in the last seconds
// for later, as one still being copied, and a benchmark's track is complete once made.
void Settled(const std::filesystem::path& track);

// An MP3 of the given length (sine tone) in the data directory, made once with gst-launch.
std::filesystem::path Mp3Track(int seconds, int frequency);
// A WAV of the given length (sine tone) in the data directory, made once.
std::filesystem::path WavTrack(int seconds, int frequency);
// A short WAV track in the data directory, made once.
std::filesystem::path ShortTrack();

// Puts the tracks into `folder` (made if missing): hard links where the file system allows,
// copies where it does not.
void LinkTracks(const std::vector<std::filesystem::path>& tracks,
                const std::filesystem::path& folder);

// A free TCP port on 127.0.0.1 at the moment of asking.
std::uint16_t FreePort();

// A new, empty directory in the data directory, named `prefix` and a unique tail.
std::filesystem::path NewRunDirectory(const std::string& prefix = "run");
void WriteFile(const std::filesystem::path& path, const std::string& text);
std::string ReadFile(const std::filesystem::path& path);

// The settings' default output: real decoding in real time, no sound.
inline constexpr const char* SilentOutput = "fakesink sync=true";

// A fresh application directory for one service run: settings.ini, empty schedule files, and
// a music directory (a copy of links to `music`, or music/Bench with `tracks` linked in).
class AppDir {
public:
    // `tracks` go into music/<folder>; the settings play that folder through `output`, with
    // `extra` lines ("name=value\r\n") added to their section.
    explicit AppDir(const std::vector<std::filesystem::path>& tracks,
                    const std::string& folder = "Bench", const std::string& output = SilentOutput,
                    const std::string& extra = "");
    // A ready-made music directory (kept in the data directory) linked as music/.
    AppDir(const std::filesystem::path& music, const std::string& folder);
    ~AppDir();
    AppDir(const AppDir&) = delete;
    AppDir& operator=(const AppDir&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::uint16_t Port() const { return ListenPort; }
    std::string Log() const;

private:
    void WriteSettings(const std::string& folder, const std::string& output = SilentOutput,
                       const std::string& extra = "");
    std::filesystem::path Root;
    std::uint16_t ListenPort;
};

// How a child starts: variables set in its environment ("NAME=value"), and files for its
// standard output and error (empty: discarded).
struct Spawn {
    std::vector<std::string> Environment;
    std::filesystem::path Output;
    std::filesystem::path Errors;
};

// A child process (the service, gst-launch-1.0, a peer) with its output discarded unless
// told; killed and reaped when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const Spawn& how = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return Id; }
    // SIGTERM, then waits; SIGKILL after `patience`.
    void Stop(std::chrono::milliseconds patience = std::chrono::seconds(10));
    bool Alive();
    // Waits for the end; the exit status (-1 when a signal ended it). `cpuSeconds` gets the
    // child's user and system time.
    int Wait(double* cpuSeconds = nullptr);

private:
    pid_t Id = -1;
    bool Reaped = false;
};

// The built service program.
std::string ServerProgram();

// Starts the service on `dir` and waits until it accepts a connection.
std::unique_ptr<Child> StartServer(const AppDir& dir);

// Waits until the service writes "работаю..." to its log; false on time-out.
bool WaitRunning(const AppDir& dir, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// What /proc tells about a process.
struct ProcessFigures {
    double CpuSeconds = 0; // utime + stime
    double RssAnonKiB = 0;
    double RssKiB = 0;
    int Threads = 0;
};
ProcessFigures ReadProcess(pid_t pid);
// CPU seconds of the process's live threads, to the nanosecond (the scheduler's own count;
// /proc's ticks of 10 ms are too coarse for a difference of a fraction of a millisecond a
// second).
double ThreadCpuSeconds(pid_t pid);
// The soft "Max open files" limit of a process.
long OpenFileLimit(pid_t pid);
// Whether a shared object whose path contains `name` is mapped into the process.
bool Maps(pid_t pid, std::string_view name);

// Raises this process's soft descriptor limit to its hard limit; returns the new soft limit.
long RaiseOpenFileLimit();

// A blocking connection to 127.0.0.1:port; -1 when refused.
int Connect(std::uint16_t port, bool nonBlocking = false);
void SendAll(int socket, std::string_view text);

// Reads from a blocking socket until a line starting with `prefix` has arrived completely;
// returns the number of lines seen. Throws on a closed connection or after `timeout`.
std::size_t ReadUntilLine(int socket, std::string_view prefix,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Lines from one socket, each stamped with the moment the read that completed it returned.
class LineReader {
public:
    explicit LineReader(int socket) : Socket(socket) {}
    int Fd() const { return Socket; }
    // Takes in whatever is waiting, without blocking; throws on a closed connection.
    void Fill();
    // The next line without its CR LF and when it came, waiting until `deadline`; nothing on
    // time-out.
    std::optional<std::pair<std::string, Clock::time_point>> Next(Clock::time_point deadline);
    // Whether a complete line is waiting (after Fill).
    bool Ready() const { return Taken < Lines.size(); }

private:
    int Socket;
    std::string Tail;
    std::vector<std::pair<std::string, Clock::time_point>> Lines;
    std::size_t Taken = 0;
};

// Many non-blocking clients watched through one epoll set, each with its unread tail.
class SaveWatch;

class ClientSet {
public:
    ~ClientSet();
    // Connects `count` clients one after the other, each once its first line has come,
    // draining all as it goes. Returns how many the service took (it stops at the first that
    // gets no line within 5 s).
    std::size_t Open(std::uint16_t port, std::size_t count);
    std::size_t Size() const { return Sockets.size(); }
    int Socket(std::size_t i) const { return Sockets[i]; }
    // Reads whatever is waiting on every socket and forgets it.
    void Drain(std::chrono::milliseconds quiet);
    // Waits until every client has received `line` (with CR LF), or until `timeout`. Records,
    // for each client, the moment it saw it; returns those moments (empty where none came).
    // With a watch, also waits until it has seen one complete save.
    std::vector<std::optional<Clock::time_point>> WaitForLine(std::string_view line,
                                                              std::chrono::milliseconds timeout,
                                                              class SaveWatch* watch = nullptr);

private:
    bool ReadInto(std::size_t index, std::string& tail);
    int Epoll = -1;
    std::vector<int> Sockets;
};

// Watches the application directory for the service's atomic write of settings.ini: a
// "shu" command saves the switch at once, so the temporary file's creation marks the moment
// the player thread carries the command out, and the close of the directory after its fsync
// (following the rename) marks the end of the save.
class SaveWatch {
public:
    struct Save {
        Clock::time_point Created;
        std::optional<Clock::time_point> Saved;
        bool Renamed = false;
    };

    explicit SaveWatch(const std::filesystem::path& directory);
    ~SaveWatch();
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;
    int Fd() const { return Inotify; }
    // Forgets pending events and past saves.
    void Clear();
    // Reads pending events, stamped `now`.
    void Read(Clock::time_point now);
    const std::vector<Save>& Saves() const { return Done; }

private:
    int Inotify = -1;
    std::vector<Save> Done;
};

} // namespace Bench
