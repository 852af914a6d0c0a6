/*
 * Collects what a broker on the loopback address delivers to the test, in order of arrival, and
 * waits for messages in it. The client's message callback appends to a list under the lock and
 * wakes the waiters; WaitFor scans that list from its start, so a message that came before the
 * call satisfies it too. WaitOn narrows WaitFor to one topic and a piece of text, and On filters a
 * copy taken by All. Nothing is removed from the list, so waiting for a state that occurred
 * earlier ends at once with the old message.
 */
#include "Listener.h"

#include "Command.h"

namespace FleetTest {

namespace {

Fleet::BrokerOptions Local(std::uint16_t port, const std::string& username,
                           const std::string& password) {
    Fleet::BrokerOptions options;
    options.Host = "127.0.0.1";
    options.Port = port;
    options.Username = username;
    options.Password = password;
    return options;
}

} // namespace

Listener::Listener(std::uint16_t port, const std::vector<std::string>& patterns,
                   const std::string& username, const std::string& password,
                   const std::string& persistentId)
    : Client(persistentId.empty() ? "test-" + Fleet::NewId().substr(0, 12) : persistentId,
             persistentId.empty(), Local(port, username, password)) {
    Client.OnMessage = [this](const std::string& topic, const std::string& payload, bool) {
        {
            const std::lock_guard guard(Lock);
            Messages.push_back({topic, payload});
        }
        Changed.notify_all();
    };
    Client.OnConnect = [this, patterns](bool) {
        // Again on every connection: a clean session forgets its subscriptions.
        for (const auto& pattern : patterns)
            Client.Subscribe(pattern, 1);
    };
    // Started after both callbacks are set, so the first connection already subscribes and no
    // early message is missed.
    Client.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Gives up after 30 s without an error; a test that depends on the connection checks
    // Client.Connected() itself.
    while (!Client.Connected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Once these are granted, every subscription above is in place too (the broker answers in
    // order).
    for (const auto& pattern : patterns)
        Client.SubscribeAndWait(pattern, std::chrono::seconds(10));
}

Listener::~Listener() {
    // The lock, the condition and the list are declared after Client and so are destroyed before
    // it; the client is stopped while its callback can still use them.
    Client.Stop();
}

std::optional<Received> Listener::WaitFor(const std::function<bool(const Received&)>& match,
                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    for (;;) {
        std::vector<Received> fresh;
        {
            std::unique_lock guard(Lock);
            Changed.wait_until(guard, deadline, [&] { return Messages.size() > seen; });
            // A copy, because the callback may grow the list and move its elements while `match`
            // runs without the lock.
            fresh.assign(Messages.begin() + static_cast<std::ptrdiff_t>(seen), Messages.end());
            seen = Messages.size();
        }
        // Matched without the lock, so `match` may look at the other messages too.
        for (const auto& message : fresh)
            if (match(message))
                return message;
        // Tested after the scan, so messages already in the list are looked at even with a timeout
        // of zero.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

std::optional<std::string> Listener::WaitOn(const std::string& topic, const std::string& text,
                                            std::chrono::milliseconds timeout) {
    const auto message = WaitFor(
        [&](const Received& m) {
            return m.Topic == topic && m.Payload.find(text) != std::string::npos;
        },
        timeout);
    if (!message)
        return std::nullopt;
    return message->Payload;
}

std::vector<Received> Listener::All() const {
    const std::lock_guard guard(Lock);
    return Messages;
}

std::vector<std::string> Listener::On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const auto& message : All())
        if (message.Topic == topic)
            payloads.push_back(message.Payload);
    return payloads;
}

bool Listener::Publish(const std::string& topic, const std::string& payload, bool retain) {
    return Client.PublishAndWait(topic, payload, retain, std::chrono::seconds(10));
}

} // namespace FleetTest
