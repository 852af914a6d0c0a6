/*
 * Prepares and drives benchmark runs of a network service on Linux: it makes test tones, lays out
 * a throwaway application directory, spawns the service and measures it from outside through
 * /proc, sockets and inotify. A run goes from AppDir, which picks a port and writes the settings,
 * to StartServer, which polls that port until a connection succeeds; clients then connect with
 * Connect or ClientSet. Deadlines and time stamps share one steady clock, so moments noted by
 * different helpers can be subtracted. Child, AppDir, ClientSet and SaveWatch release what they
 * hold in their destructors, so an exception thrown by a helper still ends the process and removes
 * the files.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Bench {

namespace fs = std::filesystem;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool Quick() {
    const char* value = std::getenv("SONVEX_BENCH_QUICK");
    // An empty value and exactly "0" count as off; anything else, even "00", turns quick mode on.
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

benchmark::internal::Benchmark* Measured(benchmark::internal::Benchmark* bench, int repetitions) {
    const auto least = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    const auto most = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };
    // One iteration per repetition with manual time means the benchmark body must report its own
    // duration through SetIterationTime. In quick mode the count is capped at 2, so 10 becomes 2
    // while 1 stays 1.
    return bench->Iterations(1)
        ->Repetitions(Quick() ? std::min(repetitions, 2) : repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", least)
        ->ComputeStatistics("max", most)
        ->ReportAggregatesOnly(true);
}

fs::path DataDirectory() {
    const char* configured = std::getenv("SONVEX_BENCH_DATA");
    // An empty variable is treated like an unset one, so the path cannot end up empty and relative
    // to the working directory.
    fs::path path = configured != nullptr && *configured != '\0'
                        ? fs::path(configured)
                        : fs::temp_directory_path() / "sonvex-bench-data";
    fs::create_directories(path);
    return path;
}

namespace {

// Runs a program to its end; its exit status.
int RunToEnd(const std::vector<std::string>& argv) {
    Child child(argv);
    return child.Wait();
}

} // namespace

void Settled(const fs::path& track) {
    fs::last_write_time(track, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

namespace {

// Encodes a sine tone with gst-launch-1.0 into `path`, through a temporary name so an
// interrupted run never leaves half a track.
fs::path MakeTrack(const fs::path& path, int seconds, int frequency, const std::string& encoder) {
    // A file found under this name is taken as it is, without looking at its contents. The callers
    // must therefore put whatever distinguishes one track from another into the name.
    if (fs::exists(path))
        return path;
    const auto temp = path.string() + ".part";
    // audiotestsrc gives 1024 samples per buffer at 44.1 kHz.
    const int buffers = (seconds * 44100 + 1023) / 1024;
    // The buffer count is rounded up so the tone is not shorter than asked: for 30 s, 1323000
    // samples need 1292 buffers, which hold 1323008. The arguments go to the program directly, not
    // through a shell, so "!" needs no quoting.
    std::vector<std::string> argv{"gst-launch-1.0",
                                  "-q",
                                  "audiotestsrc",
                                  "wave=sine",
                                  "freq=" + std::to_string(frequency),
                                  "volume=0.3",
                                  "num-buffers=" + std::to_string(buffers),
                                  "!",
                                  "audio/x-raw,rate=44100,channels=2",
                                  "!",
                                  "audioconvert"};
    // Each word of the encoder becomes a pipeline element of its own with a "!" before it, so a
    // property such as "name=value" cannot be passed here as a separate word.
    std::istringstream words(encoder);
    for (std::string word; words >> word;) {
        argv.push_back("!");
        argv.push_back(word);
    }
    argv.insert(argv.end(), {"!", "filesink", "location=" + temp});
    if (RunToEnd(argv) != 0)
        throw std::runtime_error("gst-launch-1.0 could not make " + path.string());
    // The final name appears only after a zero exit status, and the temporary file sits beside it,
    // so the rename stays within one directory.
    fs::rename(temp, path);
    Settled(path);
    return path;
}

} // namespace

fs::path Mp3Track(int seconds, int frequency) {
    return MakeTrack(DataDirectory() / ("tone-" + std::to_string(frequency) + "-" +
                                        std::to_string(seconds) + "s.mp3"),
                     seconds, frequency, "lamemp3enc");
}

fs::path WavTrack(int seconds, int frequency) {
    return MakeTrack(DataDirectory() / ("tone-" + std::to_string(frequency) + "-" +
                                        std::to_string(seconds) + "s.wav"),
                     seconds, frequency, "wavenc");
}

// The name does not carry the frequency, so a different tone here would need a new name as well;
// otherwise MakeTrack would go on returning the file made earlier.
fs::path ShortTrack() {
    return MakeTrack(DataDirectory() / "tone-30s.wav", 30, 440, "wavenc");
}

std::uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname then fills in the number it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no free port");
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

fs::path NewRunDirectory(const std::string& prefix) {
    // mkdtemp replaces the X characters inside this very string, so after the call it holds the
    // name of the directory that was created.
    std::string pattern = (DataDirectory() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a run directory");
    return pattern;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open also leaves the stream in a failed state, so this one test covers it too.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    // A file that is missing or cannot be opened gives an empty string rather than an error.
    // WaitRunning relies on this while the log does not exist yet.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void LinkTracks(const std::vector<fs::path>& tracks, const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& track : tracks) {
        std::error_code error;
        // A hard link shares the inode of the original, so it also shows the modification time
        // that Settled gave the track.
        fs::create_hard_link(track, folder / track.filename(), error);
        // Any link error leads to a copy, and copy_file refuses to overwrite. Two tracks with the
        // same file name therefore end in an exception instead of one silently replacing the
        // other.
        if (error)
            fs::copy_file(track, folder / track.filename());
    }
}

AppDir::AppDir(const std::vector<fs::path>& tracks, const std::string& folder,
               const std::string& output, const std::string& extra)
    : Root(NewRunDirectory()), ListenPort(FreePort()) {
    LinkTracks(tracks, Root / "music" / folder);
    WriteSettings(folder, output, extra);
}

AppDir::AppDir(const fs::path& music, const std::string& folder)
    : Root(NewRunDirectory()), ListenPort(FreePort()) {
    // The directory is shared between runs through a symbolic link, so nothing is copied however
    // large it is.
    fs::create_directory_symlink(music, Root / "music");
    WriteSettings(folder);
}

AppDir::~AppDir() {
    std::error_code ignored;
    // remove_all deletes a symbolic link without following it, so a shared music directory
    // survives the run. The error code form is used because a destructor must not throw.
    fs::remove_all(Root, ignored);
}

void AppDir::WriteSettings(const std::string& folder, const std::string& output,
                           const std::string& extra) {
    // `extra` lands directly after the output line, still inside [MAIN], so each of its lines must
    // bring its own CR LF and must not open another section unless that is wanted.
    WriteFile(Root / "settings.ini",
              "[MAIN]\r\nport=" + std::to_string(ListenPort) + "\r\nfolder=" + folder +
                  "\r\nvolume=30000\r\nshuffle=0\r\noutput=" + output + "\r\n" + extra);
    for (const char* name : {"SheduleDay", "SheduleFrom", "SheduleTo", "SheduleFolders"})
        WriteFile(Root / (std::string(name) + ".ini"), "");
}

std::string AppDir::Log() const {
    return ReadFile(Root / "log.txt");
}

Child::Child(const std::vector<std::string>& argv, const Spawn& how) {
    // posix_spawnp takes pointers to mutable characters, hence a private copy of the arguments.
    // The strings must stay untouched once their addresses are in `args`.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& argument : copy)
        args.push_back(argument.data());
    args.push_back(nullptr);
    // This process's environment, with the given variables replacing their namesakes.
    std::vector<std::string> variables = how.Environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view existing(*entry);
        // The name keeps its "=" so that only the same variable is replaced: setting "LANGUAGE=ru"
        // must not drop an inherited "LANG=C", which would happen if the comparison used "LANG"
        // alone.
        const auto name = existing.substr(0, existing.find('=') + 1);
        if (std::none_of(how.Environment.begin(), how.Environment.end(),
                         [&](const std::string& set) { return set.starts_with(name); }))
            variables.emplace_back(existing);
    }
    // Pointers are collected only once `variables` is complete, because growing the vector may
    // move its strings and leave earlier pointers dangling.
    std::vector<char*> env;
    for (auto& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    const std::string out = how.Output.empty() ? "/dev/null" : how.Output.string();
    const std::string err = how.Errors.empty() ? "/dev/null" : how.Errors.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program is looked up in PATH when its name has no slash. The error number is the return
    // value, not errno. When this constructor throws, the destructor does not run, and there is no
    // child to reap.
    const int error = ::posix_spawnp(&Id, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    // Zero patience makes Stop send SIGKILL at once and skip its waiting loop, so a child still
    // running here gets no chance to shut down in order.
    Stop(std::chrono::milliseconds(0));
}

int Child::Wait(double* cpuSeconds) {
    int status = 0;
    rusage usage{};
    while (::wait4(Id, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Once reaped, the process number may be given to another process; this flag keeps Stop and
    // Alive from touching it again.
    Reaped = true;
    // Seconds and microseconds are summed separately: 1.2 s of user time and 0.3 s of system time
    // give 1 + 500000 / 1e6 = 1.5.
    if (cpuSeconds != nullptr)
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Child::Alive() {
    if (Reaped)
        return false;
    int status = 0;
    // Finding the child ended also reaps it and drops its exit status, so a caller that needs the
    // status or the CPU time should use Wait instead.
    if (::waitpid(Id, &status, WNOHANG) == Id)
        Reaped = true;
    return !Reaped;
}

void Child::Stop(std::chrono::milliseconds patience) {
    // The test on Id matters because kill with -1 addresses every process the caller may signal,
    // not one child.
    if (Reaped || Id <= 0)
        return;
    int status = 0;
    // A child that has already ended is collected here before any signal is sent. ECHILD means
    // there is nothing left to wait for, which counts as reaped.
    if (const pid_t done = ::waitpid(Id, &status, WNOHANG);
        done == Id || (done < 0 && errno == ECHILD)) {
        Reaped = true;
        return;
    }
    ::kill(Id, patience.count() > 0 ? SIGTERM : SIGKILL);
    // With zero patience the deadline has passed at once and the loop is skipped. Otherwise the
    // child is checked every 5 ms, and one that outlasts the deadline is killed and then waited
    // for without a limit.
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (::waitpid(Id, &status, WNOHANG) == Id) {
            Reaped = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(Id, SIGKILL);
    ::waitpid(Id, &status, 0);
    Reaped = true;
}

std::string ServerProgram() {
    // A non-empty SONVEX_SERVER overrides the path compiled in, which allows another build to be
    // measured with the same benchmarks.
    if (const char* path = std::getenv("SONVEX_SERVER"); path != nullptr && *path != '\0')
        return path;
    return SONVEX_SERVER_PROGRAM;
}

std::unique_ptr<Child> StartServer(const AppDir& dir) {
    auto child = std::make_unique<Child>(
        std::vector<std::string>{ServerProgram(), "--dir", dir.Path().string()});
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // A successful connection is the sign of readiness; it is closed at once, so the service
        // sees one short-lived client before the benchmark's own.
        const int s = Connect(dir.Port());
        if (s >= 0) {
            ::close(s);
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Throwing destroys `child`, which kills and reaps the process that did not answer.
    throw std::runtime_error("the service did not start on " + dir.Path().string());
}

bool WaitRunning(const AppDir& dir, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // The whole log is read again on each pass, about once a millisecond, so the text is found
        // wherever it stands and even if it was written before the call.
        if (dir.Log().find("работаю...") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

double ThreadCpuSeconds(pid_t pid) {
    double total = 0;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "schedstat");
        double nanoseconds = 0;
        // The first number in schedstat is the time spent on the CPU in nanoseconds. A thread that
        // ended after the directory was listed has no readable file and adds nothing to the sum.
        if (stat >> nanoseconds)
            total += nanoseconds / 1e9;
    }
    return total;
}

ProcessFigures ReadProcess(pid_t pid) {
    ProcessFigures figures;
    const std::string base = "/proc/" + std::to_string(pid);
    {
        std::ifstream in(base + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The program name in field 2 stands in parentheses and may itself contain spaces or ")".
        // Searching for the last ")" finds its true end, and skipping two characters lands on
        // field 3.
        const auto close = text.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(text.substr(close + 2));
            // The two times are in clock ticks: with 100 ticks a second, 250 user and 50 system
            // ticks give 3.0 s. If the process is gone the list stays empty and the figure stays
            // 0.
            std::vector<std::string> f;
            for (std::string word; fields >> word;)
                f.push_back(word);
            // Fields 14 and 15 of stat; f[0] is field 3.
            if (f.size() > 12)
                figures.CpuSeconds = (std::stod(f[11]) + std::stod(f[12])) /
                                     static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
        // stod skips the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB" gives
        // 5120.
        const auto value = [&line] { return std::stod(line.substr(line.find(':') + 1)); };
        if (line.rfind("RssAnon:", 0) == 0)
            figures.RssAnonKiB = value();
        else if (line.rfind("VmRSS:", 0) == 0)
            figures.RssKiB = value();
        else if (line.rfind("Threads:", 0) == 0)
            figures.Threads = static_cast<int>(value());
    }
    return figures;
}

long OpenFileLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            // The label is 14 characters long, so the first word after it is the soft limit and
            // the second, which is not read, the hard one. LONG_MAX stands for "unlimited", and -1
            // below for a process whose limits cannot be read.
            std::istringstream words(line.substr(14));
            std::string soft;
            words >> soft;
            return soft == "unlimited" ? LONG_MAX : std::stol(soft);
        }
    }
    return -1;
}

bool Maps(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

long RaiseOpenFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is read back after the change, so the result is the value in force even if the
    // kernel refused the new one.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur);
}

int Connect(std::uint16_t port, bool nonBlocking) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any connect failure gives -1, which StartServer takes as "try again"; failing to create a
    // socket at all throws instead.
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    // Non-blocking mode is set only after connecting, so connect itself gives a definite result
    // instead of EINPROGRESS.
    if (nonBlocking)
        ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

void SendAll(int socket, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, which throws
        // below, instead of a SIGPIPE that would end the benchmark process.
        const auto sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        // send may take just part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::size_t ReadUntilLine(int socket, std::string_view prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    static thread_local std::vector<char> buffer(1 << 20);
    std::string pending;
    std::size_t lines = 0;
    for (;;) {
        // Rounding up keeps a remainder such as 0.4 ms from becoming 0 and being reported as a
        // time-out too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wanted{socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) == 0)
            throw std::runtime_error("no \"" + std::string(prefix) + "\" line in time");
        const auto got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            throw std::runtime_error("the service closed the connection");
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (;;) {
            const auto end = pending.find('\n', start);
            if (end == std::string::npos)
                break;
            ++lines;
            // The count includes the matching line. Whatever arrived behind it in the same read is
            // discarded with `pending`, so a later call on this socket does not see it.
            if (std::string_view(pending).substr(start, end - start).starts_with(prefix))
                return lines;
            start = end + 1;
        }
        pending.erase(0, start);
    }
}

void LineReader::Fill() {
    char buffer[65536];
    for (;;) {
        // MSG_DONTWAIT makes this one call non-blocking even on a blocking socket, so the loop
        // empties the socket and leaves at EAGAIN.
        const auto got = ::recv(Socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            throw std::runtime_error("the peer closed the connection");
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
        // The moment is taken once per read, before the splitting, so lines completed by the same
        // read carry the same stamp and the parsing time stays out of it.
        const auto now = Clock::now();
        Tail.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (auto end = Tail.find('\n'); end != std::string::npos; end = Tail.find('\n', start)) {
            auto line = Tail.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Lines.emplace_back(std::move(line), now);
            start = end + 1;
        }
        Tail.erase(0, start);
    }
}

std::optional<std::pair<std::string, Clock::time_point>>
LineReader::Next(Clock::time_point deadline) {
    // Lines already queued are handed out even after the deadline, which is consulted only when
    // the queue is empty. It is a loop because Fill may bring just part of a line. The queue is
    // cleared only once all of it is taken, so no unread line is lost.
    while (Taken == Lines.size()) {
        Lines.clear();
        Taken = 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wanted{Socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) == 0)
            return std::nullopt;
        Fill();
    }
    return std::move(Lines[Taken++]);
}

ClientSet::~ClientSet() {
    for (int s : Sockets)
        ::close(s);
    if (Epoll >= 0)
        ::close(Epoll);
}

std::size_t ClientSet::Open(std::uint16_t port, std::size_t count) {
    // The epoll set is made on the first call and kept, so further calls add clients to those
    // already open.
    if (Epoll < 0)
        Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
        const int s = Connect(port, true);
        if (s < 0)
            return i;
        Sockets.push_back(s);
        // Wait for the new client's first line, so connections are accepted one after the
        // other instead of piling up in the listen backlog; keep the others drained meanwhile.
        std::string tail;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // Any received bytes end the wait. The poll below lasts at most 10 ms, so the earlier
        // clients are drained again and again while the new one is waiting.
        while (tail.empty()) {
            if (Clock::now() > deadline) {
                ::close(s);
                Sockets.pop_back();
                return i;
            }
            Drain(std::chrono::milliseconds(0));
            pollfd wanted{s, POLLIN, 0};
            ::poll(&wanted, 1, 10);
            ReadInto(Sockets.size() - 1, tail);
        }
        // The client joins the epoll set only now; had it joined earlier, Drain above could have
        // swallowed its greeting and left this loop waiting. The stored number is its index in
        // Sockets, so the order of that vector must not change afterwards.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = Sockets.size() - 1;
        ::epoll_ctl(Epoll, EPOLL_CTL_ADD, s, &event);
    }
    return count;
}

bool ClientSet::ReadInto(std::size_t index, std::string& tail) {
    char buffer[65536];
    for (;;) {
        // The flags are 0, so this relies on the socket having been made non-blocking by Open; on
        // a blocking one the loop would hang after the last byte. False means the peer closed or a
        // real error occurred, true that nothing more is waiting for now.
        const auto got = ::recv(Sockets[index], buffer, sizeof buffer, 0);
        if (got > 0) {
            tail.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

void ClientSet::Drain(std::chrono::milliseconds quiet) {
    std::vector<epoll_event> events(256);
    std::string scratch;
    for (;;) {
        // `quiet` is the length of silence that ends the draining, not a total: each wait starts
        // it anew, so steady traffic keeps the loop going. With 0 it returns as soon as no socket
        // has data.
        const int ready = ::epoll_wait(Epoll, events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(quiet.count()));
        if (ready <= 0)
            return;
        for (int i = 0; i < ready; ++i) {
            scratch.clear();
            if (!ReadInto(events[i].data.u64, scratch))
                throw std::runtime_error("the service closed client " +
                                         std::to_string(events[i].data.u64));
        }
    }
}

std::vector<std::optional<Clock::time_point>>
ClientSet::WaitForLine(std::string_view line, std::chrono::milliseconds timeout, SaveWatch* watch) {
    // All bits set cannot collide with a client's index, so one epoll set can serve both the
    // sockets and the watch.
    constexpr std::uint64_t WatchTag = ~std::uint64_t{0};
    if (watch != nullptr) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = WatchTag;
        ::epoll_ctl(Epoll, EPOLL_CTL_ADD, watch->Fd(), &event);
    }
    const auto saved = [watch] {
        // The first recorded save decides, so the watch should be cleared before the command being
        // measured; a complete save left from earlier would satisfy this at once.
        return watch == nullptr || (!watch->Saves().empty() && watch->Saves().front().Saved);
    };
    std::vector<std::optional<Clock::time_point>> seen(Sockets.size());
    std::vector<std::string> tails(Sockets.size());
    std::string wanted = std::string(line) + "\r\n";
    std::size_t missing = Sockets.size();
    std::vector<epoll_event> events(1024);
    const auto deadline = Clock::now() + timeout;
    while ((missing > 0 || !saved()) && Clock::now() < deadline) {
        // The wait is cut to 50 ms so the deadline is checked even when nothing arrives. All
        // sockets reported by one call get the same stamp, taken before any of them is read.
        const int ready = ::epoll_wait(Epoll, events.data(), static_cast<int>(events.size()), 50);
        const auto now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const auto index = events[i].data.u64;
            if (index == WatchTag) {
                watch->Read(now);
                continue;
            }
            auto& tail = tails[index];
            ReadInto(index, tail);
            if (!seen[index]) {
                const auto at = tail.find(wanted);
                // The match must begin a line: when waiting for "on", the text "xon" followed by
                // CR LF does not count.
                if (at != std::string::npos && (at == 0 || tail[at - 1] == '\n')) {
                    seen[index] = now;
                    --missing;
                }
            }
            // Keep only the unfinished line.
            const auto last = tail.rfind('\n');
            // Until the line is seen the whole tail stays, so one split between two reads is still
            // found once its second part comes.
            if (last != std::string::npos && seen[index])
                tail.erase(0, last + 1);
        }
    }
    // The watch has to leave the set, because Drain would take its tag for a client index.
    if (watch != nullptr)
        ::epoll_ctl(Epoll, EPOLL_CTL_DEL, watch->Fd(), nullptr);
    return seen;
}

SaveWatch::SaveWatch(const fs::path& directory)
    : Inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The watch is on the directory, so creations and renames inside it and the closing of the
    // directory itself arrive through one descriptor. IN_NONBLOCK lets the loops in Clear and Read
    // stop once the queue is empty.
    if (Inotify < 0 || ::inotify_add_watch(Inotify, directory.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_CLOSE_NOWRITE) < 0)
        throw std::runtime_error("cannot watch " + directory.string());
}

SaveWatch::~SaveWatch() {
    ::close(Inotify);
}

void SaveWatch::Clear() {
    char buffer[4096];
    while (::read(Inotify, buffer, sizeof buffer) > 0) {
    }
    Done.clear();
}

void SaveWatch::Read(Clock::time_point now) {
    // The records are accessed in place through a cast, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const auto got = ::read(Inotify, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a fixed header of 16 bytes plus `len` bytes of padded name,
            // so one with 16 name bytes advances by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // A creation opens a new entry and later events complete the newest one: creation at
            // t1, rename at t2 and directory close at t3 give Created = t1 and Saved = t3 when
            // read in separate calls. File names are not compared, so any file created in the
            // directory starts an entry.
            if (event->mask & IN_CREATE) {
                Done.push_back(Save{now, std::nullopt, false});
            } else if (Done.empty()) {
                // Without an entry there is nothing to complete, so events from before the first
                // creation are skipped.
                continue;
            } else if (event->mask & IN_MOVED_TO) {
                Done.back().Renamed = true;
            } else if ((event->mask & IN_CLOSE_NOWRITE) && event->len == 0 && Done.back().Renamed &&
                       !Done.back().Saved) {
                // The directory itself closed after its fsync: the save is complete.
                Done.back().Saved = now;
            }
        }
    }
}

} // namespace Bench
