/*
 * Runs three kinds of client against the service, each on its own thread from construction until
 * its destructor sets Stopping and joins. Observer and Operator reconnect through Connect whenever
 * the service goes away, and guard their results with Lock so a test can read them during the run.
 * Operator also carries the values it knows from one connection to the next, to compare them with
 * what the service reports after a reconnection. SlowReader keeps a single socket and does not
 * reconnect.
 */
#include "SoakClients.h"

#include "LineClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>

namespace TestSupport {

namespace {

// A connection to the service once it accepts one, or nothing when asked to stop first.
std::unique_ptr<LineClient> Connect(std::uint16_t port, const std::atomic<bool>& stopping) {
    // A failed connection attempt is swallowed and tried again, because the service may go away
    // between the port check and the connect. Null therefore means that Stopping was set.
    while (!stopping) {
        if (!WaitForPort(port, 500ms))
            continue;
        try {
            return std::make_unique<LineClient>(port);
        } catch (const std::exception&) {
        }
    }
    return nullptr;
}

bool StartsWith(const std::string& line, std::string_view word) {
    return line.compare(0, word.size(), word) == 0;
}

// Sleeps in short steps, so a stop request is seen at once.
void Nap(std::chrono::milliseconds length, const std::atomic<bool>& stopping) {
    const auto until = SoakClock::now() + length;
    while (!stopping && SoakClock::now() < until)
        std::this_thread::sleep_for(20ms);
}

struct Values {
    int Volume = -1;
    int Shuffle = -1;
};

// The volume and shuffle of the on-connect sequence, or nothing when it does not come.
std::optional<Values> ReadState(LineClient& client) {
    // A value of -1 means not seen yet. Only the first "vol " and the first "shu " line count, and
    // both must arrive within 10 s.
    Values seen;
    const auto deadline = SoakClock::now() + 10s;
    while (SoakClock::now() < deadline && (seen.Volume < 0 || seen.Shuffle < 0)) {
        const auto line = client.ReadLine(500ms);
        if (!line) {
            if (client.WaitClosed(0ms))
                return std::nullopt;
            continue;
        }
        if (StartsWith(*line, "vol ") && seen.Volume < 0)
            seen.Volume = std::stoi(line->substr(4));
        else if (StartsWith(*line, "shu ") && seen.Shuffle < 0)
            seen.Shuffle = std::stoi(line->substr(4));
    }
    if (seen.Volume < 0 || seen.Shuffle < 0)
        return std::nullopt;
    return seen;
}

} // namespace

// Worker is the last member declared, so the thread starts only once the lock, the counters and
// Stopping exist. Keep it last.
Observer::Observer(std::uint16_t port) : Port(port), Worker([this] { Run(); }) {}

Observer::~Observer() {
    Stopping = true;
    Worker.join();
}

void Observer::Run() {
    while (!Stopping) {
        const auto client = Connect(Port, Stopping);
        while (client && !Stopping) {
            const auto line = client->ReadLine(100ms);
            if (!line) {
                if (client->WaitClosed(0ms))
                    break;
                continue;
            }
            // Taken only after a line has arrived, so a caller asking for figures does not wait
            // out the read's timeout.
            const std::lock_guard guard(Lock);
            if (StartsWith(*line, "tra "))
                Changes.push_back(SoakClock::now());
            else if (StartsWith(*line, "fcu "))
                ++Folders;
        }
    }
}

std::vector<SoakClock::time_point> Observer::TrackChanges() const {
    const std::lock_guard guard(Lock);
    return Changes;
}

long Observer::FolderChanges() const {
    const std::lock_guard guard(Lock);
    return Folders;
}

Operator::Operator(std::uint16_t port, std::uint32_t seed)
    : Port(port), Seed(seed), Worker([this] { Run(); }) {}

Operator::~Operator() {
    Stopping = true;
    Worker.join();
}

OperatorFigures Operator::Figures() const {
    const std::lock_guard guard(Lock);
    return Counted;
}

void Operator::Run() {
    std::mt19937 random(Seed);
    // What the service may hold: the acknowledged value, or one whose echo never came.
    std::set<int> volumes, shuffles;
    // Its volume stays -1 until the first state is loaded, which is why the first connection is
    // not checked.
    Values acknowledged;
    while (!Stopping) {
        auto client = Connect(Port, Stopping);
        if (!client)
            return;
        const auto loaded = ReadState(*client);
        if (!loaded)
            continue;
        if (acknowledged.Volume >= 0) {
            const std::lock_guard guard(Lock);
            ++Counted.RestartsChecked;
            if (!volumes.contains(loaded->Volume) || !shuffles.contains(loaded->Shuffle)) {
                ++Counted.Lost;
                Counted.Losses.push_back(
                    "acknowledged volume " + std::to_string(acknowledged.Volume) + " shuffle " +
                    std::to_string(acknowledged.Shuffle) + ", found volume " +
                    std::to_string(loaded->Volume) + " shuffle " + std::to_string(loaded->Shuffle));
            }
        }
        // What the service reported becomes the new baseline, so one loss is not counted again at
        // the next reconnection.
        acknowledged = *loaded;
        volumes = {acknowledged.Volume};
        shuffles = {acknowledged.Shuffle};

        while (!Stopping) {
            // Loud enough that silence at the output is never the volume's doing.
            const bool volume = random() % 5 != 0;
            // About four commands in five set a volume from 30000 to 65535; the others flip
            // shuffle between 0 and 1.
            const int value =
                volume ? 30000 + static_cast<int>(random() % 35536) : 1 - acknowledged.Shuffle;
            // The value joins the possible ones before it is sent, since the service may store it
            // and end before echoing. With 40000 acknowledged and 50000 cut off, either volume
            // passes the next check.
            const std::string line = (volume ? "vol " : "shu ") + std::to_string(value);
            (volume ? volumes : shuffles).insert(value);
            const auto sent = SoakClock::now();
            bool echoed = false;
            bool closed = false;
            try {
                client->Send(line);
                // Other lines may arrive in between and are skipped; only an exact copy of the
                // command is its echo. A live connection without one after 15 s counts as
                // unanswered.
                while (SoakClock::now() - sent < 15s) {
                    const auto reply = client->ReadLine(200ms);
                    if (reply && *reply == line) {
                        echoed = true;
                        break;
                    }
                    if (!reply && client->WaitClosed(0ms)) {
                        closed = true;
                        break;
                    }
                }
            } catch (const std::exception&) {
                closed = true;
            }
            {
                const std::lock_guard guard(Lock);
                if (echoed) {
                    ++Counted.Acknowledged;
                    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                        SoakClock::now() - sent);
                    Counted.LongestEchoMs =
                        std::max(Counted.LongestEchoMs, static_cast<int>(waited.count()));
                } else if (closed) {
                    ++Counted.CutOff;
                } else {
                    ++Counted.Unanswered;
                    Counted.Unheard.push_back(
                        "\"" + line + "\" at " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::seconds>(sent - Began)
                                .count()) +
                        " s");
                }
            }
            if (closed)
                break;
            // An echo settles what the service holds, so the sets shrink to the acknowledged pair.
            // Without one, the value stays among the possible ones.
            if (echoed) {
                (volume ? acknowledged.Volume : acknowledged.Shuffle) = value;
                volumes = {acknowledged.Volume};
                shuffles = {acknowledged.Shuffle};
            }
            // Pauses 700 to 1299 ms between commands.
            Nap(std::chrono::milliseconds(700 + random() % 600), Stopping);
        }
    }
}

