#include "ClientHarness.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

// The volume slider sends its position once it has rested for 500 ms.
class VolumeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void QuickKeyPressesSendOneLineAfterTheLast();
    void DragSendsTheFinalPositionOnce();
    void ReceivedVolumeWhileSendPending_data();
    void ReceivedVolumeWhileSendPending();
    void ChangeWhileDisconnectedIsDroppedOnConnect();

private:
    int VolumeLines() const;
    // Sends a marker command and returns every line the server had received up to it.
    QList<QByteArray> LinesUpToMarker();

    std::unique_ptr<TConnectedClient> Client;
};

void VolumeTest::init() {
    Client = std::make_unique<TConnectedClient>();
}

void VolumeTest::cleanup() {
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

int VolumeTest::VolumeLines() const {
    int count = 0;
    for (const auto& line : Client->Server.Received)
        count += line.startsWith("vol ") ? 1 : 0;
    return count;
}

void VolumeTest::QuickKeyPressesSendOneLineAfterTheLast() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    QElapsedTimer sinceLastChange;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(form.tbVolume, Qt::Key_Right);
        sinceLastChange.start();
        QTest::qWait(50);
    }
    QCOMPARE(form.tbVolume->value(), 35005);
    QVERIFY(Client->Server.WaitForLine("vol 35005"));
    QVERIFY2(sinceLastChange.elapsed() >= 450,
             qPrintable(QString::number(sinceLastChange.elapsed())));
    QVERIFY(!form.Timer2.isActive());
    // Nothing else went out before a later command.
    QTest::mouseClick(form.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    QCOMPARE(Client->Server.Received, (QList<QByteArray>{"vol 35005", "trs sto"}));
}

void VolumeTest::DragSendsTheFinalPositionOnce() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    // Moves every 50 ms for two seconds, never resting 500 ms.
    for (int step = 1; step <= 40; ++step) {
        form.tbVolume->setValue(35000 - step * 500);
        QTest::qWait(50);
        QCOMPARE(VolumeLines(), 0);
    }
    QVERIFY(Client->Server.WaitForLine("vol 15000"));
    QTest::mouseClick(form.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    QCOMPARE(VolumeLines(), 1);
}

QList<QByteArray> VolumeTest::LinesUpToMarker() {
    QTest::mouseClick(Client->Form1.sbStop, Qt::LeftButton);
    if (!Client->Server.WaitForLine("trs sto"))
        return {"no marker"};
    auto lines = Client->Server.Received;
    lines.removeLast();
    return lines;
}

void VolumeTest::ReceivedVolumeWhileSendPending_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<QByteArray>>("sent");
    // Another window's volume, or the echo of the operator's previous change.
    QTest::newRow("other value") << QByteArray("vol 20000") << QList<QByteArray>{"vol 100"};
    QTest::newRow("the operator's value") << QByteArray("vol 100") << QList<QByteArray>{};
}

void VolumeTest::ReceivedVolumeWhileSendPending() {
    QFETCH(QByteArray, received);
    QFETCH(QList<QByteArray>, sent);
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    form.timerTCP.stop();
    Client->Server.Send(received);
    QVERIFY(Client->WaitUnread(1));
    form.tbVolume->setValue(100);
    QVERIFY(form.Timer2.isActive());
    form.timerTCPTimer();
    // The slider stays under the operator's hand.
    QCOMPARE(form.tbVolume->value(), 100);
    QCOMPARE(form.Timer2.isActive(), !sent.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !form.Timer2.isActive(); }));
    QCOMPARE(LinesUpToMarker(), sent);
    QCOMPARE(form.tbVolume->value(), 100);
}

void VolumeTest::ChangeWhileDisconnectedIsDroppedOnConnect() {
    auto& form = Client->Form1;
    form.tbVolume->setValue(500);
    QVERIFY(form.Timer2.isActive());
    // Two ticks of the countdown pass without a connection; it keeps running.
    int ticks = 0;
    QObject counting;
    QObject::connect(&form.Timer2, &QTimer::timeout, &counting, [&] { ++ticks; });
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 2; }));
    QVERIFY(form.Timer2.isActive());
    form.tbVolume->setValue(600);
    // The service's volume counts once connected, not what the slider was left at.
    QVERIFY(Client->Connect());
    QVERIFY(!form.Timer2.isActive());
    Client->Server.Send("vol 20000");
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 20000, 10000);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
}

QTEST_MAIN(VolumeTest)
#include "VolumeTest.moc"
