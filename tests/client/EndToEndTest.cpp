/*
 * Runs the service program as a child process and drives one or more client windows against it
 * over a local port. Changes are made through the widgets, travel to the service, and come back as
 * echoes that are checked in the acting window, in a second or freshly connected one, in
 * settings.ini or in the service's log. init has to lay out the directory before StartService. The
 * clients are locals of the tests, so they are gone before cleanup stops the service and removes
 * the directory. Marker gives a test a point by which earlier commands have taken effect.
 */
#include "ClientHarness.h"

#include "Daypart.h"
#include "Shedule.h"
#include "Wav.h"

#include <QDate>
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
    void HoursAndStepsFromTheDialogAreStoredAndShared();

private:
    void WriteFile(const QString& name, const QByteArray& content);
    void StartService();
    void StopService();
    QByteArray Log() const;
    // Sends command lines to the service over a connection of its own, as another program would.
    void SendToService(const QList<QByteArray>& lines);
    // Waits until every command the client sent before has been carried out and its echo shown.
    bool Marker(TClientUnderTest& client);

    // Declared before Service because members are destroyed in reverse order: the process object
    // goes before the directory it works in is removed.
    std::unique_ptr<QTemporaryDir> AppDir;
    std::unique_ptr<QProcess> Service;
    // Kept for the whole test, so a restarted service listens where the client keeps looking for
    // it.
    quint16 Port = 0;
};

namespace {

quint16 FreePort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free one. The probe closes when the function returns, which
    // frees the port for the service.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool PortAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused or unanswered attempt gives false after 200 ms at most, and StartService simply
    // tries again. The socket closes on return, so a successful probe leaves no connection open.
    return socket.waitForConnected(200);
}

} // namespace

