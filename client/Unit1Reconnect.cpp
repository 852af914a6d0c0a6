#include "Unit1.h"

#include "Messages.h"
#include "TextToInt.h"
#include "uConfig.h"

#include <cassert>

// A connection lost without the operator's toggle (the service restarted, the network
// dropped) is sought again with a growing pause; what the window shows stays until the
// service answers and sends the whole state afresh.
void TForm1::ConnectionLost() {
    Reconnecting = true;
    Attempting = false;
    RetryPause.Reset();
    NextAttempt = QDeadlineTimer(RetryPause.Next(), Qt::PreciseTimer);
}

void TForm1::ConnectionCameBack() {
    Reconnecting = false;
    Attempting = false;
    RetryPause.Reset();
    // The service sends everything again; nothing of the old state may mix with it.
    edTrackName->clear();
    lbPlayLists->clear();
    lbShedule->clear();
    ClearDaypart();
    ClearAnnouncements();
    OutputProblem.clear();
    ShowTrackStatus();
    ShowStream(Protocol::StreamOffWord);
    Timer2.stop();
}

// One step of the search, at each tick: the connect never blocks the window.
void TForm1::ProceedReconnect() {
    assert(fOptions);
    if (cl.Connecting()) {
        if (!AttemptEnd.hasExpired())
            return;
        cl.Disconnect();
    }
    if (Attempting) {
        Attempting = false;
        NextAttempt = QDeadlineTimer(RetryPause.Next(), Qt::PreciseTimer);
    }
    if (!NextAttempt.hasExpired())
        return;
    try {
        // Host and port as the options dialog holds them now, as for the operator's connect.
        const int port = TextToInt(fOptions->edPort->text().toStdString());
        cl.BeginConnect(fOptions->edHost->text(), port);
        Attempting = true;
        AttemptEnd.setRemainingTime(TLineConnection::ConnectTimeoutMs);
    } catch (const std::exception&) {
        // A port that is no number fails like a refused connect, without a box at each try.
        NextAttempt = QDeadlineTimer(RetryPause.Next(), Qt::PreciseTimer);
    }
}
