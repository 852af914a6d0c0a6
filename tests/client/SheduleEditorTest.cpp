/*
 * Drives the main window's plus and minus buttons against the test server and compares the lines
 * that reach it. Every test starts from the same two folders and two schedule windows. Plus opens
 * a modal dialog inside the click, so the handler that answers it has to be installed beforehand.
 * The client sends a request and leaves its list alone; the list changes when the server sends a
 * line back, which the tests do by hand. Sending nothing is proved with a marker command that must
 * arrive right after whatever came before it.
 */
#include "ClientHarness.h"

#include <QTest>

#include <memory>

// Adding and deleting schedule windows from the main window.
class SheduleEditorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void Overlap_data();
    void Overlap();
    void SentFolderKeepsItsBytes();
    void FolderNameTheServiceCannotTakeIsRefused_data();
    void FolderNameTheServiceCannotTakeIsRefused();
    void LinesWithUnreadableTimesAreNotCompared();
    void PlusWhileDisconnectedOpensNothing();
    void EmptyFolderListSendsNothing();
    void CancelSendsNothing();
    void DialogKeepsItsFieldsAndCopiesTheFolders();
    void MinusSendsTheSelectedIndex();
    void MinusWithoutSelectionSendsNothing();
    void MinusActsOncePerSelectedLine();
    void DeletionLeavesNothingSelected();

private:
    // Fills the dialog when it opens and presses "ok".
    void AnswerDialog(int day, const QStringList& fields, int folder = 0);
    // Sends a marker command and returns every line the server had received up to it.
    QList<QByteArray> LinesUpToMarker();

    std::unique_ptr<TConnectedClient> Client;
};

// Leaves index 0 as Monday 08:00 - 10:00 Jazz and index 1 as Wednesday 12:00 - 13:00 Morning. In a
// "sha" line the first digit is the weekday, then come four digits each for start and end, then
// the folder. The current folder is set by the last line, so waiting for row 0 covers the whole
// batch.
void SheduleEditorTest::init() {
    Client = std::make_unique<TConnectedClient>();
    QVERIFY(Client->Connect());
    auto& form = Client->Form1;
    for (const char* line : {"fcl ", "fad Jazz", "fad Morning", "sha 108001000Jazz",
                             "sha 312001300Morning", "fcu Jazz"})
        Client->Server.Send(line);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbShedule->count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbPlayLists->currentRow(), 0, 10000);
}

void SheduleEditorTest::cleanup() {
    // A test that expects a message box must clear the list itself, or it fails here.
    QCOMPARE(Client->Watcher.Boxes.size(), std::size_t(0));
    Client.reset();
}

void SheduleEditorTest::AnswerDialog(int day, const QStringList& fields, int folder) {
    auto& dialog = *Client->Windows.fShedule;
    // The values are captured by copy because the handler runs later, during the click on plus,
    // when this method has long returned.
    Client->Watcher.OnDialog = [&dialog, day, fields, folder](QDialog& shown) {
        // Some other dialog is turned away, so that its modal loop ends and the test goes on to
        // fail on its checks instead of hanging.
        if (&shown != &dialog) {
            shown.reject();
            return;
        }
        dialog.ComboBox1->setCurrentIndex(day);
        dialog.Edit1->setText(fields[0]);
        dialog.Edit2->setText(fields[1]);
        dialog.Edit3->setText(fields[2]);
        dialog.Edit4->setText(fields[3]);
        // A negative folder keeps whatever row the dialog selected by itself.
        if (folder >= 0)
            dialog.ListBox1->setCurrentRow(folder);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // Still visible means the field check refused the values. Without the reject the modal
        // loop would go on and the click on plus would not return.
        if (dialog.isVisible())
            dialog.reject();
    };
}

