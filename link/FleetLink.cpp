/*
 * Joins the broker, the command runner, the service watch and the history feed into one loop.
 * Callbacks on other threads only record what happened under Lock and call Wake, or hand the
 * message to Runner; Run then wakes on its own thread and calls Tick, which alone touches Played
 * and sends the status. The constructor sets the callbacks up without starting anything; Run
 * starts the broker, the watch and the runner, and stops them in an order that lets last messages
 * out.
 */
#include "FleetLink.h"

#include "StatusReport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>

namespace {

// Used for both the runner and the watch; the service is reached over loopback, with five seconds
// as the timeout.
Options ServiceOptions(const LinkSettings& settings) {
    Options options;
    options.Host = "127.0.0.1";
    options.Port = settings.ServicePort;
    options.Timeout = std::chrono::seconds(5);
    return options;
}

} // namespace

// The initializers build on each other in the order the members are declared: Station is taken
// from the stored Settings, and the last will needs both Names and Station.
FleetLink::FleetLink(LinkSettings settings)
    : Settings(std::move(settings)), Station(Settings.Station()), Names{Settings.Prefix},
      // Each station a session of its own, and so a last will for its own online flag.
      Broker("sonvexlink-" + Station, false, Settings.Broker,
             Fleet::MqttClient::Will{Names.Shop(Station, "online"), "0", true}),
      Seen(Settings.StateDirectory + "/link-commands.txt"),
      Played(Settings.Shop, Settings.Zone, Settings.StateDirectory) {
    // Non-blocking, so neither a read with nothing pending nor a write to a full counter can hang
    // a thread.
    WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0)
        throw std::runtime_error("cannot make an eventfd");
    const auto service = ServiceOptions(Settings);
    // This callback runs on the runner's thread, or on the thread that delivers a message when the
    // queue is full.
    Runner = std::make_unique<CommandRunner>(
        service, Seen, [this](const std::string& leaf, const std::string& json) {
            Broker.Publish(Names.Shop(Station, leaf), json, 1, false);
        });
    Runner->OnLog = &FleetLink::Log;
    Watch = std::make_unique<ServiceWatch>(service);
    Watch->OnState = [this](const PlayerState* state, const std::string& why) {
        ServiceState(state, why);
    };
    Broker.OnLog = &FleetLink::Log;
    Broker.OnConnect = [this](bool) { Connected(); };
    Broker.OnDisconnect = [this] {
        {
            const std::lock_guard guard(Lock);
            Lost = true;
        }
        Wake();
    };
    Broker.OnMessage = [this](const std::string& topic, const std::string& payload, bool retained) {
        // A command is meant for the moment it is sent; the broker keeps one for a shop that is
        // away in the shop's own session. A retained one would come back at every subscription.
        if (retained) {
            Log("a retained message on " + topic + " is not taken: publish commands unretained");
            return;
        }
        Message(topic, payload);
    };
    // Kept for Tick instead of being passed to Played here: Played belongs to the main thread, and
    // by the next Tick the row's message id has been recorded there.
    Broker.OnPublished = [this](int mid) {
        {
            const std::lock_guard guard(Lock);
            Acks.push_back(mid);
        }
        Wake();
    };
}

// The three are stopped before the descriptor is closed, as their callbacks may still call Wake.
// After a normal Run this repeats the stops.
FleetLink::~FleetLink() {
    Runner->Stop();
    Watch->Stop();
    Broker.Stop();
    ::close(WakeFd);
}

void FleetLink::Log(const std::string& line) {
    std::cerr << line << std::endl;
}

// The result can be ignored: a write refused because the counter is full leaves the descriptor
// readable, so the loop wakes anyway.
void FleetLink::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto wrote = ::write(WakeFd, &one, sizeof one);
}

// On the broker's thread, after each accepted connection.
void FleetLink::Connected() {
    Broker.Subscribe(Names.Shop(Station, "cmd"), 1);
    Broker.Subscribe(Names.Shop(Station, "history/ask"), 1);
    for (const auto& group : Settings.Groups)
        Broker.Subscribe(Names.Group(group), 1);
    // Replaces the "0" that the last will may have left on this topic when an earlier connection
    // broke.
    Broker.Publish(Names.Shop(Station, "online"), "1", 1, true);
    {
        const std::lock_guard guard(Lock);
        StatusDue = true;
        Reconnected = true;
    }
    Wake();
}

// Whatever is not a history request came from the shop's own command topic or a group's, and is
// treated as a command.
void FleetLink::Message(const std::string& topic, const std::string& payload) {
    if (topic == Names.Shop(Station, "history/ask")) {
        Runner->HistoryRequest(payload);
        return;
    }
    Runner->Command(payload);
}

