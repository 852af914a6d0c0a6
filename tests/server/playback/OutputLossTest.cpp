// An output that fails every stream (here: a sink that writes to a full device) must not send
// the service running through its playlist: it waits for the output with a growing pause.
#include "GstAudioDevice.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

using namespace TestSupport;

namespace {

// The real device, counting the opens the service asks for.
class CountingDevice : public Platform::AudioDevice {
public:
    CountingDevice(std::unique_ptr<Platform::AudioDevice> inner, std::atomic<int>& opens)
        : Inner(std::move(inner)), Opens(opens) {}
    std::optional<Platform::DeviceId> Open(const std::string& path) override {
        ++Opens;
        return Inner->Open(path);
    }
    bool Play(Platform::DeviceId id) override { return Inner->Play(id); }
    bool Pause(Platform::DeviceId id) override { return Inner->Pause(id); }
    bool Stop(Platform::DeviceId id) override { return Inner->Stop(id); }
    bool Close(Platform::DeviceId id) override { return Inner->Close(id); }
    std::optional<std::uint32_t> Position(Platform::DeviceId id) override {
        return Inner->Position(id);
    }
    bool Ended(Platform::DeviceId id) override { return Inner->Ended(id); }
    bool Starting(Platform::DeviceId id) override { return Inner->Starting(id); }
    bool OutputLost() override { return Inner->OutputLost(); }
    void SetEndNotice(std::function<void()> notice) override {
        Inner->SetEndNotice(std::move(notice));
    }
    bool HasVolumeControl() override { return Inner->HasVolumeControl(); }
    std::uint32_t GetVolume() override { return Inner->GetVolume(); }
    void SetVolume(std::uint32_t word) override { Inner->SetVolume(word); }

private:
    std::unique_ptr<Platform::AudioDevice> Inner;
    std::atomic<int>& Opens;
};

bool IsTrack(const std::string& line) {
    return line.rfind("tra ", 0) == 0;
}

} // namespace

TEST(OutputLoss, TheServiceWaitsForTheOutputInsteadOfRunningThroughThePlaylist) {
    std::atomic<int> opens{0};
    ServiceFixture service;
    service.Output = "filesink location=/dev/full sync=true";
    service.MakeDevice = [&](const std::string& output) -> std::unique_ptr<Platform::AudioDevice> {
        return std::make_unique<CountingDevice>(Platform::CreateGstAudioDevice(output), opens);
    };
    service.WriteSettings();
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"1.wav", "2.wav", "3.wav", "4.wav"}, 5000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");

    ASSERT_TRUE(service.WaitForLog("нет звукового выхода, жду его"));
    const int before = opens.load();
    // Tries after 1, 2 and 4 s: three more opens in about 7 s, where moving on from track to
    // track would have opened one every second at least.
    ASSERT_TRUE(WaitFor([&] { return opens.load() >= before + 3; }, 20s));
    const auto lines = client.Drain(1500ms);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), IsTrack)) << "the track did not change";
    EXPECT_EQ(service.CountLog("нет звукового выхода, жду его"), 1u);
    EXPECT_EQ(service.CountLog("звуковой выход снова работает"), 0u);
    EXPECT_LE(opens.load(), before + 4);

    // Commands still work while it waits.
    client.Send("vol 20000");
    EXPECT_FALSE(client.ReadUntilLine("vol 20000").empty());
}