void EndToEndTest::WriteFile(const QString& name, const QByteArray& content) {
    QFile file(AppDir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when it goes out of scope, so the content is complete before
    // the service is started.
    file.write(content);
}

void EndToEndTest::init() {
    AppDir = std::make_unique<QTemporaryDir>();
    Port = FreePort();
    // The output is a GStreamer sink that discards the sound. With sync=true it keeps to the
    // clock, so a track lasts its real time and the titles do not race on while a test compares
    // them.
    WriteFile("settings.ini",
              "[MAIN]\r\nport=" + QByteArray::number(Port) +
                  "\r\nfolder=Demo\r\nvolume=30000\r\noutput=fakesink sync=true\r\n");
    // One schedule entry is spread over these four files, one line in each. Empty files mean that
    // a test starts with no entry.
    for (const char* name :
         {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
        WriteFile(name, "");
    QVERIFY(QDir(AppDir->path()).mkpath("music/Demo"));
    QVERIFY(QDir(AppDir->path()).mkpath("music/Jazz"));
    const auto music = AppDir->filePath("music/").toStdString();
    // The numbers in the names settle the order, so "01 First.wav" is the title the tests wait for
    // after a start. Jazz gets a single file, which makes its title predictable after a folder
    // change.
    TestSupport::WriteWav(music + "Demo/01 First.wav", 60000);
    TestSupport::WriteWav(music + "Demo/02 Second.wav", 60000);
    TestSupport::WriteWav(music + "Jazz/j.wav", 60000);

    StartService();
}

void EndToEndTest::cleanup() {
    // The pointer is null when the test stopped the service and did not start it again, or when
    // init ended before the start.
    if (Service)
        StopService();
    AppDir.reset();
}

void EndToEndTest::StartService() {
    // The log lives on through a restart, so an old start message must not count. On the first
    // start there is no log and the count is 0; on a restart it is 1 and the wait below needs a
    // second message.
    const auto started = Log().count("работаю...");
    Service = std::make_unique<QProcess>();
    Service->setProcessChannelMode(QProcess::ForwardedChannels);
    Service->start(SONVEX_SERVER_PATH, {"--dir", AppDir->path()});
    QVERIFY(Service->waitForStarted());
    // The open port comes first, but it is not enough: the service accepts connections before its
    // player runs.
    QVERIFY(QTest::qWaitFor([this] { return PortAccepts(Port); }, 20000));
    // A client that connects while the player is still starting gets an empty state line;
    // these tests want the running state.
    QVERIFY(QTest::qWaitFor([&] { return Log().count("работаю...") > started; }, 20000));
}

void EndToEndTest::StopService() {
    // This only asks the process to end. Exit code 0 then demands an orderly end, so a failing
    // shutdown fails the test that caused it.
    Service->terminate();
    QVERIFY(Service->waitForFinished(10000));
    QCOMPARE(Service->exitCode(), 0);
    // Tells cleanup that there is nothing left to stop, and makes room for the next StartService.
    Service.reset();
}

QByteArray EndToEndTest::Log() const {
    QFile log(AppDir->filePath("log.txt"));
    // Opened anew on each call because the service goes on writing. A log that does not exist yet
    // reads as empty, so counts in it are 0.
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void EndToEndTest::SendToService(const QList<QByteArray>& lines) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, Port);
    QVERIFY(socket.waitForConnected(10000));
    // The list must not be empty, since its last line is what the log is searched for. That line
    // must also be new to the log, or the wait would be met by the earlier one before this command
    // has arrived.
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
    // The opposite of the shown state is chosen, so that the echo changes the label. Waiting for
    // the text that already stands there would end at once and prove nothing. With "играет" shown,
    // pause is clicked and "пауза" awaited; the next call plays again. Callers therefore wait
    // until the start state is shown before the first marker.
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
    // Compared without a wait of its own: the folder lines must have been shown by the time the
    // playing state is.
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
    // The service's own selection has to arrive first, or it could replace the row chosen below.
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentRow(), 0, 10000);
    form.lbPlayLists->setCurrentRow(1);
    QTest::mouseClick(form.btPlayListChange, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentItem()->text(), QString("Jazz"), 10000);
    QTest::mouseClick(form.sbNextTrack, Qt::LeftButton);
    // Jazz has one file, so the next track is the same one again.
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTest::mouseClick(form.sbPause, Qt::LeftButton);
    // Commands are carried out in order, so with the pause shown the folder change is done, and
    // settings.ini can be read without a further wait.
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
    // Waits until the second window shows the running state, so that what it shows afterwards
    // comes from the first window's actions and not from its own connect.
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.lbTrackStatus->text(), QString("играет"), 10000);

    QTest::mouseClick(first.Form1.sbShuffle, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(second.Form1.sbShuffle->isChecked(), 10000);

    // The volume a drag leaves behind reaches the other window too.
    first.Form1.tbVolume->setValue(12345);
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.tbVolume->value(), 12345, 10000);

    QTest::mouseClick(second.Form1.SpeedButton2, Qt::LeftButton); // nothing selected: no-op
    // The minus click in the other window had no entry to act on and must not have put anything
    // into this list.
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
    // Losing the service leaves the last known folders in the window.
    QCOMPARE(form.lbPlayLists->count(), 2);
    // Written while no service runs, so the new process finds this state from its start.
    WriteFile("settings.ini",
              "[MAIN]\r\nport=" + QByteArray::number(Port) +
                  "\r\nfolder=Jazz\r\nvolume=20000\r\noutput=fakesink sync=true\r\n");
    // The four files together make one entry: day 1, from 0800 to 1000, folder Jazz, which the
    // window shows as "пн   08:00 - 10:00   Jazz".
    WriteFile("SheduleDay.ini", "1\r\n");
    WriteFile("SheduleFrom.ini", "0800\r\n");
    WriteFile("SheduleTo.ini", "1000\r\n");
    WriteFile("SheduleFolders.ini", "Jazz\r\n");
    StartService();

    // Nobody calls Connect here: the client has to find the service again by itself, hence the
    // longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(form.nState->text(), QString("состояние: подключено"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(form.edTrackName->text(), QString("j.wav"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 20000, 10000);
    // The list may have no current row while its folders are being reported again, so the pointer
    // is checked before its text is read.
    QTRY_VERIFY_WITH_TIMEOUT(form.lbPlayLists->currentItem() &&
                                 form.lbPlayLists->currentItem()->text() == "Jazz",
                             10000);
    // The reported folders replace the old ones. Adding to them would make four.
    QCOMPARE(form.lbPlayLists->count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 1, 10000);
    QCOMPARE(form.lbShedule->item(0)->text(), QString("пн   08:00 - 10:00   Jazz"));
    // The connect button stayed down through the loss, since the operator never switched the
    // connection off.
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
    // Timer2 holds a slider change back for a while. When it has stopped, 20000 is on its way, and
    // the one unread line awaited next is its echo.
    QVERIFY(QTest::qWaitFor([&] { return !form.Timer2.isActive(); }, 10000));
    QVERIFY(first.WaitUnread(1));
    form.tbVolume->setValue(25000);
    // One tick by hand processes the echo of 20000 while the slider already stands at 25000. The
    // older echo must not pull the slider back.
    form.timerTCPTimer();
    QCOMPARE(form.tbVolume->value(), 25000);
    form.timerTCP.start();
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.tbVolume->value(), 25000, 10000);
    // By now the echo of 25000 has been handled too, so neither window may still change.
    QVERIFY(Marker(first));
    QCOMPARE(form.tbVolume->value(), 25000);
    QCOMPARE(second.Form1.tbVolume->value(), 25000);

    // A slider moved while disconnected does not override the service's volume.
    first.Connect(); // off
    // This is the text for a connection switched off by the operator; a lost one reads "нет
    // связи".
    QCOMPARE(form.nState->text(), QString("состояние: нет подключения"));
    form.tbVolume->setValue(5000);
    QVERIFY(first.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.tbVolume->value(), 25000, 10000);
    QVERIFY(Marker(first));
    // The marker was logged after anything sent at connect, so a "vol 5000" would already be in
    // the log.
    QVERIFY(!Log().contains("поступила команда:vol 5000"));
    QCOMPARE(second.Form1.tbVolume->value(), 25000);
    QVERIFY(first.Watcher.Boxes.empty());
}

