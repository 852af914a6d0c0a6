/*
 * Drives a TcpServer over real loopback sockets and checks what clients receive and what the
 * handlers report. Most tests install handlers that write to a shared Events log or an atomic,
 * start the server on a free port, connect clients, then poll with WaitFor until the server's own
 * threads have caught up. Polling is needed because a handler runs at its own time: a client call
 * returning says nothing yet about the server side. Handlers capture locals by reference, so those
 * locals must outlive the server. The cases cover line framing, broadcasts, timeouts, forced
 * closes, handler exceptions, and threads or descriptors left over after shutdown.
 */
#include "TcpServer.h"

#include "LineClient.h"
#include "LineFramer.h"
#include "ProcessCounts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Platform::ConnectionError;
using Platform::TcpConnection;
using Platform::TcpServer;
using TestSupport::LineClient;
using TestSupport::WaitFor;

// What the handlers saw, in the order they saw it. Tests declare their server after everything
// its handlers use, so the server stops before those go.
class Events {
public:
    // Called from handler threads while the test thread polls, so every access to the log takes
    // the lock. The order of entries is the order in which callers got the lock.
    void Add(std::string event) {
        const std::lock_guard lock(Lock);
        Log.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a test can compare it at leisure while handlers keep
    // adding.
    std::vector<std::string> Snapshot() {
        const std::lock_guard lock(Lock);
        return Log;
    }
    // Matches whole entries only: "line:one" is not counted for an event "line:one more".
    std::size_t Count(const std::string& event) {
        const std::lock_guard lock(Lock);
        return static_cast<std::size_t>(std::count(Log.begin(), Log.end(), event));
    }
    // Takes no lock itself because Count does; std::mutex is not recursive, so locking here as
    // well would deadlock.
    bool Has(const std::string& event) { return Count(event) > 0; }

private:
    std::mutex Lock;
    std::vector<std::string> Log; // Lock
};

// Every line read goes to the events as "line:<text>".
void RecordLines(TcpServer& server, Events& events) {
    // ReadLn runs before Add, so when it throws because the connection ended, nothing is logged.
    // That is why an unfinished line leaves no "line:" entry. The handler keeps a reference to
    // events, which must outlive the server.
    server.OnExecute = [&events](TcpConnection& connection) {
        events.Add("line:" + connection.ReadLn());
    };
}

// Port 0 lets the kernel pick a free port, so tests do not collide with each other or with other
// programs; the real number is known only after Activate. The checks are EXPECT rather than ASSERT
// because ASSERT needs a function returning void. Setting DefaultPort each time also allows a
// stopped server to be started again through here.
std::uint16_t Start(TcpServer& server) {
    server.DefaultPort = 0;
    server.Activate();
    EXPECT_TRUE(server.Active());
    EXPECT_NE(server.BoundPort(), 0);
    return server.BoundPort();
}

// Turns off Nagle's algorithm, which may hold back small writes and merge them. Without this the
// one-byte and split chunks could reach the server joined together, and the framing cases would
// exercise less than they describe.
void NoDelay(const LineClient& client) {
    const int on = 1;
    ::setsockopt(client.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Sends bytes that the server may answer with a reset half way; only what arrives matters.
void SendIgnoringReset(LineClient& client, const std::string& bytes) {
    // A server that closes while bytes are still arriving can make the rest of the send fail. The
    // exception is swallowed so the test can go on to check what the server did with the part it
    // got.
    try {
        client.SendRaw(bytes);
    } catch (const std::runtime_error&) {
    }
}

// Keeps the "line:" entries in order and drops the five-character prefix, so "line:alpha" gives
// "alpha" and "disconnect" is left out. Calling rfind with position 0 tests only the start of the
// string.
std::vector<std::string> LinesOf(const std::vector<std::string>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events)
        if (event.rfind("line:", 0) == 0)
            lines.push_back(event.substr(5));
    return lines;
}

// The exact snapshot at the end proves the order: "first" may already be in the socket when the
// connect handler runs, yet its line must be logged after "connect".
TEST(TcpServerTest, ConnectRunsOnceBeforeAnyReadWithTheClientInContexts) {
    Events events;
    std::atomic<bool> listed{false};
    TcpServer server;
    // Looks for its own entry by address, since the connection must already be listed when its
    // connect handler runs. The result is stored before "connect" is logged.
    server.OnConnect = [&](TcpConnection& connection) {
        bool found = false;
        server.ForEachContext(
            [&](TcpConnection& entry) { found = found || &entry == &connection; });
        listed = found;
        events.Add("connect");
        connection.WriteLn("hello");
    };
    RecordLines(server, events);
    server.OnDisconnect = [&](TcpConnection&) { events.Add("disconnect"); };
    const auto port = Start(server);

    LineClient client(port);
    client.Send("first"); // may well arrive before the connect handler has run
    EXPECT_EQ(client.ReadLine(), "hello");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:first"); }));
    EXPECT_EQ(server.ContextCount(), 1u);
    client.Close();
    // Waits for both conditions because the handler's log entry and the removal from the contexts
    // are separate steps, and either alone could be seen too early.
    ASSERT_TRUE(WaitFor([&] { return events.Has("disconnect") && server.ContextCount() == 0; }));

    EXPECT_TRUE(listed);
    EXPECT_EQ(events.Snapshot(), (std::vector<std::string>{"connect", "line:first", "disconnect"}));
}

// One input for the framing test. Name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct FramingCase {
    const char* Name;
    std::vector<std::string> Chunks; // sent one after another
    std::vector<std::string> Lines;  // expected from ReadLn
};

// Splits text into one-character strings, so each byte becomes a send of its own: "a\r\n" gives
// "a", "\r" and "\n".
std::vector<std::string> Bytes(const std::string& text) {
    std::vector<std::string> bytes;
    for (char c : text)
        bytes.emplace_back(1, c);
    return bytes;
}

std::string ManyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    return text;
}

