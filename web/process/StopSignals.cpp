/*
 * Turns SIGTERM and SIGINT into a readable descriptor that quits the Qt loop, so the code after
 * exec() still runs.
 */
#include "StopSignals.h"

#include "ServiceManager.h"
#include "WebLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

TStopSignals::TStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A signalfd delivers only blocked signals; unblocked, their default action would end the
    // process at once.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    Descriptor = signalfd(-1, &stops, SFD_CLOEXEC);
}

TStopSignals::~TStopSignals() {
    ::close(Descriptor);
}

int TStopSignals::Run(QCoreApplication& app) {
    QSocketNotifier notifier(Descriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [this, &app] {
        signalfd_siginfo info{};
        // Reading takes the signal off the queue; left unread, it would keep the notifier firing.
        if (::read(Descriptor, &info, sizeof info) > 0)
            WebLog(QStringLiteral("остановка по сигналу %1").arg(info.ssi_signo));
        app.quit();
    });
    // Sent before exec(), which returns only at the end.
    Platform::NotifyServiceManager("READY=1");
    const int status = app.exec();
    Platform::NotifyServiceManager("STOPPING=1");
    return status;
}
