/*
 * Checks the schedule dialog by itself, with no server or main window. The main test is a table:
 * each row types four texts, presses the ok button and compares whether the dialog closed, what
 * the fields then show and which message box appeared. Together the rows pin down the order of the
 * dialog's steps: lengths first, then padding, then digits and ranges, and last the comparison of
 * start with end. Two smaller tests cover cancelling and the starting values.
 */
#include "ClientHarness.h"
#include "uShedule.h"

#include <QTest>

// The schedule dialog's check of its four time fields.
class SheduleDialogTest : public QObject {
    Q_OBJECT

private slots:
    void FieldCheck_data();
    void FieldCheck();
    void CancelEndsWithCancel();
    void StartsWithSundayAndZeros();
};

// The four texts are start hour, start minute, end hour and end minute. "shown" is what the fields
// hold after the click and differs from "typed" where a zero was put in front. An empty message
// means that no box may appear, which holds for most refusals too.
void SheduleDialogTest::FieldCheck_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("message");
    const QStringList ok{"08", "00", "10", "00"};
    QTest::newRow("two digits") << ok << true << ok << QString();
    QTest::newRow("one digit padded") << QStringList{"8", "5", "9", "0"} << true
                                      << QStringList{"08", "05", "09", "00"} << QString();
    QTest::newRow("largest values") << QStringList{"23", "59", "23", "59"} << true
                                    << QStringList{"23", "59", "23", "59"} << QString();
    // A start equal to the end is allowed; the refusal needs a start strictly later than the end.
    QTest::newRow("start equals end") << QStringList{"10", "00", "10", "00"} << true
                                      << QStringList{"10", "00", "10", "00"} << QString();
    const QString after = "указанное время начала позже времени окончания:\n\r";
    // Windows cannot run past midnight: 22:00 is later than 06:00 on the same day, so the dialog
    // refuses and names both times.
    QTest::newRow("window over midnight")
        << QStringList{"22", "00", "06", "00"} << false << QStringList{"22", "00", "06", "00"}
        << after + "22:00 - 06:00";
    // 08:01 is one minute past 08:00. The message is built from the padded texts, so "8" and "1"
    // appear as 08:01.
    QTest::newRow("start a minute after end, padded")
        << QStringList{"8", "1", "08", "00"} << false << QStringList{"08", "01", "08", "00"}
        << after + "08:01 - 08:00";
    // The "5" stays as typed although it could be padded: one field of the wrong length stops the
    // check before any field is changed.
    QTest::newRow("three characters, nothing padded")
        << QStringList{"080", "5", "10", "00"} << false << QStringList{"080", "5", "10", "00"}
        << QString();
    QTest::newRow("empty, nothing padded") << QStringList{"8", "", "10", "00"} << false
                                           << QStringList{"8", "", "10", "00"} << QString();
    QTest::newRow("hour 24") << QStringList{"24", "00", "10", "00"} << false
                             << QStringList{"24", "00", "10", "00"} << QString();
    QTest::newRow("end hour 24") << QStringList{"08", "00", "24", "00"} << false
                                 << QStringList{"08", "00", "24", "00"} << QString();
    // All lengths are fine here, so "8" and "0" are padded before the minute 60 is refused. The
    // padding is not taken back.
    QTest::newRow("minute 60 keeps padding") << QStringList{"8", "60", "10", "0"} << false
                                             << QStringList{"08", "60", "10", "00"} << QString();
    QTest::newRow("end minute 60") << QStringList{"08", "00", "10", "60"} << false
                                   << QStringList{"08", "00", "10", "60"} << QString();
    // Two characters long, so nothing is padded, and the blank is then refused. A lenient number
    // conversion that skips blanks would read it as 5.
    QTest::newRow("blank before digit") << QStringList{" 5", "00", "10", "00"} << false
                                        << QStringList{" 5", "00", "10", "00"} << QString();
    QTest::newRow("minus sign") << QStringList{"08", "-1", "10", "00"} << false
                                << QStringList{"08", "-1", "10", "00"} << QString();
    QTest::newRow("plus sign") << QStringList{"08", "+5", "10", "00"} << false
                               << QStringList{"08", "+5", "10", "00"} << QString();
    QTest::newRow("hexadecimal") << QStringList{"$A", "00", "10", "00"} << false
                                 << QStringList{"$A", "00", "10", "00"} << QString();
    // One character passes the length check and gets its zero in front, giving "0 "; the blank
    // left in second place is then refused.
    QTest::newRow("single blank padded, refused")
        << QStringList{"08", "00", " ", "00"} << false << QStringList{"08", "00", "0 ", "00"}
        << QString();
    // Arabic-Indic digits count as digits in Unicode, so a check built on QChar::isDigit would let
    // them through. The dialog takes ASCII digits alone.
    QTest::newRow("other digits") << QStringList{"٠٥", "00", "10", "00"} << false
                                  << QStringList{"٠٥", "00", "10", "00"} << QString();
}

