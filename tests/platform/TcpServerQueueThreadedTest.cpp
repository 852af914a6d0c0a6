// The outgoing queue of each connection: writers never wait on a peer, a peer that holds its
// lines too long or lets too many pile up is closed, and every order of the lines still holds.
#include "TcpServer.h"

#include "LineClient.h"
#include "LineFramer.h"
#include "ProcessCounts.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Platform::ConnectionError;
using Platform::TcpConnection;
using Platform::TcpServer;
using TestSupport::LineClient;
using TestSupport::WaitFor;

std::uint16_t Start(TcpServer& server) {
    server.DefaultPort = 0;
    server.Activate();
    return server.BoundPort();
}

// Writes the line to every connection, as a broadcast of the player thread does.
void Broadcast(TcpServer& server, const std::string& line) {
    server.ForEachContext([&line](TcpConnection& connection) {
        try {
            connection.WriteLn(line);
        } catch (const ConnectionError&) {
        }
    });
}

// A raw socket with a tiny receive buffer that reads only when told to.
class SlowPeer {
public:
    explicit SlowPeer(std::uint16_t port) : Socket(TestSupport::ConnectLoopback(port, 1)) {
        if (Socket < 0)
            throw std::runtime_error("cannot connect");
    }
    ~SlowPeer() { ::close(Socket); }
    SlowPeer(const SlowPeer&) = delete;
    SlowPeer& operator=(const SlowPeer&) = delete;

    // Takes up to `bytes` if some are there within `wait`; -1 once the server closed.
    long Take(std::size_t bytes, std::chrono::milliseconds wait) {
        pollfd wanted{Socket, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(wait.count())) <= 0)
            return 0;
        std::vector<char> buffer(bytes);
        const auto got = ::recv(Socket, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return -1;
        Framer.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        return got;
    }

    // The lines taken so far.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        while (auto line = Framer.Next())
            lines.push_back(std::move(*line));
        return lines;
    }

private:
    int Socket;
    Protocol::LineFramer Framer{1 << 20};
};

TEST(TcpServerQueueTest, OnConnectSequenceComesBeforeTheLinesOfOtherThreads) {
    std::mutex lock;
    std::condition_variable changed;
    bool connecting = false;    // lock
    bool broadcastDone = false; // lock
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        if (connection.PeerIp() != "127.0.0.1")
            return;
        connection.WriteLn("seq 1");
        std::unique_lock guard(lock);
        if (broadcastDone)
            return; // the first client's sequence only
        connecting = true;
        changed.notify_all();
        // The other thread's broadcast is made now, in the middle of the sequence.
        changed.wait_for(guard, 10s, [&] { return broadcastDone; });
        guard.unlock();
        // A broadcast of the sequence itself reaches this connection in its place.
        Broadcast(server, "own broadcast");
        connection.WriteLines(std::vector<std::string>{"seq 2", "seq 3"});
    };
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);

    LineClient client(port);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return connecting; }));
    }
    Broadcast(server, "from the player");
    {
        const std::lock_guard guard(lock);
        broadcastDone = true;
    }
    changed.notify_all();

    for (const char* expected : {"seq 1", "own broadcast", "seq 2", "seq 3", "from the player"})
        EXPECT_EQ(client.ReadLine(), expected);

    // Once connected, lines of every thread go out in the order they were made.
    LineClient second(port);
    EXPECT_EQ(second.ReadLine(), "seq 1");
    Broadcast(server, "next");
    EXPECT_EQ(client.ReadLine(), "next");
    EXPECT_EQ(second.ReadLine(), "next");
}

