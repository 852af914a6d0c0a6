/*
 * Drives the options dialog through its edit fields and buttons and compares the outcome with the
 * bytes of options.ini. Tests that need no service work in a temporary directory, which becomes
 * the current one; the others use a connected client and its test server. The dialog reads the
 * file when constructed and again when opened, so a test sets field texts after open() if they are
 * to reach the file.
 */
#include "ClientHarness.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

// The connection options and their file in the current working directory.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void MissingFileGivesDefaults();
    void SavedValuesAreLoadedAtCreation();
    void OkWritesHostThenPort();
    void OkKeepsOtherLinesOfTheFile();
    void CancelWritesNothingButTypedValuesAreUsed();
    void ShowingReloadsTheFile();
    void FileOfTheCurrentDirectoryAtTheMomentOfAccess();
    void WriteFailureShowsErrorAndKeepsDialogOpen();
    void ReadFailureShowsError();
    void LineBreakInAValueIsRefused();
    void CrossfadeFollowsTheServiceAndOkSendsAChange();
};

namespace {

// The path is built at the time of the call, so a TTempWorkDir must already be in place, and the
// newest one decides which file is meant.
Platform::IniFile Options() {
    return Platform::IniFile(QDir::current().filePath("options.ini").toStdString());
}

} // namespace

void OptionsTest::MissingFileGivesDefaults() {
    TTempWorkDir dir;
    TfOptions dialog;
    QCOMPARE(dialog.edHost->text(), QString("127.0.0.1"));
    QCOMPARE(dialog.edPort->text(), QString("775"));
    // Falling back to the defaults must not create the file; only OK writes it.
    QVERIFY(!QFile::exists(dir.FilePath("options.ini")));
}

void OptionsTest::SavedValuesAreLoadedAtCreation() {
    TTempWorkDir dir;
    QFile file(dir.FilePath("options.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Section and key are found whatever their case, and the blanks around '=' do not become part
    // of the value. The missing host gets its own default although the file exists.
    file.write("[main]\r\nPORT = 9000\r\n");
    file.close();
    TfOptions dialog;
    QCOMPARE(dialog.edHost->text(), QString("127.0.0.1"));
    QCOMPARE(dialog.edPort->text(), QString("9000"));
}

void OptionsTest::OkWritesHostThenPort() {
    TTempWorkDir dir;
    TfOptions dialog;
    // open() returns at once, unlike exec(), so the test can go on to type and click.
    dialog.open();
    dialog.edHost->setText("player.local");
    // The port is stored as typed; OK does not check that it is a number.
    dialog.edPort->setText("not a port");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ReadOptionsFile(), QByteArray("[MAIN]\r\nhost=player.local\r\nport=not a port\r\n"));
    QCOMPARE(Options().ReadString("MAIN", "host", ""), std::string("player.local"));
}

void OptionsTest::OkKeepsOtherLinesOfTheFile() {
    TTempWorkDir dir;
    WriteOptions("old", "1");
    {
        // The inner scope closes the file, so the added section is on disk before the dialog reads
        // it.
        QFile file(dir.FilePath("options.ini"));
        QVERIFY(file.open(QIODevice::Append));
        file.write("[OTHER]\r\nkey=value\r\n");
    }
    TfOptions dialog;
    QCOMPARE(dialog.edHost->text(), QString("old"));
    dialog.open();
    dialog.edHost->setText("new");
    // Return in a field has to act like a click on OK.
    QTest::keyClick(dialog.edHost, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ReadOptionsFile(),
             QByteArray("[MAIN]\r\nhost=new\r\nport=1\r\n[OTHER]\r\nkey=value\r\n"));
}

void OptionsTest::CancelWritesNothingButTypedValuesAreUsed() {
    TConnectedClient client;
    auto& dialog = *client.Windows.fOptions;
    dialog.open();
    QCOMPARE(dialog.edPort->text(), QString("775"));
    dialog.edPort->clear();
    // The server's real port is typed over the default 775. Connecting works only if the client
    // takes the port from the field, since Cancel leaves no file to read it from.
    QTest::keyClicks(dialog.edPort, QString::number(client.Server.Port()));
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!QFile::exists(client.WorkDir.FilePath("options.ini")));
    QVERIFY(client.Connect());
    QCOMPARE(client.Watcher.Boxes.size(), std::size_t(0));
}

void OptionsTest::ShowingReloadsTheFile() {
    TTempWorkDir dir;
    WriteOptions("saved.host", "1234");
    TfOptions dialog;
    // Typed before open(), so the reload replaces it with the saved host.
    dialog.edHost->setText("typed.host");
    dialog.open();
    QCOMPARE(dialog.edHost->text(), QString("saved.host"));
    // The dialog has to be closed first, so that the second open() is a new showing and reads the
    // changed file.
    dialog.reject();
    WriteOptions("changed.host", "4321");
    dialog.open();
    QCOMPARE(dialog.edHost->text(), QString("changed.host"));
    QCOMPARE(dialog.edPort->text(), QString("4321"));
    dialog.reject();
}

