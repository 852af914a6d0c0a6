#pragma once

// While it lives, SIGINT and SIGTERM make Fd() readable instead of ending the program, so a
// wait on the connection can end cleanly.
class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    int Fd() const noexcept;
};