TEST(TcpServerQueueTest, ListsStayWholeAndInOrderForASlowReader) {
    constexpr int Lists = 60;
    constexpr int LinesPerList = 50;
    constexpr int Singles = 300;
    TcpServer server;
    server.OutgoingLimit = 64 * 1024 * 1024;
    server.WriteTimeout = 60s;
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);
    SlowPeer reader(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));

    const std::string padding(2000, 'p');
    std::thread lists([&] {
        for (int l = 0; l < Lists; ++l) {
            std::vector<std::string> lines;
            for (int i = 0; i < LinesPerList; ++i)
                lines.push_back("L " + std::to_string(l) + " " + std::to_string(i) + " " + padding);
            server.ForEachContext([&](TcpConnection& connection) { connection.WriteLines(lines); });
        }
    });
    std::thread singles([&] {
        for (int s = 0; s < Singles; ++s)
            Broadcast(server, "S " + std::to_string(s));
    });
    lists.join();
    singles.join();

    std::vector<std::string> lines;
    const auto deadline = Clock::now() + 60s;
    const std::size_t total = Lists * LinesPerList + Singles;
    while (lines.size() < total && Clock::now() < deadline) {
        ASSERT_GE(reader.Take(4096, 1s), 0);
        for (auto& line : reader.Lines())
            lines.push_back(std::move(line));
    }
    ASSERT_EQ(lines.size(), total);
    int nextList = 0;
    int nextSingle = 0;
    for (std::size_t n = 0; n < lines.size();) {
        if (lines[n].rfind("S ", 0) == 0) {
            ASSERT_EQ(lines[n], "S " + std::to_string(nextSingle++));
            ++n;
            continue;
        }
        for (int i = 0; i < LinesPerList; ++i, ++n)
            ASSERT_EQ(lines[n],
                      "L " + std::to_string(nextList) + " " + std::to_string(i) + " " + padding)
                << "line " << n << " breaks list " << nextList;
        ++nextList;
    }
    EXPECT_EQ(nextList, Lists);
    EXPECT_EQ(nextSingle, Singles);
}

TEST(TcpServerQueueTest, ATricklingReaderIsClosedOnceItsOldestLineWaitedTooLong) {
    constexpr auto Limit = 1000ms;
    std::atomic<int> disconnects{0};
    std::mutex lock;
    std::optional<Clock::time_point> queuedAt; // lock
    TcpServer server;
    server.WriteTimeout = Limit;
    server.OnConnect = [&](TcpConnection& connection) {
        // Far more than the socket buffers hold; a reader that takes a few bytes now and then
        // would need minutes for it.
        const std::vector<std::string> lines(300, std::string(8000, 't'));
        const std::lock_guard guard(lock);
        queuedAt = Clock::now();
        connection.WriteLines(lines);
    };
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    server.OnDisconnect = [&](TcpConnection&) { ++disconnects; };
    const auto port = Start(server);
    LineClient steady(port);

    SlowPeer trickler(port);
    long taken = 0;
    std::optional<Clock::time_point> closedAt;
    const auto deadline = Clock::now() + 60s;
    while (!closedAt && Clock::now() < deadline) {
        const auto got = trickler.Take(16, 100ms);
        if (got < 0)
            closedAt = Clock::now();
        else
            taken += got;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(closedAt) << "the trickling reader was never closed";
    EXPECT_GT(taken, 0);
    {
        const std::lock_guard guard(lock);
        ASSERT_TRUE(queuedAt);
        EXPECT_GE(*closedAt - *queuedAt, Limit);
    }
    EXPECT_TRUE(WaitFor([&] { return disconnects == 1 && server.ContextCount() == 1; }));

    // A reader that keeps up gets the same lines whole and stays.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(steady.ReadLine(), std::string(8000, 't')) << "line " << i;
    Broadcast(server, "still here");
    EXPECT_EQ(steady.ReadLine(), "still here");
}

TEST(TcpServerQueueTest, AQueueOverItsLimitClosesTheConnectionAtOnce) {
    std::atomic<int> disconnects{0};
    TcpServer server;
    server.OutgoingLimit = 256 * 1024;
    server.WriteTimeout = 10min; // only the size can close it
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    server.OnDisconnect = [&](TcpConnection&) { ++disconnects; };
    const auto port = Start(server);
    SlowPeer stalled(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    LineClient reader(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 2; }));

    TcpConnection* stalledEntry = nullptr;
    server.ForEachContext([&](TcpConnection& connection) {
        if (stalledEntry == nullptr)
            stalledEntry = &connection;
    });
    const std::string payload(16000, 'q');
    int sent = 0;
    bool refused = false;
    const auto started = Clock::now();
    // The socket buffers take a few MB before anything waits; the limit then comes quickly.
    while (!refused && sent < 100000) {
        server.ForEachContext([&](TcpConnection& connection) {
            if (&connection != stalledEntry)
                return;
            try {
                connection.WriteLn(payload);
                ++sent;
            } catch (const ConnectionError&) {
                refused = true;
            }
        });
    }
    ASSERT_TRUE(refused);
    EXPECT_LT(Clock::now() - started, 30s);
    EXPECT_TRUE(WaitFor([&] { return disconnects == 1 && server.ContextCount() == 1; }));
    // What the socket had taken still arrives, then the end.
    long got = 0;
    while ((got = stalled.Take(1 << 16, 10s)) > 0) {
    }
    EXPECT_EQ(got, -1);

    Broadcast(server, "others go on");
    EXPECT_EQ(reader.ReadLine(), "others go on");
}