void OptionsTest::FileOfTheCurrentDirectoryAtTheMomentOfAccess() {
    TTempWorkDir first;
    WriteOptions("first.host", "1");
    TfOptions dialog;
    QCOMPARE(dialog.edHost->text(), QString("first.host"));
    // The current directory changes while the dialog exists. Its next reading finds no file there
    // and gives the defaults, and OK writes to the second directory, leaving the first file as it
    // was.
    TTempWorkDir second;
    dialog.open();
    QCOMPARE(dialog.edHost->text(), QString("127.0.0.1"));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QCOMPARE(ReadOptionsFile(), QByteArray("[MAIN]\r\nhost=127.0.0.1\r\nport=775\r\n"));
    QFile firstFile(first.FilePath("options.ini"));
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(firstFile.readAll(), QByteArray("[MAIN]\r\nhost=first.host\r\nport=1\r\n"));
}

void OptionsTest::WriteFailureShowsErrorAndKeepsDialogOpen() {
    TTempWorkDir dir;
    WriteOptions("saved", "1");
    // Still readable, so the constructor loads "saved" and only the write on OK fails.
    QFile::setPermissions(dir.FilePath("options.ini"), QFileDevice::ReadOwner);
    TModalWatcher watcher;
    TfOptions dialog;
    dialog.open();
    dialog.edHost->setText("typed");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QCOMPARE(watcher.Boxes.size(), std::size_t(1));
    QCOMPARE(watcher.Boxes[0].Title, QString("KORVAN Player Client"));
    QCOMPARE(watcher.Boxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(watcher.Boxes[0].Text,
             "не удалось сохранить настройки в файл " + dir.FilePath("options.ini"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.edHost->text(), QString("typed"));
    // A failed save must leave the old content whole, neither emptied nor half written.
    QCOMPARE(ReadOptionsFile(), QByteArray("[MAIN]\r\nhost=saved\r\nport=1\r\n"));
    dialog.reject();
}

void OptionsTest::ReadFailureShowsError() {
    TTempWorkDir dir;
    QVERIFY(QDir(dir.Path()).mkdir("options.ini")); // cannot be read as a file
    // The watcher comes before the dialog because the constructor already reads the file and
    // raises the box.
    TModalWatcher watcher;
    TfOptions dialog;
    QCOMPARE(watcher.Boxes.size(), std::size_t(1));
    QCOMPARE(watcher.Boxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(watcher.Boxes[0].Text,
             "не удалось прочитать настройки из файла " + dir.FilePath("options.ini"));
}

void OptionsTest::LineBreakInAValueIsRefused() {
    TTempWorkDir dir;
    TModalWatcher watcher;
    TfOptions dialog;
    dialog.open();
    // Written as it is, this host would put a line of its own, "port=1", into the file. OK refuses
    // it before the file is created.
    dialog.edHost->setText("host\nport=1");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QCOMPARE(watcher.Boxes.size(), std::size_t(1));
    QVERIFY(dialog.isVisible());
    QVERIFY(!QFile::exists(dir.FilePath("options.ini")));
    dialog.reject();
}

// The field shows what the service reported; ok sends only a changed value that reads, and a
// value out of range is refused before anything is saved or sent.
void OptionsTest::CrossfadeFollowsTheServiceAndOkSendsAChange() {
    TConnectedClient client;
    QVERIFY(client.Connect());
    auto& dialog = *client.Windows.fOptions;
    QCOMPARE(dialog.edCrossfade->text(), QString("0"));
    client.Server.Send("cfd 2.50");
    // The pump's timer runs in this test, so the field changes some time after the line was sent.
    // The trailing zero of "2.50" is not shown.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.edCrossfade->text(), QString("2.5"), 10000);
    dialog.open();
    // OK with the field untouched must send no "cfd" line; the loop at the end checks that.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    dialog.open();
    dialog.edCrossfade->setText("10.5");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QCOMPARE(client.Watcher.Boxes.size(), std::size_t(1));
    QVERIFY(dialog.isVisible());
    // Blanks around the number are accepted and do not reach the service: " 3 " goes out as "cfd
    // 3".
    dialog.edCrossfade->setText(" 3 ");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    QVERIFY(client.Server.WaitForLine("cfd 3"));
    QVERIFY(!dialog.isVisible());
    // Lines arrive in the order they were sent, so once "cfd 3" is here, a wrong "cfd" line from
    // one of the earlier clicks would be in the list too.
    for (const auto& line : client.Server.Received)
        QVERIFY2(!line.startsWith("cfd ") || line == "cfd 3", line.constData());
}

QTEST_MAIN(OptionsTest)
#include "OptionsTest.moc"