SlowReader::SlowReader(std::uint16_t port, Pace pace)
    // A small receive buffer, so the service's queue for this client fills soon.
    : Socket(ConnectLoopback(port, 4096)), Worker([this, pace] { Run(pace); }) {}

// The join comes before the close, so the worker cannot use a descriptor that is already closed.
SlowReader::~SlowReader() {
    Stopping = true;
    Worker.join();
    if (Socket >= 0)
        ::close(Socket);
}

void SlowReader::Run(Pace pace) {
    if (Socket < 0)
        return;
    // A folder list for everyone, so there is something to read.
    const std::string refresh = "frf \r\n";
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    [[maybe_unused]] const auto sent = ::send(Socket, refresh.data(), refresh.size(), MSG_NOSIGNAL);
    char buffer[256];
    while (!Stopping) {
        // Stalled never reads, Slow takes up to 256 bytes about every 100 ms, and Trickling up to
        // 8 bytes about every 2 s. A recv of 0 means the service closed the connection and ends
        // the thread; -1, as when nothing is waiting, just leads to the next nap.
        switch (pace) {
        case Pace::Stalled:
            Nap(100ms, Stopping);
            break;
        case Pace::Slow:
            if (::recv(Socket, buffer, sizeof buffer, MSG_DONTWAIT) == 0)
                return;
            Nap(100ms, Stopping);
            break;
        case Pace::Trickling:
            if (::recv(Socket, buffer, 8, MSG_DONTWAIT) == 0)
                return;
            Nap(2s, Stopping);
            break;
        }
    }
}

} // namespace TestSupport
