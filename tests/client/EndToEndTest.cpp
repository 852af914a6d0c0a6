#include "ClientHarness.h"

#include "Wav.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// The client against the real service program on a temporary application directory.
class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ShowsTheStateTheServiceReports();
    void FolderChangeComesBackAsTheServicesEcho();
    void ShuffleAndScheduleRoundTrip();
    void ServiceRestartIsFollowed();
    void VolumeChangesAreNotLostToEchoes();
    void DoubleMinusDeletesOneEntry();
    void UnreadableScheduleLineKeepsTheIndices();

private:
    void WriteFile(const QString& name, const QByteArray& content);
    void StartService();
    void StopService();
    QByteArray Log() const;
    // Sends command lines to the service over a connection of its own, as another program would.
    void SendToService(const QList<QByteArray>& lines);
    // Waits until every command the client sent before has been carried out and its echo shown.
    bool Marker(TClientUnderTest& client);

    std::unique_ptr<QTemporaryDir> AppDir;
    std::unique_ptr<QProcess> Service;
    quint16 Port = 0;
};

namespace {

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool PortAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

void EndToEndTest::WriteFile(const QString& name, const QByteArray& content) {
    QFile file(AppDir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void EndToEndTest::init() {
    AppDir = std::make_unique<QTemporaryDir>();
    Port = FreePort();
    WriteFile("settings.ini",
              "[MAIN]\r\nport=" + QByteArray::number(Port) +
                  "\r\nfolder=Demo\r\nvolume=30000\r\noutput=fakesink sync=true\r\n");
    for (const char* name :
         {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
        WriteFile(name, "");
    QVERIFY(QDir(AppDir->path()).mkpath("music/Demo"));
    QVERIFY(QDir(AppDir->path()).mkpath("music/Jazz"));
    const auto music = AppDir->filePath("music/").toStdString();
    TestSupport::WriteWav(music + "Demo/01 First.wav", 60000);
    TestSupport::WriteWav(music + "Demo/02 Second.wav", 60000);
    TestSupport::WriteWav(music + "Jazz/j.wav", 60000);

    StartService();
}

void EndToEndTest::cleanup() {
    if (Service)
        StopService();
    AppDir.reset();
}

void EndToEndTest::StartService() {
    const auto started = Log().count("работаю...");
    Service = std::make_unique<QProcess>();
    Service->setProcessChannelMode(QProcess::ForwardedChannels);
    Service->start(SONVEX_SERVER_PATH, {"--dir", AppDir->path()});
    QVERIFY(Service->waitForStarted());
    QVERIFY(QTest::qWaitFor([this] { return PortAccepts(Port); }, 20000));
    // A client that connects while the player is still starting gets an empty state line;
    // these tests want the running state.
    QVERIFY(QTest::qWaitFor([&] { return Log().count("работаю...") > started; }, 20000));
}

void EndToEndTest::StopService() {
    Service->terminate();
    QVERIFY(Service->waitForFinished(10000));
    QCOMPARE(Service->exitCode(), 0);
    Service.reset();
}

QByteArray EndToEndTest::Log() const {
    QFile log(AppDir->filePath("log.txt"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void EndToEndTest::SendToService(const QList<QByteArray>& lines) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, Port);
    QVERIFY(socket.waitForConnected(10000));
    for (const auto& line : lines)
        socket.write(line + "\r\n");
    QVERIFY(socket.waitForBytesWritten(10000));
    // Every line is in the service's mailbox before this connection goes.
    QVERIFY(QTest::qWaitFor([&] { return Log().count("поступила команда:" + lines.back()) > 0; },
                            10000));
}

// Play is paused or resumed, and the window waits for the service's echo: the service
// carries out commands in order and reads a connection's commands only after its on-connect
// lines, so everything before has been done and shown by then.
bool EndToEndTest::Marker(TClientUnderTest& client) {
    auto& form = client.Form1;
    const bool playing = form.lbTrackStatus->text() == "играет";
    QTest::mouseClick(playing ? form.sbPause : form.SpeedButton4, Qt::LeftButton);
    const QString echo = playing ? "пауза" : "играет";
    return QTest::qWaitFor([&] { return form.lbTrackStatus->text() == echo; }, 10000);
}

void EndToEndTest::ShowsTheStateTheServiceReports() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("01 First.wav"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    QCOMPARE(form.lbPlayLists->count(), 2);
    QCOMPARE(form.lbPlayLists->item(0)->text(), QString("Demo"));
    QCOMPARE(form.lbPlayLists->item(1)->text(), QString("Jazz"));
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentRow(), 0, 10000);
    QCOMPARE(form.tbVolume->value(), 30000);
    QCOMPARE(form.nState->text(), QString("состояние: подключено"));
    QVERIFY(client.Watcher.Boxes.empty());
}

void EndToEndTest::FolderChangeComesBackAsTheServicesEcho() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentRow(), 0, 10000);
    form.lbPlayLists->setCurrentRow(1);
    QTest::mouseClick(form.btPlayListChange, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentItem()->text(), QString("Jazz"), 10000);
    QTest::mouseClick(form.sbNextTrack, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTest::mouseClick(form.sbPause, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("пауза"), 10000);
    QVERIFY(client.Watcher.Boxes.empty());
    QFile settings(AppDir->filePath("settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("folder=Jazz\r\n"));
}

void EndToEndTest::ShuffleAndScheduleRoundTrip() {
    TClientUnderTest first(Port);
    TClientUnderTest second(Port);
    QVERIFY(first.Connect());
    QVERIFY(second.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.lbTrackStatus->text(), QString("играет"), 10000);

    QTest::mouseClick(first.Form1.sbShuffle, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(second.Form1.sbShuffle->isChecked(), 10000);

    // The volume a drag leaves behind reaches the other window too.
    first.Form1.tbVolume->setValue(12345);
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.tbVolume->value(), 12345, 10000);

    QTest::mouseClick(second.Form1.SpeedButton2, Qt::LeftButton); // nothing selected: no-op
    QCOMPARE(first.Form1.lbShedule->count(), 0);
    QVERIFY(first.Watcher.Boxes.empty());
    QVERIFY(second.Watcher.Boxes.empty());
}

void EndToEndTest::ServiceRestartIsFollowed() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("01 First.wav"), 10000);

    // A restart with another folder and a schedule entry, as after an update.
    StopService();
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: нет связи"), 10000);
    QCOMPARE(form.lbPlayLists->count(), 2);
    WriteFile("settings.ini",
              "[MAIN]\r\nport=" + QByteArray::number(Port) +
                  "\r\nfolder=Jazz\r\nvolume=20000\r\noutput=fakesink sync=true\r\n");
    WriteFile("SheduleDay.ini", "1\r\n");
    WriteFile("SheduleFrom.ini", "0800\r\n");
    WriteFile("SheduleTo.ini", "1000\r\n");
    WriteFile("SheduleFolders.ini", "Jazz\r\n");
    StartService();

    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: подключено"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 20000, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(form.lbPlayLists->currentItem() &&
                                 form.lbPlayLists->currentItem()->text() == "Jazz",
                             10000);
    QCOMPARE(form.lbPlayLists->count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 1, 10000);
    QCOMPARE(form.lbShedule->item(0)->text(), QString("пн   08:00 - 10:00   Jazz"));
    QVERIFY(form.sbConnect->isChecked());
    QVERIFY(client.Watcher.Boxes.empty());
}

void EndToEndTest::VolumeChangesAreNotLostToEchoes() {
    TClientUnderTest first(Port);
    TClientUnderTest second(Port);
    auto& form = first.Form1;
    QVERIFY(first.Connect());
    QVERIFY(second.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 30000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    // Everything the second window's connect sent this one is shown, so the next line to
    // arrive is the echo below.
    QVERIFY(Marker(first));

    // The operator moves the slider again while the echo of his previous change is on its way.
    form.timerTCP.stop();
    form.tbVolume->setValue(20000);
    QVERIFY(QTest::qWaitFor([&] { return !form.Timer2.isActive(); }, 10000));
    QVERIFY(first.WaitUnread(1));
    form.tbVolume->setValue(25000);
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 25000);
    form.timerTCP.start();
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.tbVolume->value(), 25000, 10000);
    QVERIFY(Marker(first));
    QCOMPARE(form.tbVolume->value(), 25000);
    QCOMPARE(second.Form1.tbVolume->value(), 25000);

    // A slider moved while disconnected does not override the service's volume.
    first.Connect(); // off
    QCOMPARE(form.nState->text(), QString("состояние: нет подключения"));
    form.tbVolume->setValue(5000);
    QVERIFY(first.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 25000, 10000);
    QVERIFY(Marker(first));
    QVERIFY(!Log().contains("поступила команда:vol 5000"));
    QCOMPARE(second.Form1.tbVolume->value(), 25000);
    QVERIFY(first.Watcher.Boxes.empty());
}

void EndToEndTest::DoubleMinusDeletesOneEntry() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    QVERIFY(Marker(client));
    SendToService({"sha 108001000Jazz", "sha 208001000Demo", "sha 308001000Jazz"});
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 3, 10000);