std::vector<std::string> ManyLinesExpected(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

class TcpServerFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(TcpServerFramingTest, LinesArriveThroughReadLn) {
    const FramingCase& framing = GetParam();
    Events events;
    TcpServer server;
    RecordLines(server, events);
    LineClient client(Start(server));
    NoDelay(client);
    for (const auto& chunk : framing.Chunks)
        client.SendRaw(chunk);
    // A closing marker: once "end" is logged, the lines sent before it on the same connection have
    // been handled, so the log is complete. It is removed again by pop_back, which the wait above
    // it guarantees has something to remove.
    client.Send("end");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:end"); }));

    auto lines = LinesOf(events.Snapshot());
    lines.pop_back();
    EXPECT_EQ(lines, framing.Lines);
    // Starts false so that a connection missing from the contexts fails the check too, not just
    // one that is listed but down.
    bool connected = false;
    server.ForEachContext([&](TcpConnection& connection) { connected = connection.Connected(); });
    EXPECT_TRUE(connected);
}

// Only one CR directly before the LF belongs to the line end, so "gamma\r\r\n" yields "gamma\r".
// The length limit of 16384 counts the bytes before the LF, including that CR: 16384 characters
// with LF just fit, but with CR LF only 16383 do, as 16383 + 1 = 16384.
INSTANTIATE_TEST_SUITE_P(
    Framing, TcpServerFramingTest,
    testing::Values(
        FramingCase{"CrLf", {"alpha\r\nbeta\r\n"}, {"alpha", "beta"}},
        FramingCase{"LfAlone", {"alpha\nbeta\n"}, {"alpha", "beta"}},
        FramingCase{"TwoCrsKeepOne", {"alpha\r\r\n"}, {"alpha\r"}},
        FramingCase{"InnerCrStays", {"a\rb\r\n"}, {"a\rb"}},
        FramingCase{"EmptyLinesSkipped", {"\r\n\n\r\nalpha\r\n\r\n\n"}, {"alpha"}},
        FramingCase{"SpacesKept", {"trs ply \r\n"}, {"trs ply "}},
        FramingCase{
            "ByteAtATime", Bytes("alpha\r\nbeta\n\r\ngamma\r\r\n"), {"alpha", "beta", "gamma\r"}},
        FramingCase{"SplitAcrossWrites", {"alp", "ha\r", "\nbe", "ta", "\n"}, {"alpha", "beta"}},
        FramingCase{"AllAtOnce", {ManyLines(2000)}, ManyLinesExpected(2000)},
        FramingCase{
            "ExactlyTheLimitWithLf", {std::string(16384, 'x') + "\n"}, {std::string(16384, 'x')}},
        FramingCase{"ExactlyTheLimitWithCrLf",
                    {std::string(16383, 'x') + "\r\n"},
                    {std::string(16383, 'x')}}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.Name); });

