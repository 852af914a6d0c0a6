#pragma once

#include "LineClient.h"
#include "PlayThread.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// An application directory with settings, schedule files and a music folder of short generated
// tracks, and a player thread running on it with a clock the test can set.
class ServiceFixture {
public:
    ServiceFixture();
    ~ServiceFixture();

    std::string Dir() const { return Root.Path() + "/"; }
    std::string operator/(std::string_view name) const { return Root / name; }

    // settings.ini with a free port, the given folder and Output.
    void WriteSettings(const std::string& folder = "Demo", const std::string& extra = {});
    void WriteEmptyShedule();
    // music/<folder>/<name> for each name, WAV tracks of the given length.
    void AddTracks(const std::string& folder, const std::vector<std::string>& names,
                   int milliseconds = 1000);
    // A complete directory: settings for "Demo", empty schedule, Demo with two tracks.
    void WriteDefault(int trackMilliseconds = 30000);

    // Starts the player thread; Start waits for Running.
    void Launch();
    bool Start();
    // Asks the thread to terminate and waits for Finished.
    bool Stop();

    // The message parts of log.txt, time stamps removed.
    std::vector<std::string> LogMessages() const;
    bool WaitForLog(const std::string& message, std::chrono::milliseconds timeout = 10s) const;
    std::size_t CountLog(const std::string& message) const;
    // The log lines that begin with `start` (a reason or an address may follow).
    std::size_t CountLogStarting(std::string_view start) const;

    void SetNow(SystemTime time) { Clock = time.time_since_epoch().count(); }

    std::uint16_t Port = 0;
    std::string Output = "fakesink sync=true";
    // Builds the audio output in place of the service's own, when set.
    std::function<std::unique_ptr<Platform::AudioDevice>(const std::string&)> MakeDevice;
    std::unique_ptr<TPlayThread> Thread;

private:
    TempDir Root;
    std::atomic<SystemTime::rep> Clock;
};

// The log lines of a complete stop, in order.
extern const std::vector<std::string> StopLogSequence;

// The messages of `wanted` appear in this order among `messages` (others may stand between).
::testing::AssertionResult InOrder(const std::vector<std::string>& messages,
                                   const std::vector<std::string>& wanted);

// A local time made of its parts, for the schedule clock.
SystemTime LocalTimePoint(int year, int month, int day, int hour, int minute, int second = 0);

} // namespace TestSupport
