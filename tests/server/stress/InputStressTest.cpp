#include "ServiceFixture.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <random>
#include <thread>

using namespace TestSupport;

namespace {

class InputStress : public ::testing::Test {
protected:
    void SetUp() override {
        Service.WriteSettings();
        Service.WriteEmptyShedule();
        Service.AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, 240000);
        ASSERT_TRUE(Service.Start());
        Good = std::make_unique<ReadingClient>(Service.Port);
        ASSERT_TRUE(Good->WaitLine("trs ply"));
    }

    // A command from the well-behaved client comes back to it.
    bool GoodClientServed(std::chrono::milliseconds timeout = 20s) {
        const std::string line = "vol " + std::to_string(++Serial);
        Good->Send(line);
        return Good->WaitLine(line, 0, timeout).has_value();
    }

    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(Service.Port);
        client->ReadUntilLine("trs ply");
        return client;
    }

    // Intake lines of the log that begin with `prefix` after "поступила команда:".
    std::size_t Intakes(const std::string& prefix) const {
        std::size_t count = 0;
        for (const auto& message : Service.LogMessages())
            if (message.rfind("поступила команда:" + prefix, 0) == 0)
                ++count;
        return count;
    }

    ServiceFixture Service;
    std::unique_ptr<ReadingClient> Good;
    int Serial = 1000;
};

} // namespace

TEST_F(InputStress, ALineOverTheLimitClosesOnlyItsConnection) {
    auto atLimit = Connect();
    // 16 384 bytes before the LF, the CR included, is still a line.
    atLimit->SendRaw("sha 100001000Edge" + std::string(16384 - 18, 'e') + "\r\n");
    atLimit->ReadUntilLine("sha 100001000Edge" + std::string(100 - 13, 'e'), 20s);
    EXPECT_FALSE(atLimit->WaitClosed(300ms));

    auto over = Connect();
    over->Send("shu 1");
    over->SendRaw(std::string(16385, 'o') + "\r\n");
    EXPECT_TRUE(over->WaitClosed(20s));
    // The line before the long one was still carried out.
    EXPECT_TRUE(Good->WaitLine("shu 1"));

    // A sender that never ends its line is closed as soon as it passes the limit.
    auto endless = Connect();
    const std::string chunk(4096, 'z');
    bool closed = false;
    for (int i = 0; i < 64 && !closed; ++i) {
        try {
            endless->SendRaw(chunk);
        } catch (const std::exception&) {
            closed = true;
        }
        closed = closed || endless->WaitClosed(50ms);
    }
    EXPECT_TRUE(closed || endless->WaitClosed(20s));

    EXPECT_TRUE(GoodClientServed());
    EXPECT_FALSE(atLimit->WaitClosed(100ms));
    EXPECT_FALSE(Good->Closed());
    EXPECT_EQ(Service.Thread->Server->ContextCount(), 2u);
}

