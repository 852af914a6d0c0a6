#include "TcpSender.h"

#include "TcpConnectionState.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

// The sender only copies bytes into sockets; a small stack will do, more for the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t SenderStack = 1024 * 1024;
#else
constexpr std::size_t SenderStack = 256 * 1024;
#endif

using Clock = OutgoingQueue::Clock;

} // namespace

TcpSender::~TcpSender() {
    Stop();
}

void TcpSender::Start() {
    Stop();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        throw ConnectionError("cannot create the sender's wake-up: " +
                              std::system_category().message(errno));
    Wake = wake;
    Stopping = false;
    try {
        Thread = TcpThread([this] { Run(); }, SenderStack);
    } catch (const std::exception& error) {
        ::close(Wake);
        Wake = -1;
        throw ConnectionError(std::string("cannot start the sender thread: ") + error.what());
    }
}

void TcpSender::Stop() noexcept {
    if (!Thread.Joinable())
        return;
    Stopping = true;
    ::eventfd_write(Wake, 1);
    Thread.Join();
    ::close(Wake);
    Wake = -1;
    std::vector<std::shared_ptr<TcpConnection::State>> left;
    {
        const std::lock_guard lock(Lock);
        left.swap(Incoming);
    }
}

void TcpSender::Add(std::shared_ptr<TcpConnection::State> connection) {
    {
        const std::lock_guard lock(Lock);
        Incoming.push_back(std::move(connection));
    }
    ::eventfd_write(Wake, 1);
}

void TcpSender::Run() noexcept {
    std::vector<std::shared_ptr<TcpConnection::State>> waiting;
    std::vector<pollfd> wanted;
    while (!Stopping) {
        try {
            // Sends to the sockets that have room (and to the newcomers), closes the connections
            // whose oldest line waited too long, lets go of the done ones.
            const std::size_t polled = wanted.empty() ? 0 : wanted.size() - 1;
            {
                const std::lock_guard lock(Lock);
                for (auto& connection : Incoming)
                    waiting.push_back(std::move(connection));
                Incoming.clear();
            }
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            std::vector<std::shared_ptr<TcpConnection::State>> kept;
            kept.reserve(waiting.size());
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                auto& connection = *waiting[i];
                const bool room = i >= polled || wanted[i + 1].revents != 0;
                auto deadline = Clock::time_point::max();
                bool keep;
                {
                    const std::lock_guard lock(connection.WriteLock);
                    keep = connection.SendWaiting(room, now, deadline);
                }
                if (keep) {
                    next = std::min(next, deadline);
                    kept.push_back(std::move(waiting[i]));
                }
            }
            waiting.swap(kept);
            kept.clear();

            wanted.assign(1, pollfd{Wake, POLLIN, 0});
            for (const auto& connection : waiting)
                wanted.push_back(pollfd{connection->Socket, POLLOUT, 0});
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                // A millisecond late rather than early, so the check finds the line too old.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
                timeout = static_cast<int>(std::max<long long>(left, 0));
            }
            if (::poll(wanted.data(), wanted.size(), timeout) > 0 && wanted[0].revents != 0) {
                eventfd_t count = 0;
                ::eventfd_read(Wake, &count);
            }
        } catch (...) {
            // Out of memory for a moment: try the whole round again.
            wanted.clear();
        }
    }
    // Stopping: every connection has ended by now; let go of them.
    for (auto& connection : waiting) {
        const std::lock_guard lock(connection->WriteLock);
        connection->Shutdown();
        Clock::time_point ignored;
        connection->SendWaiting(false, Clock::now(), ignored);
    }
}

} // namespace Platform
