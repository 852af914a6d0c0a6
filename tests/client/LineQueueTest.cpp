/*
 * Feeds byte strings to a TLineQueue in pieces of several sizes and compares the lines it hands
 * out with the expected ones. For each row of Framing_data, Framing runs the local Feed helper
 * once per piece size, with a new queue each time, so the result must not depend on where the
 * bytes are cut.
 */
#include "LineQueue.h"

#include <QTest>

#include <string>

// The received lines of a connection, whatever pieces the bytes arrive in.
class LineQueueTest : public QObject {
    Q_OBJECT

private slots:
    void Framing_data();
    void Framing();
};

namespace {

// piece must be above zero or the loop would not advance. Taking lines after each piece also
// covers a queue emptied in mid-line.
QList<QByteArray> Feed(const std::string& bytes, std::size_t piece) {
    TLineQueue queue;
    QList<QByteArray> lines;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        queue.Feed(std::string_view(bytes).substr(i, piece));
        while (auto line = queue.Take())
            lines.push_back(QByteArray::fromStdString(*line));
    }
    return lines;
}

using Lines = QList<QByteArray>;

} // namespace

void LineQueueTest::Framing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Lines>("expected");
    QTest::newRow("CR LF") << QByteArray("tra a\r\ntra b\r\n") << Lines{"tra a", "tra b"};
    QTest::newRow("LF alone") << QByteArray("tra a\ntra b\n") << Lines{"tra a", "tra b"};
    QTest::newRow("one CR removed") << QByteArray("tra a\r\r\n") << Lines{"tra a\r"};
    QTest::newRow("inner CR kept") << QByteArray("tra a\rb\r\n") << Lines{"tra a\rb"};
    QTest::newRow("empty lines keep their place") << QByteArray("fad a\r\n\r\nfad b\n\nfad c\r\n")
                                                  << Lines{"fad a", "", "fad b", "", "fad c"};
    QTest::newRow("lone CR line is empty") << QByteArray("\r\nx\r\n") << Lines{"", "x"};
    QTest::newRow("trailing piece not delivered") << QByteArray("tra a\r\ntra b") << Lines{"tra a"};
    // 4 + 16380 = 16384 bytes, the most that may stand before the LF. A CR counts too: with it
    // this line has 16385 and is dropped, while 4 + 16379 + 1 still fits.
    const QByteArray longest = "tra " + QByteArray(16380, 'x');
    QTest::newRow("longest line delivered") << longest + "\nok\r\n" << Lines{longest, "ok"};
    QTest::newRow("longest line and its CR are too long") << longest + "\r\nok\r\n" << Lines{"ok"};
    QTest::newRow("longest line with CR delivered") << "tra " + QByteArray(16379, 'x') + "\r\n"
                                                    << Lines{"tra " + QByteArray(16379, 'x')};
    QTest::newRow("overlong line dropped") << "tra " + QByteArray(16381, 'x') + "\nok\r\n"
                                           << Lines{"ok"};
    QTest::newRow("very long line dropped") << "tra " + QByteArray(70000, 'x') + "\r\nok\r\n"
                                            << Lines{"ok"};
}

void LineQueueTest::Framing() {
    QFETCH(QByteArray, bytes);
    QFETCH(Lines, expected);
    const auto text = bytes.toStdString();
    // Size 1 parts a CR from its LF, 4096 spreads the long lines over several pieces, and the last
    // size delivers everything at once.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), text.size()})
        QCOMPARE(Feed(text, piece), expected);
}

QTEST_MAIN(LineQueueTest)
#include "LineQueueTest.moc"
