#include "FleetSession.h"

#include "Command.h"
#include "Failure.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <set>

namespace {

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

Fleet::BrokerOptions BrokerOf(const Options& options) {
    if (options.Broker.empty())
        Refuse("the fleet commands need the broker: --broker HOST[:PORT] or $SONVEX_BROKER");
    Fleet::BrokerOptions broker;
    try {
        Fleet::ParseBrokerAddress(options.Broker, !options.BrokerTlsCa.empty(), broker);
        if (!options.BrokerPasswordFile.empty()) {
            if (options.BrokerUser.empty())
                Refuse("--password-file needs --user");
            broker.Password = Fleet::ReadPasswordFile(options.BrokerPasswordFile);
        }
    } catch (const Fleet::BrokerError& error) {
        Refuse(error.what());
    }
    broker.Username = options.BrokerUser;
    broker.TlsCa = options.BrokerTlsCa;
    return broker;
}

std::string PrefixOf(const Options& options) {
    const std::string prefix =
        options.BrokerPrefix.empty() ? std::string(Fleet::DefaultPrefix) : options.BrokerPrefix;
    if (!Fleet::ValidPrefix(prefix))
        Refuse("--prefix '" + prefix + "': topic levels without '+', '#' or empty ones");
    return prefix;
}

} // namespace

FleetSession::FleetSession(const Options& options)
    : Timeout(options.TimeoutGiven ? options.Timeout : std::chrono::seconds(10)), Names{PrefixOf(
                                                                                      options)},
      Roster(Names), Broker(BrokerOf(options)),
      ClientId("sonvexctl-" + Fleet::NewId().substr(0, 16)) {
    WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0)
        throw Failure(ExitCode::Unreachable, "cannot make an eventfd");
    try {
        Client.emplace(ClientId, true, Broker);
    } catch (const Fleet::BrokerError& error) {
        ::close(WakeFd);
        Refuse(error.what());
    }
    Client->OnConnect = [this](bool) {
        std::vector<std::pair<std::string, int>> patterns;
        {
            const std::lock_guard guard(Lock);
            patterns = Patterns;
        }
        for (const auto& [pattern, qos] : patterns)
            Client->Subscribe(pattern, qos);
        Push({Event::Kind::Connected, {}, {}});
    };
    Client->OnDisconnect = [this] { Push({Event::Kind::Lost, {}, {}}); };
    Client->OnMessage = [this](const std::string& topic, const std::string& payload, bool) {
        Push({Event::Kind::Message, topic, payload});
    };
    Client->OnPublished = [this](int mid) { Push({Event::Kind::Published, {}, {}, mid}); };
    Client->OnLog = [this](const std::string& line) {
        constexpr std::string_view retry = "; trying again";
        const std::lock_guard guard(Lock);
        LastProblem = line.ends_with(retry) ? line.substr(0, line.size() - retry.size()) : line;
    };
}

FleetSession::~FleetSession() {
    Client.reset();
    ::close(WakeFd);
}

std::string FleetSession::Where() const {
    return Broker.Host + ":" + std::to_string(Broker.Port);
}

