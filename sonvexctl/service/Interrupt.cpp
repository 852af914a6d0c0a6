/*
 * Turns SIGINT and SIGTERM into a byte in a pipe whose read end can be polled. The pipe and saved
 * handlers are globals, so only one Interrupt may live at a time.
 */
#include "Interrupt.h"

#include "Failure.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the handler writes to: a signal handler can reach nothing but globals.
int Pipe[2]{-1, -1};

extern "C" void OnSignal(int) {
    // The interrupted code may be about to read errno, so write must not change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto wrote = ::write(Pipe[1], &byte, 1);
    errno = saved;
}

struct sigaction Previous[2];
constexpr int Signals[2]{SIGINT, SIGTERM};

} // namespace

Interrupt::Interrupt() {
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Failure(ExitCode::Unreachable, "cannot create a pipe for the signal handler");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i)
        ::sigaction(Signals[i], &action, &Previous[i]);
}

Interrupt::~Interrupt() {
    // Handlers go back before the pipe closes, so none writes to a closed descriptor.
    for (int i = 0; i < 2; ++i)
        ::sigaction(Signals[i], &Previous[i], nullptr);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
}

int Interrupt::Fd() const noexcept {
    return Pipe[0];
}
