#include "ForegroundRun.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>

int RunForeground(TSonvex& sonvex) {
    // Stop requests are taken by sigwait below; threads created from here on inherit the mask,
    // so no other thread is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-line must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    bool started = false;
    sonvex.ServiceStart(started);
    if (!started) {
        std::cerr << "ошибка. служба " << SonvexDisplayName
                  << " не запустилась за 5 секунд, подробности в log.txt" << std::endl;
        // The thread's body has ended unless it is merely slow; then it finishes its start-up,
        // sees the request after one cycle and shuts down, and the join waits for that.
        sonvex.PlayerThread->Terminate();
        sonvex.PlayerThread.reset();
        return EXIT_FAILURE;
    }
    Platform::NotifyServiceManager("READY=1");

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    Platform::NotifyServiceManager("STOPPING=1");
    bool stopped = true;
    sonvex.ServiceStop(stopped);
    if (!sonvex.PlayerThread->Finished()) {
        // The service counts as stopped after the wait; the thread lives only as long as the
        // process, so end the process without joining it.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return EXIT_SUCCESS;
}
