#include "TcpServer.h"

#include "SocketAddress.h"
#include "TcpConnectionState.h"
#include "TcpListener.h"
#include "TcpSender.h"
#include "TcpThread.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

// Connection threads only read lines and write a few; a small stack keeps an idle connection
// cheap. The sanitizers need more room for their own bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t ThreadStack = 1024 * 1024;
#else
constexpr std::size_t ThreadStack = 256 * 1024;
#endif

// Pause after the system refused an accept for want of resources, so the loop does not spin.
constexpr int AcceptBackoffMs = 100;

// One accepted connection and the thread that serves it.
struct Worker {
    // Freed by the connection's own thread as it ends (which closes the socket, or leaves that
    // to the sender thread if it still holds the connection).
    std::unique_ptr<TcpConnection> Connection;
    // The connection's state, while Connection lives.
    TcpConnection::State* Raw = nullptr;
    // The connection's place in Contexts; used under the Contexts lock.
    std::list<TcpConnection*>::iterator Entry;
    TcpThread Thread;
    // Set as the thread's last step; a finished worker is joined and freed by the reaper.
    std::atomic<bool> Finished{false};
};

} // namespace

struct TcpServer::State {
    // Recursive: a broadcast may run inside another one on the same thread.
    std::recursive_mutex ContextsLock;
    std::list<TcpConnection*> Contexts; // ContextsLock

    std::mutex WorkersLock;
    std::list<std::unique_ptr<Worker>> Workers; // WorkersLock

    // Serialises Activate and Deactivate.
    std::mutex ActivationLock;
    int ListenSocket = -1; // ActivationLock; the accept thread uses it while it runs
    int Wake = -1;         // ActivationLock; an eventfd that wakes the accept thread
    TcpThread Acceptor;    // ActivationLock
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Active{false};
    std::atomic<std::uint16_t> Port{0};
    // Sends what the sockets did not take at once; runs while the server is active.
    TcpSender Sender;
};

namespace {

void Signal(int wake) noexcept {
    ::eventfd_write(wake, 1);
}

// Runs a handler; whatever it throws stays here. False when it threw.
bool RunHandler(const TcpServer::Handler& handler, TcpConnection& connection) noexcept {
    try {
        if (handler)
            handler(connection);
        return true;
    } catch (...) {
        return false;
    }
}

// The life of one connection on its own thread.
void ServeConnection(TcpServer& server, TcpServer::State& state, Worker& worker) noexcept {
    TcpConnection& connection = *worker.Connection;
    worker.Raw->BeginServing();
    const bool connected = RunHandler(server.OnConnect, connection);
    // Lines other threads wrote meanwhile follow the on-connect sequence.
    worker.Raw->EndConnecting();
    if (!connected) {
        connection.Close(); // the on-connect sequence failed
    } else {
        while (connection.Connected()) {
            if (server.OnExecute) {
                RunHandler(server.OnExecute, connection);
            } else {
                // Without a handler the lines are dropped, but the end of the connection is
                // still noticed.
                try {
                    connection.ReadLn();
                } catch (...) {
                }
            }
        }
    }
    RunHandler(server.OnDisconnect, connection);
    {
        const std::lock_guard lock(state.ContextsLock);
        state.Contexts.erase(worker.Entry);
    }
    // Out of Contexts, no other thread can reach the connection: the socket may go.
    worker.Connection.reset();
    worker.Finished = true;
    Signal(state.Wake);
}

// Joins and frees the workers whose threads have ended.
void Reap(TcpServer::State& state) {
    std::list<std::unique_ptr<Worker>> done;
    {
        const std::lock_guard lock(state.WorkersLock);
        for (auto it = state.Workers.begin(); it != state.Workers.end();) {
            const auto next = std::next(it);
            if ((*it)->Finished)
                done.splice(done.end(), state.Workers, it);
            it = next;
        }
    }
    for (auto& worker : done)
        worker->Thread.Join();
}

// Enters the new connection in Contexts and starts its thread; a connection that cannot get a
// thread is closed again.
void StartConnection(TcpServer& server, TcpServer::State& state, int socket,
                     const sockaddr_storage& peer) {
    std::shared_ptr<TcpConnection::State> connectionState;
    try {
        connectionState = std::make_shared<TcpConnection::State>(
            socket, IpText(peer), server.WriteTimeout, server.OutgoingLimit, state.Sender);
    } catch (...) {
        ::close(socket);
        throw;
    }
    auto owned = std::make_unique<Worker>();
    owned->Raw = connectionState.get();
    owned->Connection = std::make_unique<TcpConnection>(std::move(connectionState));
    Worker& worker = *owned;
    {
        const std::lock_guard lock(state.WorkersLock);
        state.Workers.push_back(std::move(owned));
    }
    bool listed = false;
    try {
        {
            const std::lock_guard lock(state.ContextsLock);
            worker.Entry = state.Contexts.insert(state.Contexts.end(), worker.Connection.get());
            listed = true;
        }
        worker.Thread = TcpThread(
            [&server, &state, &worker] { ServeConnection(server, state, worker); }, ThreadStack);
    } catch (...) {
        if (listed) {
            const std::lock_guard lock(state.ContextsLock);
            state.Contexts.erase(worker.Entry);
        }
        worker.Connection.reset();
        worker.Finished = true; // reaped with the others
    }
}

// Waits on the wake eventfd only, up to `milliseconds`.
void Pause(int wake, int milliseconds) noexcept {
    pollfd wanted{wake, POLLIN, 0};
    ::poll(&wanted, 1, milliseconds);
}

void AcceptOne(TcpServer& server, TcpServer::State& state) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int socket =
        ::accept4(state.ListenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            Pause(state.Wake, AcceptBackoffMs);
        return; // EAGAIN, EINTR, ECONNABORTED and the like: the next poll tells
    }
    StartConnection(server, state, socket, peer);
}

