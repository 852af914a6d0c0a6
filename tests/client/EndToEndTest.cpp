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

private:
    void WriteFile(const QString& name, const QByteArray& content);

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

    Service = std::make_unique<QProcess>();
    Service->setProcessChannelMode(QProcess::ForwardedChannels);
    Service->start(SONVEX_SERVER_PATH, {"--dir", AppDir->path()});
    QVERIFY(Service->waitForStarted());
    QVERIFY(QTest::qWaitFor([this] { return PortAccepts(Port); }, 20000));
    // A client that connects while the player is still starting gets an empty state line;
    // these tests want the running state.
    QVERIFY(QTest::qWaitFor(
        [this] {
            QFile log(AppDir->filePath("log.txt"));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("работаю...");
        },
        20000));
}

void EndToEndTest::cleanup() {
    Service->terminate();
    QVERIFY(Service->waitForFinished(10000));
    QCOMPARE(Service->exitCode(), 0);
    Service.reset();
    AppDir.reset();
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

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
