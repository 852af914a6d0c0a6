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

void SheduleDialogTest::FieldCheck_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("shown");
    const QStringList ok{"08", "00", "10", "00"};
    QTest::newRow("two digits") << ok << true << ok;
    QTest::newRow("one digit padded")
        << QStringList{"8", "5", "9", "0"} << true << QStringList{"08", "05", "09", "00"};
    QTest::newRow("largest values")
        << QStringList{"23", "59", "23", "59"} << true << QStringList{"23", "59", "23", "59"};
    QTest::newRow("window over midnight")
        << QStringList{"22", "00", "06", "00"} << true << QStringList{"22", "00", "06", "00"};
    QTest::newRow("three characters, nothing padded")
        << QStringList{"080", "5", "10", "00"} << false << QStringList{"080", "5", "10", "00"};
    QTest::newRow("empty, nothing padded")
        << QStringList{"8", "", "10", "00"} << false << QStringList{"8", "", "10", "00"};
    QTest::newRow("hour 24") << QStringList{"24", "00", "10", "00"} << false
                             << QStringList{"24", "00", "10", "00"};
    QTest::newRow("end hour 24") << QStringList{"08", "00", "24", "00"} << false
                                 << QStringList{"08", "00", "24", "00"};
    QTest::newRow("minute 60 keeps padding")
        << QStringList{"8", "60", "10", "0"} << false << QStringList{"08", "60", "10", "00"};
    QTest::newRow("end minute 60")
        << QStringList{"08", "00", "10", "60"} << false << QStringList{"08", "00", "10", "60"};
    QTest::newRow("blank before digit")
        << QStringList{" 5", "00", "10", "00"} << false << QStringList{" 5", "00", "10", "00"};
    QTest::newRow("minus sign") << QStringList{"08", "-1", "10", "00"} << false
                                << QStringList{"08", "-1", "10", "00"};
    QTest::newRow("plus sign") << QStringList{"08", "+5", "10", "00"} << false
                               << QStringList{"08", "+5", "10", "00"};
    QTest::newRow("hexadecimal") << QStringList{"$A", "00", "10", "00"} << false
                                 << QStringList{"$A", "00", "10", "00"};
    QTest::newRow("single blank padded, refused")
        << QStringList{"08", "00", " ", "00"} << false << QStringList{"08", "00", "0 ", "00"};
    QTest::newRow("other digits") << QStringList{"٠٥", "00", "10", "00"} << false
                                  << QStringList{"٠٥", "00", "10", "00"};
}

void SheduleDialogTest::FieldCheck() {
    QFETCH(QStringList, typed);
    QFETCH(bool, accepted);
    QFETCH(QStringList, shown);
    TfShedule dialog;
    const QList<QLineEdit*> fields{dialog.Edit1, dialog.Edit2, dialog.Edit3, dialog.Edit4};
    dialog.open();
    for (int i = 0; i < 4; ++i) {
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
    QCOMPARE(dialog.isVisible(), !accepted);
    if (accepted)
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(fields[i]->text(), shown[i]);
    dialog.close();
}

void SheduleDialogTest::CancelEndsWithCancel() {
    TfShedule dialog;
    dialog.open();
    dialog.Edit1->setText("99");
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void SheduleDialogTest::StartsWithSundayAndZeros() {
    TfShedule dialog;
    QCOMPARE(dialog.ComboBox1->count(), 7);
    QCOMPARE(dialog.ComboBox1->currentIndex(), 0);
    QCOMPARE(dialog.ComboBox1->currentText(), QString("воскресенье"));
    QCOMPARE(dialog.ComboBox1->itemText(6), QString("суббота"));
    QVERIFY(!dialog.ComboBox1->isEditable());
    for (auto* field : {dialog.Edit1, dialog.Edit2, dialog.Edit3, dialog.Edit4})
        QCOMPARE(field->text(), QString("00"));
    QVERIFY(dialog.Button1->isDefault());
}

QTEST_MAIN(SheduleDialogTest)
#include "SheduleDialogTest.moc"
