/*
 * Drives the player thread by polling: a start or a request to end, then a bounded run of pauses
 * and looks at the thread's flag. The hooks around installation and removal leave the thread alone
 * and act on the unit through Manager.
 */
#include "Sonvex.h"

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(100);
constexpr int StartPolls = 50;
constexpr int StopPolls = 15;

} // namespace

void TSonvex::ServiceStart(bool& started) {
    started = false;
    PlayerThread = MakePlayerThread(Seed());
    // The pause comes before each look, so even a quick start costs 100 ms.
    for (int poll = 0; poll < StartPolls; ++poll) {
        Sleep(PollInterval);
        started = PlayerThread->Running();
        if (started)
            break;
    }
}

void TSonvex::ServiceStop(bool& /*stopped*/) {
    WaitForFinish();
}

void TSonvex::ServiceShutdown() {
    WaitForFinish();
}

void TSonvex::WaitForFinish() {
    // Without an earlier ServiceStart there is no thread to end.
    if (!PlayerThread)
        return;
    PlayerThread->Terminate();
    for (int poll = 0; poll < StopPolls; ++poll) {
        Sleep(PollInterval);
        if (PlayerThread->Finished())
            break;
    }
}

void TSonvex::ServiceAfterInstall() {
    ControlUnit(true);
}

void TSonvex::ServiceBeforeUninstall() {
    ControlUnit(false);
}

void TSonvex::ControlUnit(bool start) {
    // A failed check writes its line and returns without an exception, so the registration around
    // it goes on.
    if (!Manager.ManagerReachable()) {
        *Errors << "ошибка. команда OpenSCManager не выполнена" << std::endl;
        return;
    }
    if (!Manager.UnitKnown(SonvexUnitName)) {
        *Errors << "ошибка открытия службы" << std::endl;
        return;
    }
    if (!Manager.ActiveState(SonvexUnitName)) {
        *Errors << "ошибка получения состояния" << std::endl;
        return;
    }
    if (start)
        Manager.StartNoBlock(SonvexUnitName);
    else
        Manager.StopNoBlock(SonvexUnitName);
}
