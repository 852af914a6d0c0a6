#include "ClientHarness.h"

#include <QTest>

#include <memory>

// The state of a stream folder's stream in the main window, as the service reports it.
class StreamTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void LabelFollowsTheService_data();
    void LabelFollowsTheService();

private:
    std::unique_ptr<TConnectedClient> Client;
};

void StreamTest::init() {
    Client = std::make_unique<TConnectedClient>();
}

void StreamTest::cleanup() {
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

void StreamTest::LabelFollowsTheService_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("shown");
    // After the lines: "" nothing more, "disconnect" the operator's toggle, "reconnect" the
    // connection lost and found again; either leaves nothing shown.
    QTest::addColumn<QString>("then");
    auto row = [](const char* name, QList<QByteArray> lines, const char* shown,
                  const char* then = "") {
        QTest::newRow(name) << lines << QString(shown) << QString(then);
    };
    row("live", {"stm live"}, "stream: live");
    row("fallback", {"stm fallback"}, "stream: fallback");
    row("live falls back", {"stm live", "stm fallback"}, "stream: fallback");
    row("back to live", {"stm fallback", "stm live"}, "stream: live");
    row("off", {"stm live", "stm off"}, "");
    row("a word not read", {"stm fallback", "stm paused"}, "");
    row("disconnect", {"stm fallback"}, "stream: fallback", "disconnect");
    row("new connection", {"stm live"}, "stream: live", "reconnect");
}

void StreamTest::LabelFollowsTheService() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, shown);
    QFETCH(QString, then);
    auto& form = Client->Form1;
    auto& server = Client->Server;
    QVERIFY(Client->Connect());
    // A service that never speaks of a stream leaves the window as it always was.
    QVERIFY(form.lbStream->isHidden());
    for (const QByteArray& line : lines)
        server.Send(line);
    // Lines apply in order: once the track shows, every line before it has been read.
    server.Send("tra mark");
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("mark"), 10000);
    QCOMPARE(form.lbStream->text(), shown);
    QCOMPARE(form.lbStream->isHidden(), shown.isEmpty());
    if (then.isEmpty())
        return;

    if (then == "disconnect") {
        QTest::mouseClick(form.sbConnect, Qt::LeftButton);
        QVERIFY(!form.sbConnect->isChecked());
    } else {
        server.StopListening();
        server.CloseClient();
        QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: нет связи"), 10000);
        // While the service is sought, the window keeps what it showed.
        QCOMPARE(form.lbStream->text(), shown);
        QVERIFY(server.Listen());
        QVERIFY(server.WaitForClient(1, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: подключено"), 10000);
    }
    QCOMPARE(form.lbStream->text(), QString());
    QVERIFY(form.lbStream->isHidden());
}

QTEST_MAIN(StreamTest)
#include "StreamTest.moc"