TEST(TcpServerQueueTest, APeerThatLeavesWithOutputWaitingLeavesNothingBehind) {
    const auto serveFloods = [](TcpServer& server) {
        server.WriteTimeout = 10min;
        server.OnConnect = [](TcpConnection& connection) {
            connection.WriteLines(std::vector<std::string>(200, std::string(8000, 'w')));
        };
        server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    };
    {
        // Runtimes that start a helper thread of their own on first use do so here. A server of
        // its own: its stop joins every thread it started, so nothing of it is still ending
        // when the count is taken (a connection leaves the list a moment before its thread ends).
        TcpServer warmUp;
        serveFloods(warmUp);
        SlowPeer peer(Start(warmUp));
        ASSERT_TRUE(WaitFor([&] { return warmUp.ContextCount() == 1; }));
    }
    TcpServer server;
    serveFloods(server);
    const auto port = Start(server);
    const auto threads = TestSupport::ThreadCount();
    const auto fds = TestSupport::FdCount();
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<SlowPeer>> peers;
        for (int i = 0; i < 10; ++i)
            peers.push_back(std::make_unique<SlowPeer>(port));
        ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 10; }));
    }
    EXPECT_TRUE(WaitFor([&] { return server.ContextCount() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return TestSupport::ThreadCount() == threads; }))
        << TestSupport::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(WaitFor([&] { return TestSupport::FdCount() == fds; }))
        << TestSupport::FdCount() << " descriptors, " << fds << " before";
}

TEST(TcpServerQueueTest, BroadcastsNeverWaitOnStalledPeers) {
    TcpServer server;
    // Far beyond the reader's deadline: a broadcast that waited for a stalled peer would hold
    // the reader's lines back until then, so no clock is needed to see it.
    server.WriteTimeout = std::chrono::minutes(10);
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);
    std::vector<std::unique_ptr<SlowPeer>> stalled;
    for (int i = 0; i < 10; ++i)
        stalled.push_back(std::make_unique<SlowPeer>(port));
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 10; }));
    LineClient reader(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 11; }));

    // A stream of lines that fills every stalled peer's buffers and queue; each broadcast
    // returns at once, and the reader gets every line while the stalled peers sit there.
    const std::string padding(4000, 'b');
    constexpr int Broadcasts = 2000;
    std::thread readerThread([&] {
        for (int i = 0; i < Broadcasts; ++i) {
            const auto line = reader.ReadLine(30s);
            ASSERT_TRUE(line) << "after " << i << " lines";
            ASSERT_EQ(*line, std::to_string(i) + padding);
        }
    });
    for (int i = 0; i < Broadcasts; ++i)
        Broadcast(server, std::to_string(i) + padding);
    readerThread.join();
    // The stalled peers passed their queue's bound and were closed; the reader is still there.
    EXPECT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }, 30s));
}

} // namespace
