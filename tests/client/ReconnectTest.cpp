/*
 * Drives the client window against an in-process line server to check when it reconnects by itself
 * and when it stays away. A fresh client and server pair is built for each test; LoseService then
 * takes the server down, and the tests follow the state label, the socket's state changes and the
 * server's connection count. Listening again on the same port lets a pending retry succeed. The
 * kernel's keep-alive settings are read straight from the client's socket descriptor, so no silent
 * peer has to be waited for.
 */
#include "ClientHarness.h"
#include "RetryPause.h"

#include <QElapsedTimer>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>

// Seeking the service again after the connection is lost without the operator's toggle.
class ReconnectTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void PausesGrowToThirtySeconds();
    void LostConnectionIsSoughtUntilTheServiceAnswers();
    void OperatorToggleStaysDisconnected_data();
    void OperatorToggleStaysDisconnected();
    void DeadPeerIsNoticedWithinAMinute();

private:
    // Stops the server and closes the client's connection, as a service that went away.
    bool LoseService();

    std::unique_ptr<TConnectedClient> Client;
};

namespace {

// The window tells two kinds of disconnection apart: Lost while the service is being sought,
// NotConnected after the operator's toggle.
const QString Connected = QStringLiteral("состояние: подключено");
const QString NotConnected = QStringLiteral("состояние: нет подключения");
const QString Lost = QStringLiteral("состояние: нет связи");

// Returns -1 when the option cannot be read, including for a descriptor of -1. PeerWatched rejects
// that value in every one of its checks, so a failed read cannot pass for a good setting.
int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    if (::getsockopt(fd, level, name, &value, &size) != 0)
        return -1;
    return value;
}

// Whether the kernel gives up on a silent peer within about a minute.
bool PeerWatched(qintptr descriptor) {
    const auto fd = static_cast<int>(descriptor);
    const int idle = IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
    const int unacknowledged = IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    return IntOption(fd, SOL_SOCKET, SO_KEEPALIVE) == 1 && idle > 0 && interval > 0 && probes > 0 &&
           idle + interval * probes <= 70 && unacknowledged > 0 && unacknowledged <= 70000;
}

} // namespace

// Runs before each test and each data row, so the server's connection count starts again from
// zero.
void ReconnectTest::init() {
    Client = std::make_unique<TConnectedClient>();
}