TEST_F(InputStress, ALineTrickledByteByByteWaitsWithoutHoldingUpOthers) {
    auto slow = Connect();
    const std::string line = "sha 200001000Trickle\r\n";
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < line.size(); ++i) {
        slow->SendRaw(line.substr(i, 1));
        // Other clients are served while the line is incomplete.
        if (i % 7 == 3) {
            EXPECT_TRUE(GoodClientServed());
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(Good->WaitLine("sha 200001000Trickle"));
    RecordFigure("input.trickle_seconds", std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
}

TEST_F(InputStress, BinaryGarbageAffectsNothingButItsOwnConnection) {
    std::mt19937 random(7);
    auto garbage = Connect();
    std::string bytes;
    // Random bytes with now and then a line end: some dozens of odd lines, none too long.
    std::size_t sinceLineEnd = 0;
    for (int i = 0; i < 65536; ++i) {
        const auto c = static_cast<char>(random() % 256);
        bytes += c;
        sinceLineEnd = c == '\n' ? 0 : sinceLineEnd + 1;
        if (random() % 2000 == 0 || sinceLineEnd == 16000) {
            bytes += '\n';
            sinceLineEnd = 0;
        }
    }
    // A last line the service ignores marks the end of the garbage in the log.
    bytes += "\nxyz end of garbage\n";
    garbage->SendRaw(bytes);
    // Every line goes to the mailbox, which a full one shares with everyone: lines that find it
    // full are dropped, whoever sent them. Once all are in and worked off, everyone is served.
    EXPECT_TRUE(WaitFor([&] { return Intakes("xyz end of garbage") == 1; }, 60s));
    EXPECT_TRUE(WaitFor([&] { return Service.Thread->Commands.Waiting() == 0; }, 60s));
    EXPECT_TRUE(GoodClientServed());
    // The connection is still usable: the service took the garbage as lines it does not know.
    garbage->Send("shu 1");
    EXPECT_TRUE(Good->WaitLine("shu 1", 0, 20s));
    EXPECT_FALSE(garbage->WaitClosed(100ms));

    // Garbage without any line end is closed at the limit.
    auto endless = Connect();
    std::string noEnd;
    for (int i = 0; i < 20000; ++i)
        noEnd += static_cast<char>(random() % 255 + (random() % 255 >= 10 ? 0 : 1));
    std::erase(noEnd, '\n');
    try {
        endless->SendRaw(noEnd);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(endless->WaitClosed(20s));
    EXPECT_TRUE(GoodClientServed());
    EXPECT_TRUE(Service.Thread->Running);
}

TEST_F(InputStress, AFloodFromTenClientsIsBoundedAndLosesNoWellBehavedClient) {
    constexpr int Clients = 10;
    constexpr int LinesEach = 1000;
    const long rssBefore = ResidentKb();
    const auto intakesBefore = Intakes("flood ");

    // Half-finished lines just under the limit on twenty more connections: each costs at most
    // one line's buffer.
    std::vector<std::unique_ptr<LineClient>> holders;
    for (int i = 0; i < 20; ++i) {
        holders.push_back(Connect());
        holders.back()->SendRaw(std::string(16000, 'h'));
    }

    std::vector<std::unique_ptr<ReadingClient>> flooders;
    for (int i = 0; i < Clients; ++i) {
        flooders.push_back(std::make_unique<ReadingClient>(Service.Port));
        ASSERT_TRUE(flooders.back()->WaitLine("trs ply"));
    }
    std::atomic<bool> flooding{true};
    std::atomic<std::size_t> mostWaiting{0};
    std::thread watcher([&] {
        for (int i = 0; flooding && i < 100000; ++i) {
            const auto waiting = Service.Thread->Commands.Waiting();
            if (waiting > mostWaiting)
                mostWaiting = waiting;
            std::this_thread::sleep_for(1ms);
        }
    });
    {
        std::vector<std::thread> senders;
        for (int c = 0; c < Clients; ++c)
            senders.emplace_back([&, c] {
                for (int i = 0; i < LinesEach; ++i)
                    flooders[static_cast<std::size_t>(c)]->Send("flood " + std::to_string(c) + " " +
                                                                std::to_string(i));
            });
        for (auto& sender : senders)
            sender.join();
    }
    // Every line is taken in and logged, though most find the mailbox full.
    EXPECT_TRUE(
        WaitFor([&] { return Intakes("flood ") - intakesBefore == Clients * LinesEach; }, 60s))
        << Intakes("flood ") - intakesBefore;
    flooding = false;
    watcher.join();
    // The mailbox and each flooder's queue fill; the rest is refused to its sender.
    constexpr std::size_t MostWaiting = CommandSlots::Count + Clients * CommandSlots::QueueLines;
    EXPECT_LE(mostWaiting.load(), MostWaiting);
    EXPECT_GT(mostWaiting.load(), CommandSlots::Count) << "the flood never filled the mailbox";
    for (auto& flooder : flooders)
        EXPECT_TRUE(WaitFor([&] {
            const auto lines = flooder->Lines();
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("rej flood ");
            });
        })) << "a flooder was not told of its refusals";

    // The backlog is worked off at one command a cycle, then everyone is served as before.
    EXPECT_TRUE(WaitFor([&] { return Service.Thread->Commands.Waiting() == 0; },
                        MostWaiting * CyclePace::Cycle + 60s));
    EXPECT_TRUE(GoodClientServed());
    for (auto& flooder : flooders) {
        EXPECT_FALSE(flooder->Closed());
        flooder->Send("shu 0");
    }
    for (auto& flooder : flooders)
        EXPECT_TRUE(flooder->WaitLine("shu 0"));
    for (auto& holder : holders)
        EXPECT_FALSE(holder->WaitClosed(0ms));
    const long rssAfter = ResidentKb();
    EXPECT_LT(rssAfter - rssBefore, 64 * 1024) << "KiB";
    EXPECT_EQ(Service.Thread->Server->ContextCount(), 1u + holders.size() + flooders.size());

    RecordFigure("flood.clients", Clients);
    RecordFigure("flood.lines", Clients * LinesEach);
    RecordFigure("flood.most_commands_waiting", static_cast<long long>(mostWaiting.load()));
    RecordFigure("flood.rss_kb_before", rssBefore);
    RecordFigure("flood.rss_kb_after", rssAfter);
}
