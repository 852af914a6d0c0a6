// The service program: registers itself with systemd, or runs the service in the foreground as
// systemd's ExecStart runs it.
#include "PlayThreadAdapter.h"
#include "ServiceCommandLine.h"
#include "ServiceRegistration.h"
#include "Sonvex.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

int Register(const ServiceCommandLine& line) {
    TSonvex Sonvex(PlayThreadFactory(line.AppDir));
    try {
        if (line.Install)
            InstallService(Sonvex, SonvexUnit(Platform::ExecutablePath(), line.AppDir),
                           Platform::UnitDirectory(), line.Silent, std::cout);
        else
            UninstallService(Sonvex, Platform::UnitDirectory(), line.Silent, std::cout);
    } catch (const std::exception& error) {
        std::cerr << (line.Install ? "ошибка установки службы: " : "ошибка удаления службы: ")
                  << error.what() << std::endl;
        return 1;
    }
    return 0;
}

int RunForeground(const std::string& appDir) {
    // Stop requests are taken by sigwait below; threads created from here on inherit the mask,
    // so no other thread is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-line must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    TSonvex Sonvex(PlayThreadFactory(appDir));
    bool started = false;
    Sonvex.ServiceStart(started);
    if (!started) {
        std::cerr << "ошибка. служба " << SonvexDisplayName
                  << " не запустилась за 5 секунд, подробности в log.txt" << std::endl;
        // The thread's body has ended unless it is merely slow; then it finishes its start-up,
        // sees the request after one cycle and shuts down, and the join waits for that.
        Sonvex.PlayerThread->Terminate();
        Sonvex.PlayerThread.reset();
        return EXIT_FAILURE;
    }
    Platform::NotifyServiceManager("READY=1");

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    Platform::NotifyServiceManager("STOPPING=1");
    bool stopped = true;
    Sonvex.ServiceStop(stopped);
    if (!Sonvex.PlayerThread->Finished()) {
        // The service counts as stopped after the wait; the thread lives only as long as the
        // process, so end the process without joining it.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        ServiceCommandLine line;
        try {
            std::error_code noDirectory;
            line = ParseServiceCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                           std::filesystem::current_path(noDirectory).string());
        } catch (const UsageError& error) {
            std::cerr << "SonvexServer: " << error.what() << "\n" << ServiceUsage() << std::endl;
            return 2;
        }
        if (line.Install || line.Uninstall)
            return Register(line);
        return RunForeground(line.AppDir);
    } catch (const std::exception& error) {
        std::cerr << "SonvexServer: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
}