    form.lbShedule->setCurrentRow(0);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QVERIFY(Marker(client));
    QCOMPARE(form.lbShedule->count(), 2);
    QVERIFY(form.lbShedule->selectedItems().isEmpty());
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QVERIFY(Marker(client));
    QCOMPARE(form.lbShedule->count(), 2);

    // A window connecting now sees what the service holds.
    TClientUnderTest fresh(Port);
    QVERIFY(fresh.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(fresh.Form1.lbShedule->count(), 2, 10000);
    QCOMPARE(fresh.Form1.lbShedule->item(0)->text(), QString("вт   08:00 - 10:00   Demo"));
    QCOMPARE(fresh.Form1.lbShedule->item(1)->text(), QString("ср   08:00 - 10:00   Jazz"));
    QCOMPARE(form.lbShedule->count(), 2);
    QVERIFY(client.Watcher.Boxes.empty());
}

void EndToEndTest::UnreadableScheduleLineKeepsTheIndices() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    QVERIFY(Marker(client));
    SendToService({"sha ?08001000Jazz", "sha 208001000Demo"});
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 2, 10000);
    QCOMPARE(form.lbShedule->item(0)->text(), QString("??   08:00 - 10:00   Jazz"));

    form.lbShedule->setCurrentRow(1);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QVERIFY(Marker(client));
    QCOMPARE(form.lbShedule->count(), 1);

    TClientUnderTest fresh(Port);
    QVERIFY(fresh.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(fresh.Form1.lbShedule->count(), 1, 10000);
    QCOMPARE(fresh.Form1.lbShedule->item(0)->text(), QString("??   08:00 - 10:00   Jazz"));
    QVERIFY(client.Watcher.Boxes.empty());
    QVERIFY(fresh.Watcher.Boxes.empty());
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