void SheduleDialogTest::FieldCheck() {
    QFETCH(QStringList, typed);
    QFETCH(bool, accepted);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);
    TModalWatcher watcher;
    watcher.OnDialog = [](QDialog&) {}; // the dialog under test stays open
    TfShedule dialog;
    const QList<QLineEdit*> fields{dialog.Edit1, dialog.Edit2, dialog.Edit3, dialog.Edit4};
    // open() returns at once, unlike exec(), so the test can go on to type and click.
    dialog.open();
    for (int i = 0; i < 4; ++i) {
        // The fields start with "00"; without clearing, the typed text would be added to it.
        fields[i]->clear();
        // Typed where the test's keyboard knows the characters.
        bool ascii = true;
        for (const QChar c : typed[i])
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(fields[i], typed[i]);
        else
            fields[i]->setText(typed[i]);
    }
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    // A refusal keeps the dialog open with the fields as they are, so the operator can correct
    // them.
    QCOMPARE(dialog.isVisible(), !accepted);
    if (accepted)
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(fields[i]->text(), shown[i]);
    if (message.isEmpty()) {
        QCOMPARE(watcher.Boxes.size(), std::size_t(0));
    } else {
        // The count is checked first because Boxes[0] would not exist if no message had been
        // shown.
        QCOMPARE(watcher.Boxes.size(), std::size_t(1));
        QCOMPARE(watcher.Boxes[0].Title, QString("KORVAN Player Client"));
        QCOMPARE(watcher.Boxes[0].Icon, QMessageBox::NoIcon);
        QCOMPARE(watcher.Boxes[0].Text, message);
    }
    dialog.close();
}

void SheduleDialogTest::CancelEndsWithCancel() {
    TfShedule dialog;
    dialog.open();
    // Hour 99 would fail the field check and keep the dialog open, so the closing below shows that
    // cancel skips the check.
    dialog.Edit1->setText("99");
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void SheduleDialogTest::StartsWithSundayAndZeros() {
    TfShedule dialog;
    QCOMPARE(dialog.ComboBox1->count(), 7);
    QCOMPARE(dialog.ComboBox1->currentIndex(), 0);
    // Index 0 is Sunday and index 6 Saturday. The order matters because the row index is the
    // weekday digit in the line sent to the service.
    QCOMPARE(dialog.ComboBox1->currentText(), QString("воскресенье"));
    QCOMPARE(dialog.ComboBox1->itemText(6), QString("суббота"));
    QVERIFY(!dialog.ComboBox1->isEditable());
    for (auto* field : {dialog.Edit1, dialog.Edit2, dialog.Edit3, dialog.Edit4})
        QCOMPARE(field->text(), QString("00"));
    // Being the default button, it also answers to Enter.
    QVERIFY(dialog.Button1->isDefault());
}

QTEST_MAIN(SheduleDialogTest)
#include "SheduleDialogTest.moc"
