#include "Unit1.h"

#include "ErrorBox.h"
#include "Messages.h"
#include "TextToInt.h"
#include "uConfig.h"
#include "uHours.h"

#include <QShowEvent>

#include <cassert>

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!Shown && !event->spontaneous()) {
        Shown = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    sbConnectClick();
}

void TForm1::sbConnectClick() {
    assert(fOptions);
    RunGuarded(this, [this] {
        edTrackName->clear();
        lbPlayLists->clear();
        lbShedule->clear();
        ClearDaypart();
        ClearAnnouncements();
        OutputProblem.clear();
        ShowTrackStatus();
        ShowStream(Protocol::StreamOffWord);
        const QString host = fOptions->edHost->text();
        // A port text that is no integer ends the toggle here, before the connection is touched.
        const int port = TextToInt(fOptions->edPort->text().toStdString());
        // While the connection is sought again, the toggle ends the search.
        const bool disconnect = cl.Connected() || Reconnecting;
        KeepConnected = false;
        Reconnecting = false;
        Attempting = false;
        try {
            if (disconnect) {
                cl.Disconnect();
            } else {
                cl.Connect(host, port);
                KeepConnected = true;
                // The service's volume counts from now on, not a change left from before.
                Timer2.stop();
            }
        } catch (const std::exception&) {
            // A refused or unreachable service shows nothing; the status below tells.
        }
        UpdateConnectionState();
    });
}

bool TForm1::UpdateConnectionState() {
    bool connected = false;
    try {
        connected = cl.Connected();
    } catch (const std::exception&) {
        try {
            cl.Disconnect();
        } catch (const std::exception&) {
        }
    }
    if (KeepConnected) {
        if (connected && Reconnecting)
            ConnectionCameBack();
        else if (!connected && !Reconnecting)
            ConnectionLost();
        else if (!connected)
            ProceedReconnect();
    }
    SetConnectionState(connected);
    return connected;
}

void TForm1::SetConnectionState(bool connected) {
    // While the connection is sought again, the toggle stays down: a click ends the search.
    const bool down = connected || Reconnecting;
    nState->setText(connected      ? QStringLiteral("состояние: подключено")
                    : Reconnecting ? QStringLiteral("состояние: нет связи")
                                   : QStringLiteral("состояние: нет подключения"));
    sbConnect->setChecked(down);
    nState2->setChecked(down);
    N5->setEnabled(connected);
    ShowAnnouncementState();
    if (fHours)
        fHours->SetConnected(connected);
}

void TForm1::btExitClick() {
    close();
}
