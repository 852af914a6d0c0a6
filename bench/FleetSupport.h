#pragma once

#include "BenchSupport.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace Bench {

// A Mosquitto of the benchmark's own on 127.0.0.1 and a free port, with its sessions kept in a
// directory of its own (saved every second), so a restart finds them as a production broker
// would.
class Mosquitto {
public:
    Mosquitto();
    ~Mosquitto();
    // Starts it and waits until it takes connections.
    void Start();
    // SIGKILL: no last words, no final save.
    void Kill();
    pid_t Pid() const { return Process ? Process->Pid() : -1; }
    std::uint16_t Port() const { return ListenPort; }

private:
    std::filesystem::path Dir;
    std::uint16_t ListenPort;
    std::unique_ptr<Child> Process;
};

// A message as a watcher got it, stamped on arrival.
struct Arrival {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
    Clock::time_point At;
};

// An MQTT client of the benchmark's own on raw libmosquitto: it sees the retain flag (which
// tells a stored value from a live one), and after a lost connection tries again every 20 ms,
// so it is back before any link. `OnMessage` runs under the watcher's lock; `WaitFor` waits
// under the same lock until its condition holds.
class Watcher {
public:
    Watcher(std::uint16_t port, const std::string& clientId, bool cleanSession);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Connects (trying until `timeout`) and subscribes each pattern at `qos`; throws on failure.
    void Start(const std::vector<std::string>& patterns, int qos = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void Publish(const std::string& topic, const std::string& payload);
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    std::function<void(const Arrival&)> OnMessage;

private:
    void Run();
    static void MessageCallback(mosquitto*, void* self, const mosquitto_message* message);

    std::uint16_t Port;
    mosquitto* Handle = nullptr;
    std::thread Loop;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopping = false;
};

// The shops of a benchmark's chain: "shop0001" and on; odd ones in the group "north", even
// ones in "south", all in "all".
std::string ShopName(std::size_t index);
std::vector<std::string> GroupsOf(std::size_t index);

// CPU time of every thread of a process, in seconds (the scheduler's nanosecond count, finer
// than /proc/PID/stat's ticks).
double CpuSeconds(pid_t pid);

} // namespace Bench
