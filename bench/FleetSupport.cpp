/*
 * Runs a private MQTT broker as a child process, watches its traffic through a raw libmosquitto
 * client, and supplies the shops' naming and a CPU meter. A watcher's own thread drives the
 * network loop, which calls back for each message; the callback stamps it, passes it to the
 * handler under the lock and wakes whoever waits in WaitFor. The handler belongs in place before
 * Start, since messages can arrive as soon as the thread runs. The broker's port and directory are
 * chosen once, so Kill followed by Start brings it back at the same address with its saved
 * sessions.
 */
#include "FleetSupport.h"

#include <mosquitto.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace Bench {

namespace fs = std::filesystem;

Mosquitto::Mosquitto() : Dir(NewRunDirectory("broker")), ListenPort(FreePort()) {
    WriteFile(Dir / "mosquitto.conf", "listener " + std::to_string(ListenPort) +
                                          " 127.0.0.1\n"
                                          "allow_anonymous true\n"
                                          "persistence true\n"
                                          "persistence_location " +
                                          Dir.string() +
                                          "/\n"
                                          "autosave_interval 1\n"
                                          "log_dest file " +
                                          (Dir / "mosquitto.log").string() + "\n");
    // Started as root, Mosquitto runs as its own user: the directory must be that user's.
    if (::geteuid() == 0)
        if (const passwd* user = ::getpwnam("mosquitto"))
            if (::chown(Dir.c_str(), user->pw_uid, user->pw_gid) != 0)
                throw std::runtime_error("cannot give " + Dir.string() + " to mosquitto");
    Start();
}

Mosquitto::~Mosquitto() {
    // Empty after Kill, when there is no process left to stop.
    if (Process)
        Process->Stop();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
}

void Mosquitto::Start() {
    Process = std::make_unique<Child>(
        std::vector<std::string>{"mosquitto", "-c", (Dir / "mosquitto.conf").string()},
        Spawn{{}, {}, Dir / "mosquitto.err"});
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // An accepted connection is the proof of readiness; it carries no MQTT and is closed at
        // once.
        if (const int s = Connect(ListenPort); s >= 0) {
            ::close(s);
            return;
        }
        // A broker that exits early, say on a bad configuration, ends the wait now instead of
        // after 30 seconds.
        if (!Process->Alive())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("mosquitto did not start: " + ReadFile(Dir / "mosquitto.err"));
}

void Mosquitto::Kill() {
    ::kill(Process->Pid(), SIGKILL);
    // Reaps the killed process, so it is gone before Start can launch another on the same port.
    Process->Wait();
    Process.reset();
}

Watcher::Watcher(std::uint16_t port, const std::string& clientId, bool cleanSession) : Port(port) {
    mosquitto_lib_init();
    Handle = mosquitto_new(clientId.c_str(), cleanSession, this);
    if (Handle == nullptr)
        throw std::runtime_error("mosquitto_new failed");
    mosquitto_int_option(Handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The loop runs on a thread made here, not by the library, so the library must be told that
    // other threads will call it too.
    mosquitto_threaded_set(Handle, true);
    mosquitto_message_callback_set(Handle, &Watcher::MessageCallback);
}

Watcher::~Watcher() {
    {
        // Set before the disconnect: Run would otherwise take the ended loop for a lost connection
        // and reconnect.
        const std::lock_guard guard(Lock);
        Stopping = true;
    }
    mosquitto_disconnect(Handle);
    // Not joinable if Start was never called or threw. The handle can be destroyed only once the
    // thread using it has ended.
    if (Loop.joinable())
        Loop.join();
    mosquitto_destroy(Handle);
}

void Watcher::Start(const std::vector<std::string>& patterns, int qos,
                    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (mosquitto_connect(Handle, "127.0.0.1", Port, 60) != MOSQ_ERR_SUCCESS) {
        if (Clock::now() > deadline)
            throw std::runtime_error("the watcher cannot reach the broker");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Subscriptions go out before the loop starts, so none can be missed; a persistent
    // session keeps them across the broker's restarts.
    for (const auto& pattern : patterns)
        if (mosquitto_subscribe(Handle, nullptr, pattern.c_str(), qos) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("cannot subscribe to " + pattern);
    Loop = std::thread([this] { Run(); });
}

void Watcher::Run() {
    for (;;) {
        int rc = MOSQ_ERR_SUCCESS;
        while (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(Handle, 100, 1);
            // Taken only after the loop call returns, because MessageCallback runs inside that
            // call and takes the same lock.
            const std::lock_guard guard(Lock);
            if (Stopping)
                return;
        }
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Released at the end of the block, before the reconnection in the loop's condition,
            // so a slow attempt doesn't hold up WaitFor.
            const std::lock_guard guard(Lock);
            if (Stopping)
                return;
        } while (mosquitto_reconnect(Handle) != MOSQ_ERR_SUCCESS);
    }
}

void Watcher::Publish(const std::string& topic, const std::string& payload) {
    // Success means that the library took the message, not that the broker has acknowledged it.
    if (mosquitto_publish(Handle, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("cannot publish to " + topic);
}

bool Watcher::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    std::unique_lock guard(Lock);
    // The condition is tested under the lock, so it may read what OnMessage writes, but must not
    // call WaitFor itself.
    return Changed.wait_for(guard, timeout, done);
}

void Watcher::MessageCallback(mosquitto*, void* self, const mosquitto_message* message) {
    // Stamped before the lock is taken, so waiting for it doesn't count as delivery time.
    const auto now = Clock::now();
    auto& watcher = *static_cast<Watcher*>(self);
    Arrival arrival{message->topic,
                    std::string(static_cast<const char*>(message->payload),
                                static_cast<std::size_t>(message->payloadlen)),
                    message->retain, now};
    {
        const std::lock_guard guard(watcher.Lock);
        if (watcher.OnMessage)
            watcher.OnMessage(arrival);
    }
    watcher.Changed.notify_all();
}

std::string ShopName(std::size_t index) {
    char name[16];
    // Pads to four digits without cutting longer numbers: 7 gives "shop0007", 12345 gives
    // "shop12345".
    std::snprintf(name, sizeof name, "shop%04zu", index);
    return name;
}

std::vector<std::string> GroupsOf(std::size_t index) {
    return {"all", index % 2 != 0 ? "north" : "south"};
}

double CpuSeconds(pid_t pid) {
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        // The first field is the thread's time on a CPU: 1500000000 adds 1.5 seconds. A thread
        // that ends before its file is read adds nothing.
        if (in >> nanoseconds)
            total += nanoseconds / 1e9;
    }
    return total;
}

} // namespace Bench