void ReconnectTest::cleanup() {
    // A message box nobody expected fails the test here, so losing the connection has to stay
    // silent.
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

// Listening stops before the connection is closed, so that a retry finds nobody on the port.
// Returns false if the window has not shown the lost state within 10 seconds.
bool ReconnectTest::LoseService() {
    Client->Server.StopListening();
    Client->Server.CloseClient();
    return QTest::qWaitFor([&] { return Client->Form1.nState->text() == Lost; }, 10000);
}

void ReconnectTest::PausesGrowToThirtySeconds() {
    TRetryPause pause;
    QList<long> pauses;
    for (int i = 0; i < 8; ++i)
        pauses << static_cast<long>(pause.Next().count());
    // The pause doubles from one second; after 16000 the next doubling would give 32000, which is
    // cut to 30000 and stays there. Reset brings back the first pause of 1000.
    QCOMPARE(pauses, (QList<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    pause.Reset();
    QCOMPARE(pause.Next().count(), 1000);
}

void ReconnectTest::LostConnectionIsSoughtUntilTheServiceAnswers() {
    auto& form = Client->Form1;
    auto& server = Client->Server;
    QVERIFY(Client->Connect());
    // Gives the window a folder, a schedule line and a track name that can later be told from the
    // second set. The track line goes last, so its text on screen shows that the lines before it
    // were handled too.
    for (const char* line : {"fcl ", "fad Jazz", "fcu Jazz", "sha 108001000Jazz", "tra old"})
        server.Send(line);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("old"), 10000);
    Client->Windows.fShedule->Edit1->setText("07");

    QElapsedTimer clock;
    clock.start();
    QList<qint64> attempts;
    // Context object for the connection below. It is declared after the clock and the list, so it
    // is destroyed first and the lambda can no longer run on dead locals when the socket changes
    // state during cleanup.
    QObject watching;
    QObject::connect(&form.cl.Socket, &QAbstractSocket::stateChanged, &watching,
                     [&](QAbstractSocket::SocketState state) {
                         if (state == QAbstractSocket::ConnectingState)
                             attempts << clock.elapsed();
                     });
    QVERIFY(LoseService());
    const qint64 lost = clock.elapsed();
    // While the service is sought the button stays pressed and the old lists and track name stay
    // on screen.
    QVERIFY(form.sbConnect->isChecked());
    QCOMPARE(form.lbPlayLists->count(), 1);
    QCOMPARE(form.lbShedule->count(), 1);
    QCOMPARE(form.edTrackName->text(), QString("old"));

    // Refused twice: after 1 s, then after 2 s more.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 2, 20000);
    // The loss is stamped after the polling wait has noticed it, a little late, so the measured
    // first pause may come out short; 150 ms are allowed for that. The gaps between attempts are
    // stamped in the same slot and need no allowance.
    QVERIFY2(attempts[0] - lost >= 1000 - 150, qPrintable(QString::number(attempts[0] - lost)));
    QVERIFY2(attempts[1] - attempts[0] >= 2000, qPrintable(QString::number(attempts[1])));
    QCOMPARE(form.nState->text(), Lost);

    QVERIFY(server.Listen());
    // The connection made at the start counts as one, so this waits for a second. The third
    // attempt is due about 4 s after the second, well inside the 30 s limit.
    QVERIFY(server.WaitForClient(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), Connected, 10000);
    QVERIFY(attempts.size() >= 3);
    QVERIFY2(attempts[2] - attempts[1] >= 4000, qPrintable(QString::number(attempts[2])));
    // The old state is gone before the service sends its own.
    QCOMPARE(form.lbPlayLists->count(), 0);
    QCOMPARE(form.lbShedule->count(), 0);
    QCOMPARE(form.edTrackName->text(), QString());
    for (const char* line : {"fcl ", "fad Rock", "fcu Rock", "sha 208001000Rock", "tra new"})
        server.Send(line);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("new"), 10000);
    QCOMPARE(form.lbPlayLists->currentItem()->text(), QString("Rock"));
    // One line, not two: the Monday line from before the loss was dropped rather than joined by
    // the new one.
    QCOMPARE(form.lbShedule->count(), 1);
    // What the operator typed is kept.
    QCOMPARE(Client->Windows.fShedule->Edit1->text(), QString("07"));
    QCOMPARE(Client->Windows.fOptions->edPort->text(), QString::number(server.Port()));
    // Socket options belong to a descriptor, and the reconnect opened a new one, so they must have
    // been set again.
    QVERIFY(PeerWatched(form.cl.Socket.socketDescriptor()));
}

void ReconnectTest::OperatorToggleStaysDisconnected_data() {
    QTest::addColumn<bool>("lost");
    QTest::newRow("while connected") << false;
    QTest::newRow("while the service is sought") << true;
}

void ReconnectTest::OperatorToggleStaysDisconnected() {
    QFETCH(bool, lost);
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    if (lost) {
        QVERIFY(LoseService());
        // The service is back before the click, so a retry that was not cancelled would succeed
        // and raise the connection count checked below.
        QVERIFY(Client->Server.Listen());
    }
    QTest::mouseClick(form.sbConnect, Qt::LeftButton);
    QCOMPARE(form.nState->text(), NotConnected);
    QVERIFY(!form.sbConnect->isChecked());
    QVERIFY(!form.nState2->isChecked());

    // Well past the first pause, the client has not come back by itself.
    int ticks = 0;
    QObject counting;
    QObject::connect(&form.timerTCP, &QTimer::timeout, &counting, [&] { ++ticks; });
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 25; }, 20000));
    // Still the one connection from the start.
    QCOMPARE(Client->Server.Connections(), 1);
    QCOMPARE(form.nState->text(), NotConnected);
}

void ReconnectTest::DeadPeerIsNoticedWithinAMinute() {
    QVERIFY(Client->Connect());
    QVERIFY(PeerWatched(Client->Form1.cl.Socket.socketDescriptor()));
}

QTEST_MAIN(ReconnectTest)
#include "ReconnectTest.moc"