// On the watch's thread.
void FleetLink::ServiceState(const PlayerState* state, const std::string& why) {
    if (!why.empty())
        Log(state ? "service on port " + std::to_string(Settings.ServicePort) + " " + why
                  : "service on port " + std::to_string(Settings.ServicePort) +
                        " not reached: " + why);
    {
        // The state is copied, so the pointer is not needed after this call; a null one marks the
        // service as away.
        const std::lock_guard guard(Lock);
        if (state)
            Latest = *state;
        else
            Latest.reset();
        StatusDue = true;
    }
    Wake();
}

void FleetLink::Tick() {
    std::vector<int> acks;
    bool lost = false;
    bool reconnected = false;
    bool due = false;
    {
        const std::lock_guard guard(Lock);
        // Swapping takes the pending events and resets them in one step, so one that arrives later
        // is left for the next Tick. StatusDue is only copied, because it must stay set until a
        // status goes out.
        acks.swap(Acks);
        std::swap(lost, Lost);
        std::swap(reconnected, Reconnected);
        due = StatusDue;
    }
    // Comes before the acknowledgements: once the rows in flight are dropped, old message ids
    // match nothing, and the rows are read and sent again.
    if (lost || reconnected)
        Played.Disconnected();
    for (const int mid : acks)
        Played.Acknowledged(mid);
    const bool connected = Broker.Connected();
    // The status carries the last start, so a start noted while rows are sent makes a new status
    // due.
    const auto before = Played.LastStart();
    Played.Tick(connected, [&](const std::string& json) {
        return Broker.Publish(Names.Shop(Station, "played"), json, 1, false);
    });
    if (Played.LastStart() != before) {
        const std::lock_guard guard(Lock);
        due = StatusDue = true;
    }
    {
        // Opening and closing time change the status with nothing else changing.
        const std::lock_guard guard(Lock);
        // Compared as optionals, so the service appearing or going away counts as a change just as
        // opening or closing does.
        const std::optional<bool> inHours =
            Latest ? std::optional(InHours(*Latest, std::chrono::system_clock::now()))
                   : std::nullopt;
        if (inHours != SentInHours)
            due = StatusDue = true;
    }
    // At most one status a second; the last state always goes out.
    const auto now = std::chrono::steady_clock::now();
    // Returning here leaves StatusDue set, so the status is tried again on a later Tick.
    if (!due || !connected || now - LastStatus < StatusInterval)
        return;
    std::string json;
    {
        const std::lock_guard guard(Lock);
        StatusFacts facts{Settings.Shop,
                          Settings.Zone,
                          Settings.Groups,
                          Latest.has_value(),
                          Played.LastStart(),
                          std::chrono::system_clock::now(),
                          Latest ? Played.LongestTrack(Latest->Folder) : std::nullopt};
        json = StatusJson(facts, Latest ? &*Latest : nullptr);
        SentInHours = Latest ? std::optional(InHours(*Latest, facts.Now)) : std::nullopt;
        StatusDue = false;
    }
    // LastStatus moves only on success; after a failure the next Tick may try again without
    // waiting out the interval.
    if (Broker.Publish(Names.Shop(Station, "status"), json, 1, true))
        LastStatus = now;
    else {
        const std::lock_guard guard(Lock);
        StatusDue = true;
    }
}

void FleetLink::Run(int stop) {
    Log("SonvexLink: " + std::string(Settings.Zone.empty() ? "shop " : "zone ") + Station +
        " on broker " + Settings.Broker.Host + ":" + std::to_string(Settings.Broker.Port) +
        (Settings.Broker.TlsCa.empty() ? "" : " (TLS)") + ", topics " + Names.Shop(Station, "#"));
    Broker.Start();
    Watch->Start();
    Runner->Start();
    for (;;) {
        // Built anew each round with revents at zero, so an interrupted poll reads as nothing
        // ready and just leads to a Tick.
        pollfd fds[2]{{stop, POLLIN, 0}, {WakeFd, POLLIN, 0}};
        // A status held back by the once-a-second limit needs the next tick; otherwise the
        // loop sleeps until something happens (and looks at the history once a second).
        ::poll(fds, 2, 1000);
        if (fds[0].revents != 0)
            break;
        // One read sets the counter back to zero, so several wakes since the last round lead to a
        // single Tick.
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(WakeFd, &count, sizeof count);
        }
        Tick();
    }
    Log("SonvexLink: stopping");
    // The runner goes first, while the broker can still carry the result of its last job. The "0"
    // is published explicitly because MQTT sends a last will only when a connection ends without a
    // proper disconnect.
    Runner->Stop();
    Watch->Stop();
    Played.Save();
    Broker.PublishAndWait(Names.Shop(Station, "online"), "0", true, std::chrono::seconds(2));
    Broker.Stop();
}