TEST(TcpServerTest, PeerCloseDeliversCompleteLinesThenDisconnectsOnce) {
    Events events;
    std::atomic<int> executes{0};
    TcpServer server;
    // Counts on entry, before ReadLn blocks, so a call still waiting for input is included in the
    // total.
    server.OnExecute = [&](TcpConnection& connection) {
        ++executes;
        events.Add("line:" + connection.ReadLn());
    };
    server.OnDisconnect = [&](TcpConnection& connection) {
        events.Add("disconnect");
        events.Add(connection.Connected() ? "still connected" : "down");
    };
    const auto port = Start(server);
    LineClient stays(port);
    // Waiting for each client to be listed before the next step fixes the state: both are
    // connected when one leaves, so a count of 1 afterwards means that exactly one was removed.
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    {
        LineClient leaves(port);
        ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 2; }));
        // The last piece has no line end. Leaving the block closes the client, and "partial" must
        // then be dropped rather than delivered as a line.
        leaves.SendRaw("one\r\ntwo\npartial");
    }
    ASSERT_TRUE(WaitFor([&] { return events.Has("disconnect") && server.ContextCount() == 1; }));
    stays.Send("later");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:later"); }));

    EXPECT_EQ(events.Snapshot(), (std::vector<std::string>{"line:one", "line:two", "disconnect",
                                                           "down", "line:later"}));
    // One call per line, one that met the close, and one waiting on the remaining client.
    EXPECT_TRUE(WaitFor([&] { return executes == 5; }));
    EXPECT_EQ(executes, 5);
}

// Bytes is sent right after a valid line and must make the server close the connection; Name
// labels the test.
struct OverlongCase {
    const char* Name;
    std::string Bytes;
};

class TcpServerOverlongTest : public testing::TestWithParam<OverlongCase> {};

// The line ahead of the overlong one must still be delivered, and "after", which follows it in
// some cases, must not be. The second client shows that the close stays limited to the offender.
TEST_P(TcpServerOverlongTest, ClosesOnlyThatConnection) {
    Events events;
    TcpServer server;
    RecordLines(server, events);
    server.OnDisconnect = [&](TcpConnection&) { events.Add("disconnect"); };
    const auto port = Start(server);
    LineClient other(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    LineClient offender(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 2; }));

    SendIgnoringReset(offender, "before\n" + GetParam().Bytes);
    EXPECT_TRUE(offender.WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    EXPECT_EQ(events.Count("disconnect"), 1u);

    other.Send("still here");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:still here"); }));
    // Only the other client is left in the contexts, so this reaches it alone and proves that
    // writing to it still works, after "still here" has proved reading.
    server.ForEachContext([](TcpConnection& connection) { connection.WriteLn("to you"); });
    EXPECT_EQ(other.ReadLine(), "to you");
    EXPECT_EQ(LinesOf(events.Snapshot()), (std::vector<std::string>{"before", "still here"}));
}

// Each case goes past 16384 bytes before an LF. The first has 16385 characters; the second has
// 16384 plus a CR, again 16385. The third never sends a line end, so the server has to act on the
// length alone instead of waiting for the LF.
INSTANTIATE_TEST_SUITE_P(
    Overlong, TcpServerOverlongTest,
    testing::Values(OverlongCase{"OneOverWithLf", std::string(16385, 'x') + "\nafter\n"},
                    OverlongCase{"LimitPlusCrLf", std::string(16384, 'x') + "\r\nafter\n"},
                    OverlongCase{"NoLineEndAtAll", std::string(100000, 'x')}),
    [](const testing::TestParamInfo<OverlongCase>& info) { return std::string(info.param.Name); });

