/*
 * Checks how the client's window follows its connection: made at start, by the toggle or by the
 * menu, then lost, refused or closed by the operator. A test server stands in for the service and
 * counts connections, which tells a kept connection from a new one. The window updates its state
 * on ticks of a timer, so some tests wait for a tick and one stops the timer and makes the ticks
 * itself. Tests that expect a message box must clear the record, or the cleanup fails them.
 */
#include "ClientHarness.h"

#include <QTest>

#include <memory>

// Connecting, disconnecting and following the connection's state.
class ConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void ConnectsAtStartWithSavedOptions();
    void ServerClosingIsShownWithinATickAndListsStay();
    void ToggleWhileConnectedDisconnectsAndEmptiesLists();
    void MenuItemsToggleTheConnection();
    void NonIntegerPortShowsErrorAndKeepsConnection();
    void NonIntegerPortWhileDisconnectedDoesNotConnect();
    void FailedConnectShowsNothing_data();
    void FailedConnectShowsNothing();
    void ExitClosesTheWindow();

private:
    // Made by each test that needs it, not in an init, since one test builds its windows by hand
    // and leaves this empty.
    std::unique_ptr<TConnectedClient> Client;
};

namespace {

const QString Connected = QStringLiteral("состояние: подключено");
const QString NotConnected = QStringLiteral("состояние: нет подключения");
const QString Lost = QStringLiteral("состояние: нет связи");

// A port nothing listens on: taken and given back.
quint16 ClosedPort() {
    // Port 0 lets the system pick a free port. The server closes when the function returns, so a
    // connection to that port is then refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

void ConnectionTest::cleanup() {
    if (Client)
        QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

void ConnectionTest::ConnectsAtStartWithSavedOptions() {
    TTempWorkDir dir;
    TTestLineServer server;
    // Written before the windows are created, as they take host and port from the file in the
    // current directory.
    WriteOptions("127.0.0.1", QString::number(server.Port()));
    auto windows = CreateClientWindows();
    auto& form = *windows.Form1;
    QCOMPARE(windows.fOptions->edPort->text(), QString::number(server.Port()));
    QCOMPARE(form.nState->text(), NotConnected);
    QVERIFY(!form.sbConnect->isChecked());

    // Showing the window is what starts the connection; until then the checks above find it
    // unconnected.
    form.show();
    QVERIFY(server.WaitForClient());
    QCOMPARE(form.nState->text(), Connected);
    QVERIFY(form.sbConnect->isChecked());
    QVERIFY(form.nState2->isChecked());

    // The service speaks first; the window follows.
    server.Send("tra 01 Intro.mp3");
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("01 Intro.mp3"), 10000);
}

void ConnectionTest::ServerClosingIsShownWithinATickAndListsStay() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    // With the timer stopped, only the two calls of timerTCPTimer below make a tick, so the state
    // after each can be checked.
    form.timerTCP.stop();
    Client->Server.Send("fad Jazz");
    Client->Server.Send("sha 108001000Jazz");
    Client->Server.Send("tra last");
    Client->Server.CloseClient();
    // Waits on the socket itself, which goes down while the window knows nothing of it yet.
    QVERIFY(QTest::qWaitFor(
        [&] { return form.cl.Socket.state() == QAbstractSocket::UnconnectedState; }, 10000));

    // The lines that arrived before the close are still applied (one chain), and the next
    // tick shows the connection down.
    form.timerTCPTimer();
    QCOMPARE(form.lbPlayLists->count(), 1);
    QCOMPARE(form.lbShedule->count(), 1);
    QCOMPARE(form.edTrackName->text(), QString("last"));
    QCOMPARE(form.nState->text(), Connected);
    // Lost without the operator's toggle: the toggle stays down while the client seeks the
    // service again, and the old state stays in view until the service answers.
    form.timerTCPTimer();
    QCOMPARE(form.nState->text(), Lost);
    QVERIFY(form.sbConnect->isChecked());
    QVERIFY(form.nState2->isChecked());
    QCOMPARE(form.lbPlayLists->count(), 1);
    QCOMPARE(form.lbShedule->count(), 1);
    QCOMPARE(form.edTrackName->text(), QString("last"));

    // With the timer running the client is back within a pause and takes the state afresh.
    form.timerTCP.start();
    // One connection has been made already, so this waits for the second.
    QVERIFY(Client->Server.WaitForClient(1));
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), Connected, 10000);
    // The test server sends nothing to the returning client, so the old lists and track name must
    // be gone.
    QCOMPARE(form.lbPlayLists->count(), 0);
    QCOMPARE(form.lbShedule->count(), 0);
    QCOMPARE(form.edTrackName->text(), QString());
}

