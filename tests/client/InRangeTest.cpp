/*
 * Passes InRange a value and two bounds as text and checks its yes/no answer, then checks that
 * malformed text throws. Qt Test runs Range once per row of Range_data, so a new case is just a
 * new row.
 */
#include "InRange.h"
#include "Integer.h"

#include <QTest>

// The range test behind the schedule's overlap check: both ends included, unsigned.
class InRangeTest : public QObject {
    Q_OBJECT

private slots:
    void Range_data();
    void Range();
    void TextThatIsNoNumberFails();
};

void InRangeTest::Range_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<bool>("inside");
    QTest::newRow("inside") << "0900"
                            << "0800"
                            << "1000" << true;
    QTest::newRow("low end") << "0800"
                             << "0800"
                             << "1000" << true;
    QTest::newRow("high end") << "1000"
                              << "0800"
                              << "1000" << true;
    // 0759 and 1001 lie one step outside, so with the two end rows they pin both comparisons.
    QTest::newRow("below") << "0759"
                           << "0800"
                           << "1000" << false;
    QTest::newRow("above") << "1001"
                           << "0800"
                           << "1000" << false;
    // The bounds are not swapped: nothing is both at least 1000 and at most 0800.
    QTest::newRow("reversed range holds nothing") << "0900"
                                                  << "1000"
                                                  << "0800" << false;
    // Unsigned, -1 wraps to the type's largest value, above 2359.
    QTest::newRow("negative is a large unsigned") << "-1"
                                                  << "0"
                                                  << "2359" << false;
}

void InRangeTest::Range() {
    QFETCH(QString, value);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(bool, inside);
    QCOMPARE(InRange(value.toStdString(), low.toStdString(), high.toStdString()), inside);
}

void InRangeTest::TextThatIsNoNumberFails() {
    QVERIFY_THROWS_EXCEPTION(Protocol::ConvertError, InRange("08:0", "0800", "1000"));
    // An empty bound throws instead of counting as 0.
    QVERIFY_THROWS_EXCEPTION(Protocol::ConvertError, InRange("0900", "", "1000"));
}

QTEST_MAIN(InRangeTest)
#include "InRangeTest.moc"