TEST(TcpServerTest, PeerThatStopsReadingIsDroppedWhileOthersReceive) {
    TcpServer server;
    // Short, so the stalled peer is dropped soon; the loop below then checks that it was not
    // dropped sooner than this.
    server.WriteTimeout = 300ms;
    server.OutgoingLimit = 256 * 1024 * 1024; // the time limit drops it, not the size
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);
    LineClient stalled(port); // never reads until the end
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    LineClient reader(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 2; }));

    // Shared between the reader thread and the test thread, hence atomic. The thread ends on
    // "end", which is not counted, or when ReadLine gives nothing within 20 seconds or at a close.
    std::atomic<int> received{0};
    std::thread readerThread([&] {
        while (auto line = reader.ReadLine(20s)) {
            if (*line == "end")
                return;
            ++received;
        }
    });

    // Each entry overwrites the pointer, so the last one stays. Contexts are in accept order and
    // the reader connected second, so that is the reader. The pointer is only compared, never
    // followed.
    const TcpConnection* readerEntry = nullptr;
    server.ForEachContext([&](TcpConnection& connection) { readerEntry = &connection; });

    // Broadcast big lines until the stalled peer's buffers are full and its oldest line has
    // waited too long; the sender thread then closes it. No broadcast waits for it meanwhile.
    const std::string payload(8000, 'y');
    std::chrono::steady_clock::duration longestBroadcast{};
    std::chrono::steady_clock::duration droppedAfter{};
    int failures = 0;
    int sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + 60s;
    // Ends when the stalled peer has left the contexts. The deadline keeps a server that never
    // drops it from hanging the test; the later wait for a count of 1 then fails instead.
    while (server.ContextCount() == 2 && std::chrono::steady_clock::now() < deadline) {
        const auto round = std::chrono::steady_clock::now();
        server.ForEachContext([&](TcpConnection& connection) {
            const bool stalledOne = &connection != readerEntry;
            // Caught inside the callback so that a failed write to the stalled peer, which comes
            // first in the contexts, does not end the round before the reader gets its line. A
            // write counts as sent only once WriteLn has returned.
            try {
                connection.WriteLn(payload);
                if (!stalledOne)
                    ++sent;
            } catch (const ConnectionError&) {
                EXPECT_TRUE(stalledOne) << "only the stalled peer may fail";
                ++failures;
            }
        });
        longestBroadcast = std::max(longestBroadcast, std::chrono::steady_clock::now() - round);
        std::this_thread::sleep_for(5ms); // a pace the reader keeps up with
    }
    droppedAfter = std::chrono::steady_clock::now() - start;
    EXPECT_GE(droppedAfter, 300ms);
    // Writes after the close fail at once, so no round grows long, until the connection leaves
    // Contexts; how many rounds that takes depends on how soon its thread runs.
    EXPECT_LT(longestBroadcast, 1s) << failures << " writes failed after the close";

    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    server.ForEachContext([](TcpConnection& connection) { connection.WriteLn("end"); });
    // Joining first makes the received count final. Its equality with the writes accepted for the
    // reader shows that no line was lost or doubled while the other peer was being dropped.
    readerThread.join();
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(stalled.WaitClosed(30s));
}

// A client with a tiny receive buffer that reads in small bites, so the server's writes keep
// meeting a full socket and are handed over in pieces.
// Long enough that the kernel takes such a line in several pieces when the socket is nearly full.
constexpr std::size_t LongLine = 100000;

// Owns its socket descriptor and closes it in the destructor. Copying is deleted because two
// owners would close the same descriptor twice.
class NarrowReader {
public:
    explicit NarrowReader(std::uint16_t port) : Socket(TestSupport::ConnectLoopback(port, 4096)) {
        if (Socket < 0)
            throw std::runtime_error("cannot connect");
    }
    ~NarrowReader() { ::close(Socket); }
    NarrowReader(const NarrowReader&) = delete;
    NarrowReader& operator=(const NarrowReader&) = delete;

    // Hands out buffered lines before touching the socket, since one read may complete several
    // lines, and polling first could wait for data already held. Returns nothing after 10 seconds
    // of silence, at a close or on an error.
    std::optional<std::string> ReadLine() {
        for (;;) {
            if (auto line = Framer.Next())
                return line;
            pollfd wanted{Socket, POLLIN, 0};
            if (::poll(&wanted, 1, 10000) <= 0)
                return std::nullopt;
            char bite[4096];
            const auto got = ::recv(Socket, bite, sizeof bite, 0);
            if (got <= 0)
                return std::nullopt;
            Framer.Feed(std::string_view(bite, static_cast<std::size_t>(got)));
        }
    }

private:
    int Socket;
    // The limit has to exceed the longest test line, which is LongLine plus a short prefix: "A 39
    // " and 100000 letters make 100005, well below 200000.
    Protocol::LineFramer Framer{2 * LongLine};
};

