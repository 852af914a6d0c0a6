#pragma once

#include "Command.h"
#include "Options.h"
#include "SeenIds.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Carries out the commands that arrive for the shop, one after another on a thread of its
// own, so a service slow to answer never holds up the broker's connection. Each is checked as
// sonvexctl checks its command line, taken at most once per id, refused once expired, and sent
// to the service on a connection of its own; its result is the service's echo or the reason.
// History requests are answered the same way, by the service's own export.
class CommandRunner {
public:
    // `publish` sends (topic leaf under the shop, JSON) at QoS 1.
    using Publisher = std::function<void(const std::string& leaf, const std::string& json)>;

    CommandRunner(Options service, SeenIds& seen, Publisher publish);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    void Start();
    void Stop();

    // A message of a command topic, or of the history request topic.
    void Command(std::string payload);
    void HistoryRequest(std::string payload);

    std::function<void(const std::string& line)> OnLog;

    // Waiting work at most; a further message is refused at once.
    static constexpr std::size_t MaxQueued = 256;
    // History lines to one answer message.
    static constexpr std::size_t LinesPerPart = 500;

private:
    struct Job {
        bool History = false;
        std::string Payload;
    };
    void Run();
    void Apply(const std::string& payload);
    void Answer(const std::string& payload);

    Options Service;
    SeenIds& Seen;
    Publisher Publish;

    std::mutex Lock; // guards Jobs and Stopping
    std::condition_variable Changed;
    std::deque<Job> Jobs;
    bool Stopping = false;
    std::thread Thread;
};
