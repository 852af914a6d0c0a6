/*
 * Holds a session with the service on a thread of its own and reports through OnState. Run opens a
 * Session, tells its state, then waits in NextChanges; a Failure leads to a pause of a second and
 * a new Session. OnState is read there without a lock, so set it before Start.
 */
#include "ServiceWatch.h"

#include "Failure.h"
#include "Session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

ServiceWatch::ServiceWatch(Options service) : Service(std::move(service)) {
    Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Wake < 0)
        throw std::runtime_error("cannot make an eventfd");
}

ServiceWatch::~ServiceWatch() {
    // The thread is joined before the descriptor it polls is closed.
    Stop();
    ::close(Wake);
}

void ServiceWatch::Start() {
    Thread = std::thread([this] { Run(); });
}

void ServiceWatch::Stop() {
    const std::uint64_t one = 1;
    // Wait polls without reading the counter, so the stop signal is still there for the next Wait.
    [[maybe_unused]] const auto wrote = ::write(Wake, &one, sizeof one);
    if (Thread.joinable())
        Thread.join();
}

bool ServiceWatch::Wait(std::chrono::milliseconds wait) const {
    pollfd poll{Wake, POLLIN, 0};
    return ::poll(&poll, 1, static_cast<int>(wait.count())) > 0;
}

void ServiceWatch::Run() {
    std::string lastProblem;
    while (!Wait(std::chrono::milliseconds(0))) {
        std::unique_ptr<Session> session;
        try {
            session = std::make_unique<Session>(Service);
            // Forgetting the problem once connected lets the same one be told again after the next
            // break.
            lastProblem.clear();
            OnState(&session->State(), "connected");
            // No value ends the loop as a stop; an empty set of changes is passed over without a
            // call.
            while (const auto changes = session->NextChanges(Wake))
                if (!changes->empty())
                    OnState(&session->State(), {});
            return; // stopped
        } catch (const Failure& failure) {
            // Told once until it changes, as the service's own log does.
            const std::string problem = failure.what();
            if (problem != lastProblem)
                OnState(nullptr, problem);
            lastProblem = problem;
        }
        if (Wait(std::chrono::seconds(1)))
            return;
    }
}