TEST(TcpServerTest, LinesFromSeveralThreadsNeverMix) {
    constexpr int Count = 40;
    constexpr int OtherWriters = 2;
    // Builds a line whose every part can be checked. Adding 32 turns an ASCII capital into its
    // small letter, so lineOf('B', 7) is "B 7 " followed by 100000 times 'b'; a piece of another
    // writer's line inside it would show.
    auto lineOf = [](char writer, int index) {
        return std::string(1, writer) + " " + std::to_string(index) + " " +
               std::string(LongLine, static_cast<char>(writer + 32));
    };
    TcpServer server;
    // Every line may wait in the queue at once: 12 MB for a reader that takes its time.
    server.OutgoingLimit = 64 * 1024 * 1024;
    // The reader is slow on purpose, so lines can wait a long time; a short limit would drop the
    // connection in the middle of the test.
    server.WriteTimeout = 60s;
    server.OnConnect = [&](TcpConnection& connection) {
        for (int i = 0; i < Count; ++i)
            connection.WriteLn(lineOf('A', i));
    };
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);
    NarrowReader client(port);
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 1; }));
    // The entry is listed before its connect handler starts, so these writes overlap with it.
    std::vector<std::thread> others;
    // The index w is captured by value because it changes while the threads run. Writer 0 sends as
    // 'B' and writer 1 as 'C', while the connect handler is 'A'.
    for (int w = 0; w < OtherWriters; ++w)
        others.emplace_back([&, w] {
            for (int i = 0; i < Count; ++i)
                server.ForEachContext([&](TcpConnection& connection) {
                    connection.WriteLn(lineOf(static_cast<char>('B' + w), i));
                });
        });

    // The next index expected from each writer, starting at 0 on first use. Lines of different
    // writers may alternate freely, but each writer's own must arrive whole and in order.
    std::map<char, int> next;
    // Three writers with 40 lines each make 120 lines. The count has to be exact: one more read
    // would wait until the poll times out.
    for (int n = 0; n < (1 + OtherWriters) * Count; ++n) {
        const auto line = client.ReadLine();
        ASSERT_TRUE(line) << "after " << n << " lines";
        const char writer = (*line)[0];
        ASSERT_TRUE(writer >= 'A' && writer < 'B' + OtherWriters) << line->substr(0, 40);
        ASSERT_TRUE(*line == lineOf(writer, next[writer]))
            << "line " << n << " is mixed: " << line->substr(0, 40);
        ++next[writer];
    }
    for (auto& other : others)
        other.join();
    for (char writer = 'A'; writer < 'B' + OtherWriters; ++writer)
        EXPECT_EQ(next[writer], Count);
}

TEST(TcpServerTest, Ipv4PeerAddressIsDotted) {
    std::mutex lock;
    std::string peer; // lock
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        const std::lock_guard guard(lock);
        peer = connection.PeerIp();
    };
    LineClient client(Start(server));
    ASSERT_TRUE(WaitFor([&] {
        const std::lock_guard guard(lock);
        return !peer.empty();
    }));
    // Declared last, so it is released before the client and server are destroyed, and a handler
    // needing the lock cannot be left blocked.
    const std::lock_guard guard(lock);
    EXPECT_EQ(peer, "127.0.0.1");
}

TEST(TcpServerTest, Ipv6PeerAddressIsIpv6Text) {
    std::mutex lock;
    std::string peer; // lock
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        const std::lock_guard guard(lock);
        peer = connection.PeerIp();
    };
    const auto port = Start(server);
    // Uses a plain socket to reach the same port over IPv6, which also shows that one server
    // accepts both families.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    // A machine without IPv6 loopback cannot run this check, so a failure here skips the test
    // instead of failing it.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // The result is kept and the socket closed before the assertion, because a failing ASSERT
    // returns at once and would leave the descriptor open.
    const bool seen = WaitFor([&] {
        const std::lock_guard guard(lock);
        return !peer.empty();
    });
    ::close(fd);
    ASSERT_TRUE(seen);
    const std::lock_guard guard(lock);
    EXPECT_EQ(peer, "::1");
}

// Chooses who holds the port when the second server tries to activate on it.
struct TakenPortCase {
    const char* Name;
    bool ByServer; // else by a plain IPv4 listener on all addresses
};

class TcpServerTakenPortTest : public testing::TestWithParam<TakenPortCase> {};

