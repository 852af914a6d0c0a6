#include "Unit1.h"

#include "ErrorBox.h"
#include "Integer.h"
#include "uConfig.h"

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
        const QString host = fOptions->edHost->text();
        // A port text that is no integer ends the toggle here, before the connection is touched.
        const int port = Protocol::StrToInt(fOptions->edPort->text().toStdString());
        try {
            if (cl.Connected()) {
                cl.Disconnect();
            } else {
                cl.Connect(host, port);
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
    SetConnectionState(connected);
    return connected;
}

void TForm1::SetConnectionState(bool connected) {
    nState->setText(connected ? QStringLiteral("состояние: подключено")
                              : QStringLiteral("состояние: нет подключения"));
    sbConnect->setChecked(connected);
    nState2->setChecked(connected);
}

void TForm1::btExitClick() {
    close();
}
