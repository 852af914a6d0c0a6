#include "LineClient.h"
#include "RecordingDevice.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Holds the first Open until the test lets it go: the start-up then stands between the TCP
// server's start and the player's, where a client can already connect.
struct Gate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Reached = false;
    bool Released = false;
};

class HeldDevice : public TestSupport::RecordingDevice {
public:
    explicit HeldDevice(Gate& gate) : Held(gate) {}

    std::optional<Platform::DeviceId> Open(const std::string& path) override {
        {
            std::unique_lock lock(Held.Lock);
            Held.Reached = true;
            Held.Changed.notify_all();
            Held.Changed.wait_for(lock, 30s, [this] { return Held.Released; });
        }
        return RecordingDevice::Open(path);
    }

private:
    Gate& Held;
};

// A client that connects while the service is still setting up its player gets an empty state
// in its on-connect lines; once the player plays, that client is told so too.
TEST(StartUp, AClientConnectedBeforeThePlayerIsToldItPlays) {
    TestSupport::ServiceFixture service;
    service.WriteDefault();
    Gate gate;
    service.MakeDevice = [&](const std::string&) -> std::unique_ptr<Platform::AudioDevice> {
        return std::make_unique<HeldDevice>(gate);
    };
    service.Launch();
    {
        std::unique_lock lock(gate.Lock);
        ASSERT_TRUE(gate.Changed.wait_for(lock, 30s, [&] { return gate.Reached; }));
    }
    TestSupport::LineClient early(service.Port);
    const auto onConnect =
        early.ReadUntil([](const std::string& line) { return line.rfind("trs", 0) == 0; }, 20s);
    ASSERT_FALSE(onConnect.empty());
    EXPECT_NE(onConnect.back(), "trs ply") << "the start-up was not held";
    {
        const std::lock_guard lock(gate.Lock);
        gate.Released = true;
    }
    gate.Changed.notify_all();
    EXPECT_FALSE(early.ReadUntilLine("trs ply", 20s).empty());
    EXPECT_TRUE(service.Stop());
}

} // namespace
