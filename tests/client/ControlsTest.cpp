/*
 * Clicks the buttons of a client window against a test server and compares the command lines that
 * arrive there with the expected ones. Tests call Connect themselves, so the disconnected cases
 * can click before it. That a click sends nothing is proved by order: a stop click follows on the
 * same connection, and when "trs sto" arrives it must be the only line received. Lines sent by the
 * server go the other way and are checked on the window's widgets.
 */
#include "ClientHarness.h"

#include <QTest>

#include <memory>

// The player controls: one command line per action, only while connected.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ButtonSendsItsLine_data();
    void ButtonSendsItsLine();
    void ButtonsSendNothingWhileDisconnected_data();
    void ButtonsSendNothingWhileDisconnected();
    void ShuffleSendsTheStateAfterTheClick();
    void ShuffleWhileDisconnectedFlipsAndSendsNothing();
    void FolderChangeSendsTheSelectedFolder();
    void FolderChangeWithoutSelectionSendsNothing();
    void FolderNameTheServiceCannotTakeIsRefused_data();
    void FolderNameTheServiceCannotTakeIsRefused();
    void OptionsMenuOpensTheOptionsDialog();

private:
    QAbstractButton* Button(const QString& name) const;

    std::unique_ptr<TConnectedClient> Client;
};

void ControlsTest::init() {
    Client = std::make_unique<TConnectedClient>();
}

void ControlsTest::cleanup() {
    // Runs after each test, so a message box nobody expected fails the test that raised it. A test
    // that expects one has to check it and clear the list itself.
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

QAbstractButton* ControlsTest::Button(const QString& name) const {
    // Gives null when no button has that name, so callers check the result before they click it.
    return Client->Form1.findChild<QAbstractButton*>(name);
}

void ControlsTest::ButtonSendsItsLine_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("wire");
    // A command without an argument still carries the blank after its three letters: "trp \r\n" is
    // six bytes on the wire.
    QTest::newRow("previous track") << QString("sbPrevTrack") << QByteArray("trp \r\n");
    QTest::newRow("next track") << QString("sbNextTrack") << QByteArray("trn \r\n");
    QTest::newRow("play") << QString("SpeedButton4") << QByteArray("trs ply\r\n");
    QTest::newRow("pause") << QString("sbPause") << QByteArray("trs pau\r\n");
    QTest::newRow("stop") << QString("sbStop") << QByteArray("trs sto\r\n");
    QTest::newRow("refresh folders") << QString("btPlayListsRefresh") << QByteArray("frf \r\n");
}

void ControlsTest::ButtonSendsItsLine() {
    QFETCH(QString, button);
    QFETCH(QByteArray, wire);
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    auto* control = Button(button);
    QVERIFY(control);
    QTest::mouseClick(control, Qt::LeftButton);
    // The bytes may arrive in pieces, so the wait is for the length, here nine bytes for "trs
    // ply\r\n", and the comparison after it also catches surplus bytes that came along.
    QVERIFY(QTest::qWaitFor([&] { return Client->Server.RawReceived.size() >= wire.size(); }));
    QCOMPARE(Client->Server.RawReceived, wire);
    // The window waits for the service's echo.
    QCOMPARE(form.lbTrackStatus->text(), QString("остановлен"));
    QCOMPARE(form.edTrackName->text(), QString());
}

void ControlsTest::ButtonsSendNothingWhileDisconnected_data() {
    ButtonSendsItsLine_data();
}

void ControlsTest::ButtonsSendNothingWhileDisconnected() {
    QFETCH(QString, button);
    auto* control = Button(button);
    QVERIFY(control);
    QTest::mouseClick(control, Qt::LeftButton);
    // Nothing was queued either: after connecting, the first line is the one sent then.
    QVERIFY(Client->Connect());
    QTest::mouseClick(Client->Form1.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    // Lines of one connection keep their order, so a command queued by the click before Connect
    // would stand in front of "trs sto" here.
    QCOMPARE(Client->Server.Received, QList<QByteArray>{"trs sto"});
}

void ControlsTest::ShuffleSendsTheStateAfterTheClick() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    QTest::mouseClick(form.sbShuffle, Qt::LeftButton);
    QVERIFY(form.sbShuffle->isChecked());
    // The button flips first and the line carries the new state: the first click gives 1, the
    // second gives 0.
    QVERIFY(Client->Server.WaitForLine("shu 1"));
    QTest::mouseClick(form.sbShuffle, Qt::LeftButton);
    QVERIFY(!form.sbShuffle->isChecked());
    QVERIFY(Client->Server.WaitForLine("shu 0"));
    QCOMPARE(Client->Server.Received, (QList<QByteArray>{"shu 1", "shu 0"}));
    // The service's answer sets the button again.
    Client->Server.Send("shu 1");
    QTRY_VERIFY_WITH_TIMEOUT(form.sbShuffle->isChecked(), 10000);
}

