#pragma once

class QCoreApplication;

// SIGTERM and SIGINT read as events of the loop, so a program ends through it. Made before any
// thread starts, so that every thread inherits the signals blocked and none takes them; one
// that comes before the loop runs waits for it.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Runs the loop of `app` until a stop signal (logged) or another cause ends it, telling the
    // service manager when the program is ready and when it stops; the loop's status.
    int Run(QCoreApplication& app);

private:
    int Descriptor;
};