TEST_P(TcpServerTakenPortTest, ActivateThrows) {
    TcpServer first;
    // Stays -1 when another server holds the port, which tells the end of the test that there is
    // no plain socket to close.
    int listener = -1;
    std::uint16_t port = 0;
    if (GetParam().ByServer) {
        port = Start(first);
    } else {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        // The bind used port 0, so the number the kernel chose has to be asked for. The length
        // goes in as the buffer size and comes back as the size used.
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }

    TcpServer second;
    second.DefaultPort = port;
    EXPECT_THROW(second.Activate(), ConnectionError);
    // A failed activation must leave the server inactive and reusable, which the second activation
    // then confirms with a real client.
    EXPECT_FALSE(second.Active());
    if (listener >= 0)
        ::close(listener);

    // The refused server can still be activated on a free port.
    second.DefaultPort = 0;
    second.Activate();
    EXPECT_TRUE(second.Active());
    LineClient client(second.BoundPort());
    EXPECT_TRUE(WaitFor([&] { return second.ContextCount() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(TakenPort, TcpServerTakenPortTest,
                         testing::Values(TakenPortCase{"ByAnotherServer", true},
                                         TakenPortCase{"ByAnIpv4Listener", false}),
                         [](const testing::TestParamInfo<TakenPortCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST(TcpServerTest, DeactivateClosesLiveClientsAndJoinsEverything) {
    {
        // Runtimes that start a helper thread of their own on first use (ThreadSanitizer's
        // background thread) do so here, before the count is taken.
        TcpServer warmUp;
        Start(warmUp);
        LineClient client(warmUp.BoundPort());
        ASSERT_TRUE(WaitFor([&] { return warmUp.ContextCount() == 1; }));
    }
    // Both counts cover the whole process, so they are taken after the warm-up server and client
    // are gone and before the server under test exists.
    const auto threads = TestSupport::ThreadCount();
    const auto fds = TestSupport::FdCount();
    Events events;
    TcpServer server;
    RecordLines(server, events);
    server.OnDisconnect = [&](TcpConnection&) { events.Add("disconnect"); };
    const auto port = Start(server);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(std::make_unique<LineClient>(port));
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 5; }));

    server.Deactivate();
    EXPECT_FALSE(server.Active());
    // Checked without WaitFor: when Deactivate returns, the contexts must already be empty and
    // each of the five disconnect handlers must have run.
    EXPECT_EQ(server.ContextCount(), 0u);
    EXPECT_EQ(events.Count("disconnect"), 5u);
    for (auto& client : clients)
        EXPECT_TRUE(client->WaitClosed());
    // The clients live in this process, so their own descriptors are counted too and have to be
    // closed before the comparison.
    clients.clear();
    EXPECT_TRUE(WaitFor([&] { return TestSupport::ThreadCount() == threads; }))
        << TestSupport::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(WaitFor([&] { return TestSupport::FdCount() == fds; }))
        << TestSupport::FdCount() << " descriptors, " << fds << " before";

    // It can be activated again.
    LineClient again(Start(server));
    again.Send("back");
    EXPECT_TRUE(WaitFor([&] { return events.Has("line:back"); }));
}

TEST(TcpServerTest, DeactivateEndsAStalledPeerWithOutputWaiting) {
    {
        // Helper threads that runtimes start on first use (ThreadSanitizer's) start here.
        TcpServer warmUp;
        Start(warmUp);
        LineClient client(warmUp.BoundPort());
        ASSERT_TRUE(WaitFor([&] { return warmUp.ContextCount() == 1; }));
    }
    const auto threads = TestSupport::ThreadCount();
    const auto fds = TestSupport::FdCount();
    TcpServer server;
    // So long that the write timeout cannot be what ends the connection; only Deactivate can do so
    // within the 30 seconds allowed below.
    server.WriteTimeout = 10min;
    std::atomic<bool> queued{false};
    server.OnConnect = [&](TcpConnection& connection) {
        // Far more than the socket buffers take, below the limit.
        const std::vector<std::string> lines(200, std::string(8000, 'z'));
        // 200 lines of 8000 characters are about 1.6 MB. The flag is set only after WriteLines
        // returns, so seeing it shows that the output was queued although the peer reads nothing.
        connection.WriteLines(lines);
        queued = true;
    };
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    {
        LineClient stalled(Start(server));
        ASSERT_TRUE(WaitFor([&] { return queued.load(); }));
        EXPECT_EQ(server.ContextCount(), 1u);
        const auto started = std::chrono::steady_clock::now();
        server.Deactivate();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_EQ(server.ContextCount(), 0u);
        EXPECT_TRUE(stalled.WaitClosed());
    }
    EXPECT_TRUE(WaitFor([&] { return TestSupport::ThreadCount() <= threads; }))
        << TestSupport::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(WaitFor([&] { return TestSupport::FdCount() <= fds; }))
        << TestSupport::FdCount() << " descriptors, " << fds << " before";
}

TEST(TcpServerTest, HandlerExceptionsNeverEndTheServer) {
    Events events;
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        events.Add("connect");
        connection.WriteLn("hello");
        // The event is added first, so the count is 1 just for the first client. Its connect
        // handler fails after the greeting, while later clients get through.
        if (connection.PeerIp() == "127.0.0.1" && events.Count("connect") == 1)
            throw std::runtime_error("first on-connect sequence fails");
    };
    server.OnExecute = [&](TcpConnection& connection) {
        const auto line = connection.ReadLn();
        events.Add("line:" + line);
        if (line == "boom")
            throw std::runtime_error("handler failed");
        // Throws something not derived from std::exception, so a server catching only that type
        // would not survive this line.
        if (line == "int")
            throw 42;
    };
    // The event is logged before the throw, so the test can count the call even though it fails.
    server.OnDisconnect = [&](TcpConnection&) {
        events.Add("disconnect");
        throw std::runtime_error("disconnect handler failed");
    };
    const auto port = Start(server);

    LineClient refused(port);
    EXPECT_EQ(refused.ReadLine(), "hello");
    EXPECT_TRUE(refused.WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return events.Count("disconnect") == 1; }));
    // A connection whose connect handler threw is closed and still gets its disconnect call, but
    // its execute handler never logs a line.
    EXPECT_EQ(events.Snapshot(), (std::vector<std::string>{"connect", "disconnect"}));

    LineClient client(port);
    EXPECT_EQ(client.ReadLine(), "hello");
    client.Send("boom");
    client.Send("int");
    client.Send("fine");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:fine"); }));
    // "boom" and "int" both made the execute handler throw, yet "fine" arrived on the same
    // connection: an exception there costs one call, not the connection.
    EXPECT_EQ(server.ContextCount(), 1u);
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return events.Count("disconnect") == 2; }));
    EXPECT_TRUE(WaitFor([&] { return server.ContextCount() == 0; }));
}