void ConnectionTest::ToggleWhileConnectedDisconnectsAndEmptiesLists() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    // "tra track" goes last: once its name is on show, the lines before it have been applied too.
    for (const char* line :
         {"vol 1234", "shu 1", "trs ply", "fad Jazz", "sha 108001000Jazz", "tra track"})
        Client->Server.Send(line);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("track"), 10000);

    QTest::mouseClick(form.sbConnect, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForClientGone());
    QCOMPARE(form.nState->text(), NotConnected);
    QVERIFY(!form.sbConnect->isChecked());
    QCOMPARE(form.edTrackName->text(), QString());
    QCOMPARE(form.lbPlayLists->count(), 0);
    QCOMPARE(form.lbShedule->count(), 0);
    // Only the lists and the track name are emptied. Volume, shuffle and track status keep the
    // last values the service sent.
    QCOMPARE(form.tbVolume->value(), 1234);
    QVERIFY(form.sbShuffle->isChecked());
    QCOMPARE(form.lbTrackStatus->text(), QString("играет"));

    // Connecting again empties them as well, then the service fills them.
    Client->Server.Send("tra stale");
    // The line above was sent with no client connected, so the new connection must not show it.
    QVERIFY(Client->Connect());
    QCOMPARE(form.edTrackName->text(), QString());
    QCOMPARE(Client->Server.Connections(), 2);
}

void ConnectionTest::MenuItemsToggleTheConnection() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    // One menu item makes the connection and the other ends it, and both must leave the check mark
    // and the state text in agreement.
    form.nState2->trigger();
    QVERIFY(Client->Server.WaitForClient());
    QVERIFY(form.nState2->isChecked());
    QCOMPARE(form.nState->text(), Connected);
    form.nState->trigger();
    QVERIFY(Client->Server.WaitForClientGone());
    QVERIFY(!form.nState2->isChecked());
    QCOMPARE(form.nState->text(), NotConnected);
}

void ConnectionTest::NonIntegerPortShowsErrorAndKeepsConnection() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    Client->Server.Send("fad Jazz");
    Client->Server.Send("sha 108001000Jazz");
    Client->Server.Send("tra track");
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("track"), 10000);

    // Set only in the dialog's field, while the connection to the good port is still up.
    Client->Windows.fOptions->edPort->setText("77x");
    form.sbConnectClick();
    auto& boxes = Client->Watcher.Boxes;
    // No wait is needed: the box is modal, so the watcher has closed and recorded it before the
    // handler returns.
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes[0].Title, QString("KORVAN Player Client"));
    QCOMPARE(boxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].Text, QString("'77x' не является целым числом"));
    // Cleared because it was expected; cleanup would otherwise count it as a failure.
    boxes.clear();

    // The lists are emptied even though the port is then refused and the connection stays.
    QCOMPARE(form.edTrackName->text(), QString());
    QCOMPARE(form.lbPlayLists->count(), 0);
    QCOMPARE(form.lbShedule->count(), 0);
    QVERIFY(form.cl.Connected());
    // Still the first connection, so the client did not drop it and connect again.
    QCOMPARE(Client->Server.Connections(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), Connected, 10000);
    QVERIFY(form.sbConnect->isChecked());
    // A new line must still get through, which shows that the kept connection works.
    Client->Server.Send("tra still here");
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("still here"), 10000);
}

void ConnectionTest::NonIntegerPortWhileDisconnectedDoesNotConnect() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    // An empty port is no integer either, so it brings up one message box just as "77x" does.
    Client->Windows.fOptions->edPort->setText("");
    QTest::mouseClick(form.sbConnect, Qt::LeftButton);
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(1));
    Client->Watcher.Boxes.clear();
    QVERIFY(!form.cl.Connected());
    // The click flipped the button; the next tick sets it back.
    QTRY_VERIFY_WITH_TIMEOUT(!form.sbConnect->isChecked(), 10000);
    // The error must stop the attempt before the server sees a client.
    QCOMPARE(Client->Server.Connections(), 0);
}

// The ports here are all integers, so none brings up the error box that "77x" does. 0, 70000 and
// -1 lie outside the usable range of 1 to 65535, and the last two rows fail on the host instead.
void ConnectionTest::FailedConnectShowsNothing_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("refused") << QString("127.0.0.1") << QString::number(ClosedPort());
    QTest::newRow("port 0") << QString("127.0.0.1") << QString("0");
    QTest::newRow("port out of range") << QString("127.0.0.1") << QString("70000");
    QTest::newRow("negative port") << QString("127.0.0.1") << QString("-1");
    QTest::newRow("empty host") << QString() << QString("775");
    QTest::newRow("host that is not an address")
        << QString("no such host.invalid") << QString("775");
}

// Each row must fail quietly: the toggle is back up and the state unchanged as soon as the click
// returns, with no tick awaited. That no box appeared is checked by cleanup.
void ConnectionTest::FailedConnectShowsNothing() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    Client->Windows.fOptions->edHost->setText(host);
    Client->Windows.fOptions->edPort->setText(port);
    QTest::mouseClick(form.sbConnect, Qt::LeftButton);
    QVERIFY(!form.sbConnect->isChecked());
    QVERIFY(!form.nState2->isChecked());
    QCOMPARE(form.nState->text(), NotConnected);
    QVERIFY(!form.cl.Connected());
}

void ConnectionTest::ExitClosesTheWindow() {
    Client = std::make_unique<TConnectedClient>();
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    form.show();
    // Waits until the window is really on screen, so that the click reaches a visible button.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.btExit, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // Closing only hides the window, so it can be shown again to try the second way of closing it.
    form.show();
    form.N3->trigger();
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(ConnectionTest)
#include "ConnectionTest.moc"
