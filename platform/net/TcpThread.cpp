/*
 * Runs a std::function on a POSIX thread whose stack size the caller picks. The constructor puts
 * the body on the heap and passes it through pthread_create to RunBody, which takes ownership and
 * frees it when the body ends. Started tells whether Handle names a thread that still has to be
 * joined; a move hands that duty to the new owner.
 */
#include "TcpThread.h"

#include <memory>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

void* RunBody(void* argument) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(argument));
    try {
        (*body)();
    } catch (...) {
        // The bodies catch their own errors; this only keeps a stray one from ending the process.
    }
    return nullptr;
}

// Owns a set of thread attributes for the length of one pthread_create.
class ThreadAttributes {
public:
    explicit ThreadAttributes(std::size_t stackSize) {
        if (const int error = pthread_attr_init(&Attributes))
            throw std::system_error(error, std::system_category(), "pthread_attr_init");
        if (const int error = pthread_attr_setstacksize(&Attributes, stackSize)) {
            // A destructor does not run for an object whose constructor throws, so the attributes
            // are destroyed by hand here.
            pthread_attr_destroy(&Attributes);
            throw std::system_error(error, std::system_category(), "pthread_attr_setstacksize");
        }
    }
    ~ThreadAttributes() { pthread_attr_destroy(&Attributes); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    const pthread_attr_t* Get() const noexcept { return &Attributes; }

private:
    pthread_attr_t Attributes;
};

} // namespace

TcpThread::TcpThread(std::function<void()> body, std::size_t stackSize) {
    const ThreadAttributes attributes(stackSize);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    if (const int error = pthread_create(&Handle, attributes.Get(), RunBody, owned.get()))
        throw std::system_error(error, std::system_category(), "pthread_create");
    // Released only after success: until then a failed pthread_create leaves the body to `owned`.
    // The thread may already have deleted it by now, but release() does not touch the object.
    owned.release(); // the new thread frees it
    Started = true;
}

TcpThread::~TcpThread() {
    Join();
}

TcpThread::TcpThread(TcpThread&& other) noexcept
    : Handle(other.Handle), Started(std::exchange(other.Started, false)) {}

TcpThread& TcpThread::operator=(TcpThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread held so far; overwriting Handle first would leave that one
        // impossible to join.
        Join();
        Handle = other.Handle;
        Started = std::exchange(other.Started, false);
    }
    return *this;
}

void TcpThread::Join() noexcept {
    if (Started) {
        pthread_join(Handle, nullptr);
        Started = false;
    }
}

} // namespace Platform