TEST(TcpServerTest, CloseFromAnotherThreadEndsTheConnectionAndWritesFailAtOnce) {
    Events events;
    TcpServer server;
    RecordLines(server, events);
    // Logs whether the connection counts as down by now and whether a write is refused quickly.
    // "written" would appear if the write were accepted, and the exact snapshot at the end would
    // then fail.
    server.OnDisconnect = [&](TcpConnection& connection) {
        events.Add(connection.Connected() ? "connected" : "down");
        const auto started = std::chrono::steady_clock::now();
        try {
            connection.WriteLn("too late");
            events.Add("written");
        } catch (const ConnectionError&) {
            events.Add(std::chrono::steady_clock::now() - started < 1s ? "refused at once"
                                                                       : "refused slowly");
        }
    };
    LineClient client(Start(server));
    client.Send("one");
    ASSERT_TRUE(WaitFor([&] { return events.Has("line:one"); }));
    server.ForEachContext([](TcpConnection& connection) {
        connection.Close();
        connection.Close(); // closing twice is harmless
        EXPECT_FALSE(connection.Connected());
        EXPECT_THROW(connection.WriteLn("x"), ConnectionError);
    });
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == 0; }));
    EXPECT_EQ(events.Snapshot(), (std::vector<std::string>{"line:one", "down", "refused at once"}));
}

TEST(TcpServerTest, ContextsAreInAcceptOrderAndTheLockIsReentrant) {
    TcpServer server;
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    const auto port = Start(server);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (std::size_t i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<LineClient>(port));
        // Connecting one at a time fixes the accept order, so clients[i] must be entry i.
        // Connecting them together would leave the order open.
        ASSERT_TRUE(WaitFor([&] { return server.ContextCount() == i + 1; }));
    }
    int index = 0;
    server.ForEachContext([&](TcpConnection& connection) {
        std::size_t inner = 0;
        // Nested on the same thread on purpose; with a non-recursive lock this would deadlock.
        // Each pass counts all 4 entries, so the third client reads "#2 of 4".
        server.ForEachContext([&](TcpConnection&) { ++inner; });
        connection.WriteLn("#" + std::to_string(index++) + " of " + std::to_string(inner));
    });
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->ReadLine(), "#" + std::to_string(i) + " of 4");
}

