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

    // The oldest unsent line may wait 5 s; the buffers fill within a few refreshes.
    EXPECT_LT(dropMs, 20000);
    // A command never waits for the stalled peer; the refreshes that never stop taking the
    // mailbox's lowest slot may keep it waiting until the drop ends them.
    EXPECT_LT(longestWaitMs.load(), 5000 + 5000);

    RecordFigure("slowpeer.folder_list_bytes",
                 static_cast<long long>(LongFolders) * (FolderNameLength + 6));
    RecordFigure("slowpeer.refreshes_until_drop", refreshes);
    RecordFigure("slowpeer.ms_until_drop", dropMs);
    RecordFigure("slowpeer.echoes", echoes.load());
    RecordFigure("slowpeer.longest_command_wait_ms", longestWaitMs.load());
}

namespace {

// A peer with a tiny receive buffer that takes `bite` bytes every `pause` on a thread of its
// own, until the service closes it; then it notes the moment.
class Nibbler {
public:
    Nibbler(std::uint16_t port, std::size_t bite, std::chrono::milliseconds pause)
        : Socket(TestSupport::ConnectLoopback(port, 1)),
          Connected(std::chrono::steady_clock::now()),
          Reader([this, bite, pause] { Run(bite, pause); }) {}
    ~Nibbler() {
        Stopping = true;
        Reader.join();
        ::close(Socket);
    }
    Nibbler(const Nibbler&) = delete;
    Nibbler& operator=(const Nibbler&) = delete;

    bool Valid() const { return Socket >= 0; }
    long long Taken() const { return Bytes; }
    // Milliseconds from its connect to the end the service gave it, or -1 while it lasts.
    long long LastedMs() const { return Lasted; }

private:
    void Run(std::size_t bite, std::chrono::milliseconds pause) {
        std::vector<char> buffer(bite);
        while (!Stopping && Socket >= 0) {
            const auto got = ::recv(Socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                Lasted = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - Connected)
                             .count();
                return;
            }
            if (got > 0)
                Bytes += got;
            std::this_thread::sleep_for(pause);
        }
    }

    int Socket;
    std::chrono::steady_clock::time_point Connected;
    std::atomic<long long> Bytes{0};
    std::atomic<long long> Lasted{-1};
    std::atomic<bool> Stopping{false};
    std::thread Reader;
};

} // namespace

TEST(SlowPeerStress, SlowStalledAndTricklingReadersNeverHoldUpTheOthers) {
    constexpr int TrackMs = 2000;
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"01 First.wav", "02 Second.wav", "03 Third.wav"}, TrackMs);
    // Every folder list some hundreds of kilobytes: no slow peer takes one within the limit.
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
    const int stalled = TestSupport::ConnectLoopback(service.Port, 1); // never reads
    ASSERT_GE(stalled, 0);
    Nibbler trickling(service.Port, 16, 50ms); // a few bytes now and then
    Nibbler slow(service.Port, 4096, 100ms);   // steady, but far slower than the lists come
    ASSERT_TRUE(trickling.Valid());
    ASSERT_TRUE(slow.Valid());
    ASSERT_TRUE(WaitFor([&] { return service.Thread->Server->ContextCount() == 5; }, 20s));
    const auto start = std::chrono::steady_clock::now();

    // The driver refreshes the folder lists of everyone again and again; the prober's commands
    // are echoed meanwhile; tracks keep changing.
    std::atomic<bool> driving{true};
    std::thread refresher([&] {
        while (driving) {
            const auto from = driver.Count();
            driver.Send("frf ");
            if (!driver.WaitLine("fcu Demo", from, 30s))
                return;
            std::this_thread::sleep_for(300ms); // leaves the prober's commands a cycle
        }
    });
    long long longestWaitMs = 0;
    int echoes = 0;
    std::size_t from = prober.Count();
    while (std::chrono::steady_clock::now() - start < 12s) {
        const std::string line = "vol " + std::to_string(30000 + echoes);
        const auto sent = std::chrono::steady_clock::now();
        prober.Send(line);
        const auto at = prober.WaitLine(line, from, 30s);
        ASSERT_TRUE(at) << line << " was never echoed";
        from = *at + 1;
        longestWaitMs = std::max<long long>(longestWaitMs,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - sent)
                                                .count());
        ++echoes;
        std::this_thread::sleep_for(200ms);
    }
    driving = false;
    refresher.join();

    // Tracks changed on time all along: no gap between two "tra" lines much over a track.
    const auto lines = prober.Lines();
    const auto times = prober.Times();
    std::vector<std::chrono::steady_clock::time_point> changes;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("tra ", 0) == 0 && times[i] >= start)
            changes.push_back(times[i]);
    ASSERT_GE(changes.size(), 4u);
    long long longestTrackMs = 0;
    for (std::size_t i = 1; i < changes.size(); ++i)
        longestTrackMs = std::max<long long>(
            longestTrackMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(changes[i] - changes[i - 1])
                .count());
    EXPECT_LT(longestTrackMs, TrackMs + 1500);
    // A command is carried out on the next cycle or the one after (a refresh may be first);
    // generous for a busy machine, far below the seconds a waiting write would take.
    EXPECT_LT(longestWaitMs, 3000);

    // The peers that did not take their lines were closed, the trickling one no sooner than
    // its oldest line had waited 5 s, although it took bytes all along.
    EXPECT_TRUE(WaitFor([&] { return service.Thread->Server->ContextCount() == 2; }, 30s));
    EXPECT_TRUE(WaitFor([&] { return trickling.LastedMs() >= 0 && slow.LastedMs() >= 0; }, 30s));
    EXPECT_GE(trickling.LastedMs(), 5000);
    EXPECT_GT(trickling.Taken(), 0);
    EXPECT_GE(slow.LastedMs(), 5000);
    EXPECT_TRUE(WaitFor([&] { return service.CountLog("отключение: 127.0.0.1") == 3; }));
    EXPECT_FALSE(driver.Closed());
    EXPECT_FALSE(prober.Closed());
    ::close(stalled);

    RecordFigure("slowpeer.mixed_longest_command_wait_ms", longestWaitMs);
    RecordFigure("slowpeer.mixed_longest_track_ms", longestTrackMs);
    RecordFigure("slowpeer.trickling_lasted_ms", trickling.LastedMs());
    RecordFigure("slowpeer.slow_lasted_ms", slow.LastedMs());
}