void FleetSession::Push(Event event) {
    {
        const std::lock_guard guard(Lock);
        Events.push_back(std::move(event));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto wrote = ::write(WakeFd, &one, sizeof one);
}

std::optional<FleetSession::Event>
FleetSession::Next(std::chrono::steady_clock::time_point deadline, int interruptFd) {
    for (;;) {
        {
            const std::lock_guard guard(Lock);
            if (!Events.empty()) {
                auto event = std::move(Events.front());
                Events.pop_front();
                return event;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fds[2]{{WakeFd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), 60000));
        if (::poll(fds, interruptFd < 0 ? 1 : 2, wait) > 0) {
            if ((fds[1].revents & POLLIN) != 0)
                return Event{Event::Kind::Interrupted, {}, {}};
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(WakeFd, &count, sizeof count);
        }
    }
}

void FleetSession::Connect() {
    Client->Start();
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (const auto event = Next(deadline))
        if (event->Type == Event::Kind::Connected)
            return;
    const std::lock_guard guard(Lock);
    throw Failure(ExitCode::Unreachable,
                  "the broker " + Where() + " was not reached within " +
                      std::to_string(Timeout.count() / 1000) + " s" +
                      (LastProblem.empty() ? std::string() : ": " + LastProblem));
}

void FleetSession::Subscribe(const std::string& pattern, int qos) {
    {
        const std::lock_guard guard(Lock);
        Patterns.emplace_back(pattern, qos);
    }
    if (!Client->SubscribeAndWait(pattern, Timeout, qos))
        throw Failure(ExitCode::Unreachable,
                      "the broker " + Where() + " did not grant a subscription to " + pattern);
}

void FleetSession::Publish(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::set<int> unacknowledged;
    for (const auto& [topic, payload] : messages) {
        const auto mid = Client->Publish(topic, payload, 1, false);
        if (!mid)
            throw Failure(ExitCode::Unreachable,
                          "the broker " + Where() + " took no message to " + topic);
        unacknowledged.insert(*mid);
    }
    std::deque<Event> other;
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (!unacknowledged.empty()) {
        auto event = Next(deadline);
        if (!event)
            break;
        if (event->Type == Event::Kind::Published)
            unacknowledged.erase(event->Mid);
        else
            other.push_back(std::move(*event));
    }
    {
        const std::lock_guard guard(Lock);
        Events.insert(Events.begin(), std::make_move_iterator(other.begin()),
                      std::make_move_iterator(other.end()));
    }
    if (!unacknowledged.empty())
        throw Failure(ExitCode::Unreachable, "the broker " + Where() + " did not acknowledge " +
                                                 std::to_string(unacknowledged.size()) + " of " +
                                                 std::to_string(messages.size()) +
                                                 " messages within the timeout");
}

void FleetSession::SubscribeStations(const std::string& address, const std::string& leaf, int qos) {
    if (!address.empty()) {
        Subscribe(Names.Shop(address, leaf), qos);
        return;
    }
    Subscribe(Names.AllShops(leaf), qos);
    Subscribe(Names.AllZones(leaf), qos);
}

std::vector<std::string> FleetSession::Chosen(const std::string& address, const std::string& group,
                                              const std::string& consequence) const {
    if (!address.empty()) {
        auto stations = Roster.Addressed(address);
        // A shop with zones and no service of its own is only its zones.
        const bool zoned =
            address.find('/') == std::string::npos && !Roster.Addressed(address + "/+").empty();
        if (stations.empty())
            Refuse("the broker " + Where() + " knows no " +
                   (address.ends_with("/+") ? "zone of shop " : "shop ") + address +
                   " (no online flag, no status" +
                   (zoned ? "; its zones are " + address + "/ZONE, all of them " + address + "/+"
                          : std::string()) +
                   ")" + consequence);
        return stations;
    }
    auto stations = Roster.Members(group);
    if (stations.empty())
        Refuse(group.empty()
                   ? "the broker " + Where() + " knows no shop" + consequence
                   : "no shop at the broker " + Where() + " is in group " + group + consequence);
    return stations;
}

void FleetSession::ReadRoster() {
    // The retained messages come in a burst after each grant; a mark of our own, published
    // once the grants are in, comes back after all of them (a broker keeps a client's
    // messages in order). Should the mark not come back (an ACL, say), the burst counts as
    // over once it falls quiet. At QoS 0, so the broker need not hold a thousand shops'
    // messages in flight for us.
    const auto mark = Names.Prefix + "/ctl/" + ClientId + "/mark";
    Subscribe(mark, 0);
    SubscribeStations({}, "online", 0);
    SubscribeStations({}, "status", 0);
    const std::string token = Fleet::NewId();
    Client->Publish(mark, token, 0, false);
    const auto start = std::chrono::steady_clock::now();
    const auto cap = start + std::max<std::chrono::milliseconds>(Timeout, Quiet * 5);
    auto last = start;
    for (;;) {
        const auto event = Next(std::min(cap, last + Quiet));
        if (!event) {
            if (std::chrono::steady_clock::now() >= cap)
                std::cerr << "sonvexctl: the broker's list of shops did not end within "
                          << std::chrono::ceil<std::chrono::seconds>(cap - start).count()
                          << " s; shops may be missing\n";
            return;
        }
        if (event->Type != Event::Kind::Message)
            continue;
        if (event->Topic == mark && event->Payload == token)
            return;
        if (Roster.Take(event->Topic, event->Payload))
            last = std::chrono::steady_clock::now();
    }
}