TEST(TcpServerTest, ManyConnectDisconnectCyclesLeaveNothingBehind) {
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        ++connects;
        connection.WriteLn("hi");
    };
    server.OnExecute = [](TcpConnection& connection) { connection.ReadLn(); };
    server.OnDisconnect = [&](TcpConnection&) { ++disconnects; };
    const auto port = Start(server);
    // Taken after Start, so the server's own threads and descriptors are part of the baseline.
    // Only what the connections added has to be gone at the end, with the server still running.
    const auto threads = TestSupport::ThreadCount();
    const auto fds = TestSupport::FdCount();

    constexpr int Sequential = 200;
    for (int i = 0; i < Sequential; ++i) {
        LineClient client(port);
        // Reading the greeting proves that the connect handler ran before the client leaves, so
        // the connects can be matched exactly with the disconnects.
        ASSERT_EQ(client.ReadLine(), "hi");
    }
    constexpr int Rounds = 5;
    constexpr int Together = 40;
    // The clients of a round are held together and then destroyed together, so many connections
    // end at nearly the same time, unlike in the sequential part.
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::unique_ptr<LineClient>> clients;
        for (int i = 0; i < Together; ++i)
            clients.push_back(std::make_unique<LineClient>(port));
        for (auto& client : clients)
            ASSERT_EQ(client->ReadLine(), "hi");
    }
    // 200 + 5 * 40 = 400 connections in total.
    constexpr int Total = Sequential + Rounds * Together;
    ASSERT_TRUE(WaitFor([&] { return disconnects == Total; }, 30s)) << disconnects;
    EXPECT_EQ(connects, Total);
    EXPECT_EQ(server.ContextCount(), 0u);
    EXPECT_TRUE(WaitFor([&] { return TestSupport::ThreadCount() == threads; }))
        << TestSupport::ThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(WaitFor([&] { return TestSupport::FdCount() == fds; }))
        << TestSupport::FdCount() << " descriptors, " << fds << " before";
}

TEST(TcpServerTest, BroadcastsConnectsAndCommandsRunTogether) {
    constexpr int Clients = 12;
    constexpr int LinesEach = 40;
    constexpr int Broadcasts = 100;
    Events events;
    TcpServer server;
    server.OnConnect = [&](TcpConnection& connection) {
        // A broadcast of its own from the connection's thread, as a new client's sequence has.
        server.ForEachContext([](TcpConnection& each) {
            // An entry may be closed while it is still listed, and then its write throws. Catching
            // it per entry lets the others still get the line and keeps the exception from failing
            // the new client's connect handler.
            try {
                each.WriteLn("joined");
            } catch (const ConnectionError&) {
            }
        });
        connection.WriteLn("welcome");
    };
    RecordLines(server, events);
    const auto port = Start(server);

    std::thread player([&] {
        for (int i = 0; i < Broadcasts; ++i)
            server.ForEachContext([&](TcpConnection& each) {
                try {
                    each.WriteLn("tick " + std::to_string(i));
                } catch (const ConnectionError&) {
                }
            });
    });
    std::vector<std::thread> users;
    std::atomic<int> welcomed{0};
    for (int c = 0; c < Clients; ++c)
        users.emplace_back([&, c] {
            LineClient client(port);
            for (int i = 0; i < LinesEach; ++i)
                client.Send("c" + std::to_string(c) + " " + std::to_string(i));
            // The lines "joined" and "tick" from other threads may come before the greeting, so it
            // reads past them. The last line is checked because the read may also end without
            // finding "welcome".
            const auto lines = client.ReadUntilLine("welcome");
            if (!lines.empty() && lines.back() == "welcome")
                ++welcomed;
            // Closing with unread lines resets the connection, which may drop what the server
            // has not read yet; so leave only once the last line is in.
            const auto last = "line:c" + std::to_string(c) + " " + std::to_string(LinesEach - 1);
            EXPECT_TRUE(WaitFor([&] { return events.Has(last); }));
        });
    for (auto& user : users)
        user.join();
    player.join();

    EXPECT_EQ(welcomed, Clients);
    const auto lines = LinesOf(events.Snapshot());
    // Each user waited for its last line before leaving, so after the joins the log is complete:
    // 12 * 40 = 480 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Clients * LinesEach));
    for (int c = 0; c < Clients; ++c) {
        std::vector<std::string> own;
        // The space after the number matters: "c1 " does not match the lines of "c10" or "c11".
        // Lines of different clients may alternate, but each client's own must be in the order
        // sent.
        for (const auto& line : lines)
            if (line.rfind("c" + std::to_string(c) + " ", 0) == 0)
                own.push_back(line);
        ASSERT_EQ(own.size(), static_cast<std::size_t>(LinesEach));
        for (int i = 0; i < LinesEach; ++i)
            EXPECT_EQ(own[i], "c" + std::to_string(c) + " " + std::to_string(i));
    }
    EXPECT_TRUE(WaitFor([&] { return server.ContextCount() == 0; }));
}

} // namespace