// TCP keeps the order of bytes, so once the marker has arrived, anything the client sent earlier
// has arrived too. Call it once per test: Received is not emptied, and a second call would find
// the first marker and return at once.
QList<QByteArray> SheduleEditorTest::LinesUpToMarker() {
    QTest::mouseClick(Client->Form1.sbStop, Qt::LeftButton);
    // On a timeout the result is a line no test expects, so even a test that expects an empty list
    // fails.
    if (!Client->Server.WaitForLine("trs sto"))
        return {"no marker"};
    auto lines = Client->Server.Received;
    lines.removeLast();
    return lines;
}

void SheduleEditorTest::Overlap_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("conflict");
    const QString monday = "пн   08:00 - 10:00   Jazz";
    // Both ends belong to a window: a start at 10:00 collides with one that ends at 10:00. The
    // nearest free times are therefore 07:59 and 10:01, as the "before" and "after" rows show.
    QTest::newRow("touching the end")
        << 1 << QStringList{"10", "00", "12", "00"} << QByteArray() << monday;
    QTest::newRow("touching the start")
        << 1 << QStringList{"06", "00", "08", "00"} << QByteArray() << monday;
    QTest::newRow("enclosing") << 1 << QStringList{"07", "00", "11", "00"} << QByteArray()
                               << monday;
    // Lies wholly inside the existing window, so neither of that window's ends falls within the
    // new one; comparing those ends alone would miss it.
    QTest::newRow("inside") << 1 << QStringList{"08", "30", "09", "00"} << QByteArray() << monday;
    QTest::newRow("before") << 1 << QStringList{"06", "00", "07", "59"}
                            << QByteArray("sha 106000759Jazz") << QString();
    QTest::newRow("after") << 1 << QStringList{"10", "01", "11", "00"}
                           << QByteArray("sha 110011100Jazz") << QString();
    // The same times as the first row, but on Tuesday, where nothing is scheduled.
    QTest::newRow("other weekday")
        << 2 << QStringList{"10", "00", "12", "00"} << QByteArray("sha 210001200Jazz") << QString();
    // The colliding line is at index 1, so the search must go past the first line; 12:30 falls
    // within 12:00 - 13:00.
    QTest::newRow("second line of its weekday")
        << 3 << QStringList{"12", "30", "14", "00"} << QByteArray()
        << QString("ср   12:00 - 13:00   Morning");
    // The line carries padded values: weekday 0, then 0705 and 0900, then the folder.
    QTest::newRow("padded fields")
        << 0 << QStringList{"7", "5", "9", "0"} << QByteArray("sha 007050900Jazz") << QString();
}

void SheduleEditorTest::Overlap() {
    QFETCH(int, day);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, sent);
    QFETCH(QString, conflict);
    AnswerDialog(day, fields);
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(Client->Watcher.Dialogs, 1);
    // The dialog closes in both cases; a collision is found after it was accepted, not by its own
    // field check.
    QVERIFY(!Client->Windows.fShedule->isVisible());

    auto& boxes = Client->Watcher.Boxes;
    if (conflict.isEmpty()) {
        QCOMPARE(boxes.size(), std::size_t(0));
        QCOMPARE(LinesUpToMarker(), QList<QByteArray>{sent});
        // Received holds lines without their ending, so CR LF is checked in the raw bytes. The
        // window's line must also be the first thing the client has written since connecting.
        QVERIFY(Client->Server.RawReceived.startsWith(sent + "\r\n"));
    } else {
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Title, QString("KORVAN Player Client"));
        QCOMPARE(boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].Text,
                 QString("указанное время попадает в существующий интервал:\n\r") + conflict);
        // The expected box is taken out, since cleanup fails on any that remain.
        boxes.clear();
        QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
    }
    // The list changes only with the service's echo.
    QCOMPARE(Client->Form1.lbShedule->count(), 2);
}

void SheduleEditorTest::SentFolderKeepsItsBytes() {
    // The byte E9 followed by a blank is not valid UTF-8. Decoding the name for display and
    // encoding it again would replace that byte, so the folder must be sent from its original
    // bytes.
    const QByteArray folder = "Caf\xe9 \xd0\x9d"; // Latin-1 byte, then a Cyrillic letter
    Client->Server.Send("fad " + folder);
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.lbPlayLists->count(), 3, 10000);
    // Row 2 is the folder just added, after Jazz and Morning.
    AnswerDialog(5, {"01", "00", "02", "00"}, 2);
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{"sha 501000200" + folder});
}