// Every client holds a descriptor, and systemd's default soft limit of 1024 would stop the
// server at about a thousand; the hard limit is the real bound. Safe to raise: the server
// waits with poll, never select.
void RaiseDescriptorLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void AcceptLoop(TcpServer& server, TcpServer::State& state) noexcept {
    for (;;) {
        pollfd wanted[2] = {{state.ListenSocket, POLLIN, 0}, {state.Wake, POLLIN, 0}};
        const int ready = ::poll(wanted, 2, -1);
        if (ready < 0 && errno != EINTR)
            Pause(state.Wake, AcceptBackoffMs);
        if (ready > 0 && wanted[1].revents != 0) {
            eventfd_t count = 0;
            ::eventfd_read(state.Wake, &count);
        }
        try {
            Reap(state);
            if (state.Stopping)
                return;
            if (ready > 0 && wanted[0].revents != 0)
                AcceptOne(server, state);
        } catch (...) {
            // Out of memory for one connection: that one is lost, the server goes on.
        }
    }
}

} // namespace

TcpServer::TcpServer() : Impl(std::make_unique<State>()) {}

TcpServer::~TcpServer() {
    try {
        Deactivate();
    } catch (...) {
    }
}

void TcpServer::Activate() {
    State& state = *Impl;
    const std::lock_guard lock(state.ActivationLock);
    if (state.Active)
        return;
    RaiseDescriptorLimit();
    const ListeningSocket listener = OpenListeningSocket(DefaultPort);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(listener.Socket);
        throw ConnectionError("cannot create the accept thread's wake-up: " +
                              std::system_category().message(error));
    }
    state.ListenSocket = listener.Socket;
    state.Wake = wake;
    state.Stopping = false;
    try {
        state.Sender.Start();
        state.Acceptor = TcpThread([this, &state] { AcceptLoop(*this, state); }, ThreadStack);
    } catch (const std::exception& error) {
        state.Sender.Stop();
        ::close(state.ListenSocket);
        ::close(state.Wake);
        state.ListenSocket = state.Wake = -1;
        throw ConnectionError(std::string("cannot start the accept thread: ") + error.what());
    }
    state.Port = listener.Port;
    state.Active = true;
}

void TcpServer::Deactivate() {
    State& state = *Impl;
    const std::lock_guard lock(state.ActivationLock);
    if (!state.Active)
        return;
    state.Stopping = true;
    Signal(state.Wake);
    state.Acceptor.Join();
    ::close(state.ListenSocket);
    state.ListenSocket = -1;
    {
        const std::lock_guard contextsLock(state.ContextsLock);
        for (TcpConnection* connection : state.Contexts)
            connection->Close();
    }
    // Joined without the Contexts lock: each thread takes it once more to leave the list.
    for (;;) {
        std::list<std::unique_ptr<Worker>> workers;
        {
            const std::lock_guard workersLock(state.WorkersLock);
            workers.swap(state.Workers);
        }
        if (workers.empty())
            break;
        for (auto& worker : workers)
            worker->Thread.Join();
    }
    // No connection is left to queue more; the sender lets go of the sockets it still held.
    state.Sender.Stop();
    ::close(state.Wake);
    state.Wake = -1;
    state.Port = 0;
    state.Active = false;
}

bool TcpServer::Active() const noexcept {
    return Impl->Active;
}

void TcpServer::ClearBindings() {
    // No bindings are kept: every activation listens on all local addresses.
}

std::uint16_t TcpServer::BoundPort() const noexcept {
    return Impl->Port;
}

void TcpServer::ForEachContext(const std::function<void(TcpConnection&)>& visit) {
    const std::lock_guard lock(Impl->ContextsLock);
    for (TcpConnection* connection : Impl->Contexts)
        visit(*connection);
}

std::size_t TcpServer::ContextCount() {
    const std::lock_guard lock(Impl->ContextsLock);
    return Impl->Contexts.size();
}

} // namespace Platform