void EndToEndTest::DoubleMinusDeletesOneEntry() {
    TClientUnderTest client(Port);
    auto& form = client.Form1;
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(form.lbTrackStatus->text(), QString("играет"), 10000);
    // Gets the lines of the connect out of the way before another connection adds entries.
    QVERIFY(Marker(client));
    // After "sha " come the day digit, the opening and closing time of four digits each, and the
    // folder: 1, 0800, 1000, Jazz.
    SendToService({"sha 108001000Jazz", "sha 208001000Demo", "sha 308001000Jazz"});
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 3, 10000);

    form.lbShedule->setCurrentRow(0);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    // The second click comes before the echo of the first. If it deleted as well, one entry would
    // be left instead of two.
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QVERIFY(Marker(client));
    QCOMPARE(form.lbShedule->count(), 2);
    // The removal must not select the entry that moves up, or the next click on minus would delete
    // it.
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

    // Row 1 is the Demo entry. The fresh window below has to show that this one went and the
    // unreadable one stayed.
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

void EndToEndTest::HoursAndStepsFromTheDialogAreStoredAndShared() {
    TClientUnderTest first(Port);
    TClientUnderTest second(Port);
    QVERIFY(first.Connect());
    QVERIFY(second.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(second.Form1.lbTrackStatus->text(), QString("играет"), 10000);
    QVERIFY(Marker(first));

    // Days three and four from today, so that no edge or step acts while the test runs.
    const int openRow = (QDate::currentDate().dayOfWeek() - 1 + 3) % 7;
    const int closedRow = (openRow + 1) % 7;
    // The rows follow WeekOrder, while the keys and abbreviations are indexed by the weekday's own
    // value, so a row is translated before either table is read.
    auto weekday = [](int row) { return Protocol::WeekOrder.at(static_cast<std::size_t>(row)); };
    auto key = [&](int row) {
        return QByteArray::fromStdString(
            std::string(Protocol::WeekdayKeys.at(static_cast<std::size_t>(weekday(row)))));
    };
    auto abbrev = [&](int row) {
        const auto text = Protocol::DayAbbrev.at(static_cast<std::size_t>(weekday(row)));
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };

    auto& dialog = *first.Windows.fHours;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.GroupBox1->isEnabled());
    dialog.lbHours->setCurrentRow(openRow);
    dialog.cbHoursKind->setCurrentIndex(TfHours::KindWindow);
    for (auto [edit, text] : {std::pair{dialog.edOpenHour, "9"},
                              {dialog.edOpenMinute, "00"},
                              {dialog.edCloseHour, "20"},
                              {dialog.edCloseMinute, "00"}}) {
        // Choosing the row filled the fields, and typed keys would be added to what stands there.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QTest::mouseClick(dialog.btHoursSet, Qt::LeftButton);
    dialog.lbHours->setCurrentRow(closedRow);
    dialog.cbHoursKind->setCurrentIndex(TfHours::KindClosed);
    QTest::mouseClick(dialog.btHoursSet, Qt::LeftButton);
    // Entry 0 of this box is "every day", so the weekdays are shifted by one against the rows of
    // the hours list.
    dialog.cbStepDay->setCurrentIndex(openRow + 1);
    dialog.edStepHour->setText("09");
    dialog.edStepMinute->setText("30");
    dialog.edStepVolume->setText("12000");
    QTest::mouseClick(dialog.btStepAdd, Qt::LeftButton);

    const QString openShown = abbrev(openRow) + "   09:00 - 20:00";
    const QString closedShown = abbrev(closedRow) + "   закрыто";
    const QString stepShown = abbrev(openRow) + "   09:30   12000";
    // Both windows show the service's echoes.
    for (auto* client : {&first, &second}) {
        auto& hours = *client->Windows.fHours;
        QTRY_COMPARE_WITH_TIMEOUT(hours.lbHours->item(openRow)->text(), openShown, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(hours.lbHours->item(closedRow)->text(), closedShown, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(hours.lbSteps->count(), 1, 10000);
        QCOMPARE(hours.lbSteps->item(0)->text(), stepShown);
    }
    // Read after both windows have shown the echoes, when the service has taken all three changes.
    QFile settings(AppDir->filePath("settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    settings.close();
    QVERIFY(stored.contains("[HOURS]"));
    // For a Tuesday these read "tue=0900-2000" and, for the step, "tue.0930=12000".
    QVERIFY(stored.contains(key(openRow) + "=0900-2000\r\n"));
    QVERIFY(stored.contains(key(closedRow) + "=closed\r\n"));
    QVERIFY(stored.contains(key(openRow) + ".0930=12000\r\n"));

    // A reconnect cleans the dialog and takes the state afresh from the service.
    QVERIFY(!first.Connect());
    QCOMPARE(dialog.lbSteps->count(), 0);
    QVERIFY(!dialog.GroupBox2->isEnabled());
    QVERIFY(first.Connect());
    // The dialog was just emptied, so the step can only have come from the service.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lbSteps->count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lbHours->item(closedRow)->text(), closedShown, 10000);
    QCOMPARE(dialog.lbHours->item(openRow)->text(), openShown);

    // The other window removes the step and opens the closed day all day again.
    auto& other = *second.Windows.fHours;
    other.lbSteps->setCurrentRow(0);
    QTest::mouseClick(other.btStepDelete, Qt::LeftButton);
    other.lbHours->setCurrentRow(closedRow);
    other.cbHoursKind->setCurrentIndex(TfHours::KindAllDay);
    QTest::mouseClick(other.btHoursSet, Qt::LeftButton);
    // The acting window is the second one; the first learns of both changes through the service.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lbSteps->count(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lbHours->item(closedRow)->text(),
                              abbrev(closedRow) + "   весь день", 10000);
    QCOMPARE(other.lbSteps->count(), 0);
    dialog.hide();
    QVERIFY(first.Watcher.Boxes.empty());
    QVERIFY(second.Watcher.Boxes.empty());
    // The service may survive an error and only log it, so the log is searched as well.
    QVERIFY(!Log().contains("произошло исключение"));
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