void SheduleEditorTest::FolderNameTheServiceCannotTakeIsRefused_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("sent");
    // The limit is 91 bytes, not 91 letters: 45 of these make 90 bytes and pass, 46 make 92 and
    // are refused although they are far fewer than 91 characters.
    const QByteArray letter = "Я"; // two bytes in UTF-8
    QTest::newRow("91 bytes") << QByteArray(91, 'a') << true;
    QTest::newRow("92 bytes") << QByteArray(92, 'a') << false;
    QTest::newRow("45 Cyrillic letters") << letter.repeated(45) << true;
    QTest::newRow("46 Cyrillic letters") << letter.repeated(46) << false;
}

void SheduleEditorTest::FolderNameTheServiceCannotTakeIsRefused() {
    QFETCH(QByteArray, folder);
    QFETCH(bool, sent);
    Client->Server.Send("fad " + folder);
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.lbPlayLists->count(), 3, 10000);
    AnswerDialog(5, {"01", "00", "02", "00"}, 2);
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    auto& boxes = Client->Watcher.Boxes;
    if (sent) {
        QCOMPARE(LinesUpToMarker(), QList<QByteArray>{"sha 501000200" + folder});
    } else {
        // The marker is awaited first, which shows that the refusal came with nothing sent,
        // neither the full name nor a shortened one.
        QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].Text, "название папки длиннее 91 байт, служба его не примет:\n\r" +
                                    QString::fromUtf8(folder));
        boxes.clear();
    }
}

void SheduleEditorTest::LinesWithUnreadableTimesAreNotCompared() {
    // Weekday 1 with the start "ab:c", which is not a time, and the end 1000. The new window is on
    // the same Monday and clear of Jazz, so it must go out without a collision being reported
    // against this line.
    Client->Server.Send("sha 1ab:c1000Odd");
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.lbShedule->count(), 3, 10000);
    AnswerDialog(1, {"11", "00", "12", "00"});
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{"sha 111001200Jazz"});
}

void SheduleEditorTest::PlusWhileDisconnectedOpensNothing() {
    QTest::mouseClick(Client->Form1.sbConnect, Qt::LeftButton);
    QVERIFY(Client->Server.WaitForClientGone());
    // Nothing should open, but a dialog that did would block the click; with the answer ready the
    // test would fail on the count instead.
    AnswerDialog(1, {"01", "00", "02", "00"});
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(Client->Watcher.Dialogs, 0);
}

void SheduleEditorTest::EmptyFolderListSendsNothing() {
    Client->Server.Send("fcl ");
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.lbPlayLists->count(), 0, 10000);
    // Starts at -1 so that a handler that never ran cannot be taken for an empty list.
    int folders = -1;
    Client->Watcher.OnDialog = [&](QDialog&) {
        auto& dialog = *Client->Windows.fShedule;
        folders = dialog.ListBox1->count();
        // The fields are left at their starting zeros, which pass the field check, so it is the
        // missing folder that keeps the line from being sent.
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    };
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(Client->Watcher.Dialogs, 1);
    QCOMPARE(folders, 0);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
}

void SheduleEditorTest::CancelSendsNothing() {
    Client->Watcher.OnDialog = [&](QDialog&) {
        auto& dialog = *Client->Windows.fShedule;
        dialog.Edit1->setText("01");
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    };
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(Client->Watcher.Dialogs, 1);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
}

