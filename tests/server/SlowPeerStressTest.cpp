#include "ServiceFixture.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace TestSupport;

namespace {

constexpr int LongFolders = 1500;
constexpr int FolderNameLength = 200;

// Reads from `fd` until the line `wanted` has arrived; false when the deadline passes first.
bool ReadUntil(int fd, const std::string& wanted, std::chrono::milliseconds timeout) {
    Protocol::LineFramer framer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    timeval step{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return false;
        if (got > 0)
            framer.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        while (auto line = framer.Next())
            if (*line == wanted)
                return true;
    }
    return false;
}

} // namespace

TEST(SlowPeerStress, APeerThatStopsReadingIsDroppedAndEveryoneElseGoesOn) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, 240000);
    // Many long folder names make every folder list some hundreds of kilobytes.
    for (int i = 0; i < LongFolders; ++i) {
        std::string name = std::to_string(10000 + i) + "-";
        name.append(FolderNameLength - name.size(), 'x');
        MakeDirectory(service / ("music/" + name));
    }
    ASSERT_TRUE(service.Start());

    ReadingClient driver(service.Port);
    ReadingClient prober(service.Port);
    ASSERT_TRUE(driver.WaitLine("trs ply", 0, 60s));
    ASSERT_TRUE(prober.WaitLine("trs ply", 0, 60s));

    const int stalled = TestSupport::ConnectLoopback(service.Port, 1);
    ASSERT_GE(stalled, 0);
    // It takes in its whole on-connect sequence, then never reads again.
    ASSERT_TRUE(ReadUntil(stalled, "trs ply", 60s));
    const auto contextsBefore = service.Thread->Server->ContextCount();
    ASSERT_EQ(contextsBefore, 3u);

    // Everything the stalled peer's arrival broadcast is in before the refreshes begin.
    driver.Send("vol 777");
    ASSERT_TRUE(driver.WaitLine("vol 777", 0, 20s));

    // The prober measures how long its commands wait while folder lists flow. It leaves a
    // cycle free after each echo: the mailbox runs the lowest slot first, so a client that
    // always had a command waiting would keep the refreshes from ever running.
    std::atomic<bool> probing{true};
    std::atomic<long long> longestWaitMs{0};
    std::atomic<int> echoes{0};
    std::atomic<int> missed{0};
    std::thread probe([&] {
        std::size_t from = 0;
        for (int i = 0; probing && i < 2000; ++i) {
            const std::string line = "vol " + std::to_string(20000 + i);
            const auto sent = std::chrono::steady_clock::now();
            prober.Send(line);
            const auto at = prober.WaitLine(line, from, 30s);
            if (!at) {
                ++missed;
                break;
            }
            from = *at + 1;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - sent)
                                  .count();
            if (wait > longestWaitMs)
                longestWaitMs = wait;
            ++echoes;
            std::this_thread::sleep_for(400ms);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const auto giveUp = start + 90s;
    std::optional<std::chrono::steady_clock::time_point> dropped;
    int refreshes = 0;
    for (; refreshes < 100 && !dropped && std::chrono::steady_clock::now() < giveUp; ++refreshes) {
        // One refresh at a time: the next is sent once the last one's folder line is in.
        const auto from = driver.Count();
        driver.Send("frf ");
        driver.WaitLine("fcu Demo", from, 30s);
        if (service.Thread->Server->ContextCount() < contextsBefore)
            dropped = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(dropped) << "the peer that stopped reading was never dropped";
    const auto dropMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(*dropped - start).count();

    // After the drop the others are served as before.
    const int echoesAtDrop = echoes;
    EXPECT_TRUE(WaitFor([&] { return echoes >= echoesAtDrop + 5; }, 20s));
    probing = false;
    probe.join();
    EXPECT_EQ(missed, 0);
    driver.Send("frf ");
    EXPECT_TRUE(driver.WaitLine("fcu Demo", driver.Count(), 30s));
    EXPECT_FALSE(driver.Closed());
    EXPECT_FALSE(prober.Closed());
    EXPECT_TRUE(service.Thread->Running);
    EXPECT_EQ(service.CountLog("отключение: 127.0.0.1"), 1u);
    ::close(stalled);

    // The write that blocks gives up after 5 s; the buffers fill within a few refreshes.
    EXPECT_LT(dropMs, 20000);
    // A command waits at most one write limit for the stalled peer, plus a refresh and a cycle.
    EXPECT_LT(longestWaitMs.load(), 5000 + 5000);

    RecordFigure("slowpeer.folder_list_bytes",
                 static_cast<long long>(LongFolders) * (FolderNameLength + 6));
    RecordFigure("slowpeer.refreshes_until_drop", refreshes);
    RecordFigure("slowpeer.ms_until_drop", dropMs);
    RecordFigure("slowpeer.echoes", echoes.load());
    RecordFigure("slowpeer.longest_command_wait_ms", longestWaitMs.load());
}