void ControlsTest::ShuffleWhileDisconnectedFlipsAndSendsNothing() {
    auto& form = Client->Form1;
    QTest::mouseClick(form.sbShuffle, Qt::LeftButton);
    QVERIFY(form.sbShuffle->isChecked());
    QVERIFY(Client->Connect());
    // Unchecking the button from the service's line must not send a "shu" back. The stop command
    // below would otherwise not be the only line received.
    Client->Server.Send("shu 0");
    QTRY_VERIFY_WITH_TIMEOUT(!form.sbShuffle->isChecked(), 10000);
    QTest::mouseClick(form.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    QCOMPARE(Client->Server.Received, QList<QByteArray>{"trs sto"});
}

void ControlsTest::FolderChangeSendsTheSelectedFolder() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    const QByteArray odd = "Night \xd0 Mix"; // half a UTF-8 character: shown replaced, sent as is
    for (const QByteArray& line : QList<QByteArray>{"fcl ", "fad Jazz", "fad " + odd, "fcu Jazz"})
        Client->Server.Send(line);
    // "fcu Jazz" goes out after both "fad" lines, and Jazz was added first, so it is row 0 and the
    // odd name is row 1.
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentRow(), 0, 10000);
    form.lbPlayLists->setCurrentRow(1);
    QTest::mouseClick(form.btPlayListChange, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("fcu " + odd));
    // Compared as raw bytes: the lone \xd0 has to come back unchanged, although the list can only
    // show a replacement character for it.
    QCOMPARE(Client->Server.RawReceived, "fcu " + odd + "\r\n");
    // The selection is the operator's until the service's "fcu" arrives.
    QCOMPARE(form.lbPlayLists->currentRow(), 1);
}

void ControlsTest::FolderChangeWithoutSelectionSendsNothing() {
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    Client->Server.Send("fad Jazz");
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->count(), 1, 10000);
    QTest::mouseClick(form.btPlayListChange, Qt::LeftButton);
    QTest::mouseClick(form.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    QCOMPARE(Client->Server.Received, QList<QByteArray>{"trs sto"});
}

void ControlsTest::FolderNameTheServiceCannotTakeIsRefused_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("sent");
    const QByteArray letter = "Я"; // two bytes in UTF-8
    // The limit counts bytes of UTF-8, not letters: 50 letters of two bytes make 100 and pass, 51
    // make 102 and are refused.
    QTest::newRow("100 bytes") << QByteArray(100, 'a') << true;
    QTest::newRow("101 bytes") << QByteArray(101, 'a') << false;
    QTest::newRow("50 Cyrillic letters") << letter.repeated(50) << true;
    QTest::newRow("51 Cyrillic letters") << letter.repeated(51) << false;
}

void ControlsTest::FolderNameTheServiceCannotTakeIsRefused() {
    QFETCH(QByteArray, folder);
    QFETCH(bool, sent);
    auto& form = Client->Form1;
    QVERIFY(Client->Connect());
    Client->Server.Send("fad " + folder);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->count(), 1, 10000);
    form.lbPlayLists->setCurrentRow(0);
    QTest::mouseClick(form.btPlayListChange, Qt::LeftButton);
    // Marks the end of what the folder click could have sent, in the accepted and in the refused
    // case alike.
    QTest::mouseClick(form.sbStop, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForLine("trs sto"));
    auto& boxes = Client->Watcher.Boxes;
    if (sent) {
        QCOMPARE(Client->Server.Received, (QList<QByteArray>{"fcu " + folder, "trs sto"}));
    } else {
        // Never cut: the service would look for another folder.
        QCOMPARE(Client->Server.Received, QList<QByteArray>{"trs sto"});
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].Text, "название папки длиннее 100 байт, служба его не примет:\n\r" +
                                    QString::fromUtf8(folder));
        // The box was expected, and cleanup fails on any that is left in the list.
        boxes.clear();
    }
}

void ControlsTest::OptionsMenuOpensTheOptionsDialog() {
    auto& form = Client->Form1;
    QString shown;
    Client->Watcher.OnDialog = [&](QDialog& dialog) {
        shown = dialog.objectName();
        dialog.reject();
    };
    // Nothing waits after the trigger, so the dialog has to open and end within this call. The
    // callback rejects it for that reason.
    form.N4->trigger();
    QCOMPARE(Client->Watcher.Dialogs, 1);
    QCOMPARE(shown, QString("fOptions"));
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code is included at
// the end.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