void SheduleEditorTest::DialogKeepsItsFieldsAndCopiesTheFolders() {
    // One-digit values are padded, and the second opening below shows them that way: the dialog
    // keeps 01, 02, 03 and 04, not what was first entered.
    AnswerDialog(4, {"1", "2", "3", "4"}, 1);
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{"sha 401020304Morning"});

    QStringList seen;
    int selected = -1;
    Client->Watcher.OnDialog = [&](QDialog& shown) {
        auto& dialog = *Client->Windows.fShedule;
        seen << QString::number(dialog.ComboBox1->currentIndex()) << dialog.Edit1->text()
             << dialog.Edit2->text() << dialog.Edit3->text() << dialog.Edit4->text();
        for (int row = 0; row < dialog.ListBox1->count(); ++row)
            seen << dialog.ListBox1->item(row)->text();
        selected = dialog.ListBox1->currentRow();
        shown.reject();
    };
    QTest::mouseClick(Client->Form1.SpeedButton1, Qt::LeftButton);
    // Each folder is there once, so the list is filled anew at each opening rather than added to.
    // The row chosen last time, 1, is not kept.
    QCOMPARE(seen, (QStringList{"4", "01", "02", "03", "04", "Jazz", "Morning"}));
    QCOMPARE(selected, 0);
}

void SheduleEditorTest::MinusSendsTheSelectedIndex() {
    Client->Form1.lbShedule->setCurrentRow(1);
    QTest::mouseClick(Client->Form1.SpeedButton2, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{"shd 1"});
    // The request alone removes nothing; the line goes when the service repeats the command.
    QCOMPARE(Client->Form1.lbShedule->count(), 2);
    Client->Server.Send("shd 1");
    QTRY_COMPARE_WITH_TIMEOUT(Client->Form1.lbShedule->count(), 1, 10000);
}

void SheduleEditorTest::MinusWithoutSelectionSendsNothing() {
    QTest::mouseClick(Client->Form1.SpeedButton2, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
}

// The list holds Monday Jazz, Wednesday Morning and Friday Jazz. A double click on minus must not
// delete two windows, and a line that waits for its deletion must not shift the index sent for the
// next one.
void SheduleEditorTest::MinusActsOncePerSelectedLine() {
    auto& form = Client->Form1;
    auto& list = *form.lbShedule;
    Client->Server.Send("sha 508001000Jazz");
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 3, 10000);

    list.setCurrentRow(0);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    // The first click has cleared the selection, so this one finds nothing to send.
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QVERIFY(list.selectedItems().isEmpty());
    // The line waits for the echo and cannot be chosen again.
    list.setCurrentRow(0);
    QVERIFY(list.selectedItems().isEmpty());
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    // The neighbour is the service's entry 0 once the first deletion is done.
    list.setCurrentRow(1);
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    // Row 1 goes out as 0, because the service will have removed row 0 by the time it handles the
    // second request. Sending 1 would delete the Friday window instead.
    QCOMPARE(LinesUpToMarker(), (QList<QByteArray>{"shd 0", "shd 0"}));
    QCOMPARE(list.count(), 3);

    // The first echo removes Monday and moves Wednesday to row 0, the second removes Wednesday,
    // and Friday is left.
    Client->Server.Send("shd 0");
    Client->Server.Send("shd 0");
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 1, 10000);
    QCOMPARE(list.item(0)->text(), QString("пт   08:00 - 10:00   Jazz"));
    QVERIFY(list.selectedItems().isEmpty());
}

void SheduleEditorTest::DeletionLeavesNothingSelected() {
    // Another window deletes the line this operator has selected.
    auto& list = *Client->Form1.lbShedule;
    list.setCurrentRow(0);
    Client->Server.Send("shd 0");
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 1, 10000);
    // A Qt list moves its current row to a neighbour when that row is removed. If the neighbour
    // stayed selected, the next minus would delete a window the operator had not chosen.
    QVERIFY(list.selectedItems().isEmpty());
    QTest::mouseClick(Client->Form1.SpeedButton2, Qt::LeftButton);
    QCOMPARE(LinesUpToMarker(), QList<QByteArray>{});
}

QTEST_MAIN(SheduleEditorTest)
#include "SheduleEditorTest.moc"
