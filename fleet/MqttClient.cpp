/*
 * Keeps an MQTT connection alive on a thread of its own and lets other threads publish, subscribe
 * and wait for the broker's acknowledgement. Start launches Run, which connects, drives
 * mosquitto_loop and reconnects after a growing pause until Stop. The library's callbacks hand
 * events to the On... handlers and put acknowledged ids into Acknowledged and Granted, where
 * WaitFor looks for them. Lock guards those queues and the state flags, and Changed wakes waiting
 * threads. Handlers are called without Lock held, so they may use methods that take it.
 */
#include "MqttClient.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace Fleet {

namespace {

std::once_flag LibraryReady;

std::string Problem(int rc) {
    // MOSQ_ERR_ERRNO only says that a system call failed, so the text of errno is added to give
    // the cause.
    if (rc == MOSQ_ERR_ERRNO)
        return mosquitto_strerror(rc) + std::string(" (") + std::strerror(errno) + ")";
    return mosquitto_strerror(rc);
}

} // namespace

MqttClient::MqttClient(const std::string& clientId, bool cleanSession, BrokerOptions broker,
                       std::optional<Will> will)
    : Broker(std::move(broker)) {
    // The library's setup is global to the process, so it runs once however many clients are made.
    std::call_once(LibraryReady, [] { mosquitto_lib_init(); });
    // Passing this as user data is what lets the static callbacks find their client again as
    // `self`.
    Handle = mosquitto_new(clientId.c_str(), cleanSession, this);
    if (Handle == nullptr)
        throw BrokerError("cannot make an MQTT client (id '" + clientId + "')");
    mosquitto_int_option(Handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The loop runs on our own thread, not one started by libmosquitto, so the library must be
    // told that several threads use the handle.
    mosquitto_threaded_set(Handle, true);
    // An empty password is passed as null, which means a user name without a password.
    if (!Broker.Username.empty() &&
        mosquitto_username_pw_set(Handle, Broker.Username.c_str(),
                                  Broker.Password.empty() ? nullptr : Broker.Password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        throw BrokerError("the broker's user name or password cannot be used");
    if (!Broker.TlsCa.empty()) {
        // The broker's certificate must name the host we connect to: no insecure mode.
        const int rc =
            mosquitto_tls_set(Handle, Broker.TlsCa.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw BrokerError("tls_ca=" + Broker.TlsCa + ": " + Problem(rc));
        mosquitto_tls_insecure_set(Handle, false);
    }
    // The will travels in the CONNECT packet, so it has to be set before Start; it is sent with
    // QoS 1.
    if (will &&
        mosquitto_will_set(Handle, will->Topic.c_str(), static_cast<int>(will->Payload.size()),
                           will->Payload.data(), 1, will->Retain) != MOSQ_ERR_SUCCESS)
        throw BrokerError("the last will cannot be set on " + will->Topic);
    mosquitto_connect_with_flags_callback_set(Handle, &MqttClient::ConnectCallback);
    mosquitto_disconnect_callback_set(Handle, &MqttClient::DisconnectCallback);
    mosquitto_message_callback_set(Handle, &MqttClient::MessageCallback);
    mosquitto_publish_callback_set(Handle, &MqttClient::PublishCallback);
    mosquitto_subscribe_callback_set(Handle, &MqttClient::SubscribeCallback);
}

MqttClient::~MqttClient() {
    // The loop thread uses Handle, so it must have ended before the handle is destroyed.
    Stop();
    mosquitto_destroy(Handle);
}

void MqttClient::Start() {
    Loop = std::thread([this] { Run(); });
}

// Sets the flag, wakes a pausing loop, disconnects and waits for the thread to end. A second call
// returns at once, so the destructor may follow an explicit Stop. It joins the loop thread and so
// must not be called from a handler, which runs on that thread.
void MqttClient::Stop() {
    {
        const std::lock_guard guard(Lock);
        if (Stopping)
            return;
        Stopping = true;
    }
    Changed.notify_all();
    mosquitto_disconnect(Handle);
    if (Loop.joinable())
        Loop.join();
}

bool MqttClient::Connected() const {
    const std::lock_guard guard(Lock);
    return IsConnected;
}

std::optional<int> MqttClient::Publish(const std::string& topic, const std::string& payload,
                                       int qos, bool retain) {
    // Without a connection the message is refused here instead of being handed to the library. An
    // id returned means the library took the message, not that the broker has it.
    if (!Connected())
        return std::nullopt;
    int mid = 0;
    if (mosquitto_publish(Handle, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), qos, retain) != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

bool MqttClient::PublishAndWait(const std::string& topic, const std::string& payload, bool retain,
                                std::chrono::milliseconds timeout) {
    // Published without the lock (libmosquitto takes its own locks, and calls back under
    // them); an acknowledgement that comes first is kept in Acknowledged until taken here.
    const auto mid = Publish(topic, payload, 1, retain);
    if (!mid)
        return false;
    return WaitFor(Acknowledged, *mid, timeout);
}

bool MqttClient::WaitFor(std::deque<int>& done, int mid, std::chrono::milliseconds timeout) {
    // The predicate is tested before the first wait, so an acknowledgement that arrived earlier is
    // found at once. It looks only at the ids, so Stop does not cut the wait short.
    std::unique_lock guard(Lock);
    const auto found = [&] { return std::find(done.begin(), done.end(), mid); };
    const bool arrived = Changed.wait_for(guard, timeout, [&] { return found() != done.end(); });
    // Taking the id out keeps it from answering a later wait, since MQTT message ids are 16 bits
    // and get used again.
    if (arrived)
        done.erase(found());
    return arrived;
}

// The caller must hold Lock, as both callbacks do.
void MqttClient::Remember(std::deque<int>& done, int mid) {
    done.push_back(mid);
    // Only the ids someone waits for matter; the others would pile up.
    if (done.size() > 1024)
        done.pop_front();
}

bool MqttClient::Subscribe(const std::string& pattern, int qos) {
    // True means only that the request was handed over; SubscribeAndWait also learns whether the
    // broker granted it.
    return mosquitto_subscribe(Handle, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

bool MqttClient::SubscribeAndWait(const std::string& pattern, std::chrono::milliseconds timeout,
                                  int qos) {
    int mid = 0;
    if (mosquitto_subscribe(Handle, &mid, pattern.c_str(), qos) != MOSQ_ERR_SUCCESS)
        return false;
    // A refused subscription never reaches Granted, so it shows as false only after the whole
    // timeout.
    return WaitFor(Granted, mid, timeout);
}

void MqttClient::Log(const std::string& line) {
    if (OnLog)
        OnLog(line);
}

void MqttClient::Pause(std::chrono::milliseconds wait) {
    std::unique_lock guard(Lock);
    // Acknowledgements notify Changed too; the predicate sends those wake-ups back to waiting, so
    // only Stop ends the pause early.
    Changed.wait_for(guard, wait, [this] { return Stopping; });
}

void MqttClient::Run() {
    std::minstd_rand jitter(std::random_device{}());
    const auto broker = Broker.Host + ":" + std::to_string(Broker.Port);
    std::chrono::milliseconds backoff(1000);
    bool first = true;
    for (;;) {
        {
            const std::lock_guard guard(Lock);
            if (Stopping)
                break;
        }
        // The first successful connect gives the handle its host, port and keep-alive; from then
        // on reconnect uses them again.
        int rc = first
                     ? mosquitto_connect(Handle, Broker.Host.c_str(), Broker.Port, KeepAliveSeconds)
                     : mosquitto_reconnect(Handle);
        if (rc == MOSQ_ERR_SUCCESS) {
            first = false;
            // Until the connection ends: CONNACK, messages, keep-alives.
            while (rc == MOSQ_ERR_SUCCESS) {
                rc = mosquitto_loop(Handle, 1000, 1);
                const std::lock_guard guard(Lock);
                // An intended stop leaves here, without calling OnDisconnect or logging a problem.
                if (Stopping)
                    return;
                // Only an accepted CONNACK resets the pause. A broker that takes the TCP
                // connection but refuses the login still sees the pauses grow.
                if (IsConnected)
                    backoff = std::chrono::milliseconds(1000);
            }
        }
        bool was = false;
        {
            const std::lock_guard guard(Lock);
            was = IsConnected;
            IsConnected = false;
        }
        // OnDisconnect is called only if the connection had been accepted, so failed attempts do
        // not repeat it.
        if (was && OnDisconnect)
            OnDisconnect();
        std::string problem;
        {
            const std::lock_guard guard(Lock);
            // The refusal noted by ConnectCallback says more than the loop's return code, so it
            // goes first and is then cleared for the next attempt.
            problem = LastProblem.empty() ? Problem(rc) : LastProblem;
            LastProblem.clear();
        }
        Log("broker " + broker + " not reached: " + problem + "; trying again");
        // The pauses are 1, 2, 4, 8 and then 10 seconds, each with 0 to 499 ms added so that many
        // clients do not return at the same moment.
        Pause(backoff + std::chrono::milliseconds(jitter() % 500));
        backoff = std::min(backoff * 2, std::chrono::milliseconds(10000));
    }
}

void MqttClient::ConnectCallback(mosquitto*, void* self, int rc, int flags) {
    auto& client = *static_cast<MqttClient*>(self);
    if (rc != 0) {
        const std::lock_guard guard(client.Lock);
        client.LastProblem = std::string("refused: ") + mosquitto_connack_string(rc);
        return;
    }
    {
        const std::lock_guard guard(client.Lock);
        // Set before OnConnect is called, because Publish refuses while this is false and the
        // handler may want to publish.
        client.IsConnected = true;
    }
    client.Log("broker " + client.Broker.Host + ":" + std::to_string(client.Broker.Port) +
               " connected");
    // Bit 0 of the flags is MQTT's "session present": the broker still holds this client's earlier
    // session.
    if (client.OnConnect)
        client.OnConnect((flags & 1) != 0);
}

void MqttClient::DisconnectCallback(mosquitto*, void*, int) {
    // The loop's return tells the same; the state is changed there, once.
}

void MqttClient::MessageCallback(mosquitto*, void* self, const mosquitto_message* message) {
    auto& client = *static_cast<MqttClient*>(self);
    if (!client.OnMessage || message->topic == nullptr)
        return;
    // The payload is null for an empty message. The bytes are copied with their length, as they
    // may contain zeros and the library frees the message after the callback.
    const auto* bytes = static_cast<const char*>(message->payload);
    client.OnMessage(message->topic,
                     std::string(bytes ? bytes : "", static_cast<std::size_t>(message->payloadlen)),
                     message->retain);
}

void MqttClient::PublishCallback(mosquitto*, void* self, int mid) {
    auto& client = *static_cast<MqttClient*>(self);
    {
        const std::lock_guard guard(client.Lock);
        Remember(client.Acknowledged, mid);
    }
    // The id is stored before the wake-up, so the waiting thread finds it when it looks.
    client.Changed.notify_all();
    if (client.OnPublished)
        client.OnPublished(mid);
}

} // namespace Fleet

namespace Fleet {

void MqttClient::SubscribeCallback(mosquitto*, void* self, int mid, int count, const int* granted) {
    auto& client = *static_cast<MqttClient*>(self);
    // 0x80 is the broker's refusal (an ACL, for one).
    const bool all = count > 0 && std::all_of(granted, granted + count,
                                              [](int qos) { return qos >= 0 && qos < 0x80; });
    {
        const std::lock_guard guard(client.Lock);
        if (all)
            Remember(client.Granted, mid);
    }
    client.Changed.notify_all();
}

} // namespace Fleet
