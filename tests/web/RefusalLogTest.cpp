// The pieces of the remote's defences that need no sockets: refusals logged once a minute per
// kind with a count, control characters escaped, and a request's size and end followed as its
// bytes arrive, whole, in pieces or one at a time.
#include "RefusalLog.h"
#include "RequestScanner.h"
#include "WebLog.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace std::chrono_literals;

// Time is passed in with each call, so the test crosses minutes without sleeping.
TEST(RefusalLog, AKindIsLoggedOnceAMinuteWithTheCountOfTheRest) {
    QStringList lines;
    TRefusalLog log([&](const QString& line) { lines << line; });
    const auto start = TRefusalLog::Clock::now();
    log.Refused("host", "first", start);
    // All 41 fall within the minute opened by "first", so they are counted and none is written
    // yet. The last one's text is "later 40", as i runs from 0 to 40.
    for (int i = 0; i < 41; ++i)
        log.Refused("host", QStringLiteral("later %1").arg(i), start + 1s);
    // Each kind has a minute of its own: "body" is written at once while "host" is still held
    // back.
    log.Refused("body", "another kind", start + 2s);
    EXPECT_EQ(lines, QStringList({"first", "another kind"}));
    // At 30 s the minute is still running, so a flush must not tell the count early.
    log.Flush(start + 30s);
    EXPECT_EQ(lines.size(), 2);
    // Once the minute is up the count is told, without waiting for another refusal.
    log.Flush(start + 61s);
    // Fatal, because lines[2] is read next. Exactly three lines also means that "body", with
    // nothing held back, gets no count line.
    ASSERT_EQ(lines.size(), 3);
    // The count leaves out "first", which was already written, and quotes only the latest of those
    // held back.
    EXPECT_EQ(lines[2], "ещё 41 таких отказов за минуту, последний: later 40");
    // A kind quiet for a minute is logged at once again.
    log.Flush(start + 200s);
    log.Refused("host", "again", start + 201s);
    EXPECT_EQ(lines.back(), "again");
}

// The backslash is escaped too, as \x5c; otherwise text that already contained the characters
// "\x0a" would look the same as an escaped line feed.
TEST(RefusalLog, ControlCharactersAreEscaped) {
    EXPECT_EQ(EscapedLogText("a\x1b[31mb\r\nc\\d\x7f"), "a\\x1b[31mb\\x0d\\x0ac\\x5cd\\x7f");
    EXPECT_EQ(EscapedLogText(QString::fromUtf8("имя\u009b1m")), "имя\\u009b1m");
    EXPECT_EQ(EscapedLogText("вход с адреса 10.0.0.1"), "вход с адреса 10.0.0.1");
}

namespace {

using Verdict = TRequestScanner::Verdict;

// The body limit the scanner asks for, in bytes. Zero means that any body is refused, as for the
// GET with Content-Length 1. The row with "/login?x" passes only if the path arrives here without
// its query.
qint64 LoginOnly(QByteArrayView method, QByteArrayView path) {
    return method == "POST" && path == "/login" ? 16 : 0;
}

// Feeds `bytes` in pieces of `piece` bytes; the last verdict.
Verdict FeedInPieces(TRequestScanner& scanner, const QByteArray& bytes, qsizetype piece) {
    Verdict verdict = Verdict::Fine;
    // Stops at the first verdict other than Fine, so a scanner that has refused gets no more
    // bytes. The last piece is cut to what is left: 18 bytes in sevens go as 7, 7 and 4.
    for (qsizetype at = 0; at < bytes.size() && verdict == Verdict::Fine; at += piece)
        verdict =
            scanner.Feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    return verdict;
}

} // namespace

TEST(RequestScanner, FollowsRequestsWholeInPiecesAndByteByByte) {
    struct Case {
        const char* Name;
        QByteArray Bytes;
        Verdict Expected;
        // This and InRequest are compared only where Fine is expected; in the refused rows their
        // values have no effect.
        std::size_t Completed;
        bool InRequest;
    };
    // The limit of 16 is tried from both sides: "pin=2468" is 8 bytes and passes, while a length
    // of 17 is refused from the header alone, with no body sent. With 4 of 8 body bytes in, the
    // request is still open and not counted.
    const Case cases[] = {
        {"two requests", "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /app.js HTTP/1.1\r\n\r\n",
         Verdict::Fine, 2, false},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", Verdict::Fine, 1, false},
        {"a sign-in with its body", "POST /login?x HTTP/1.1\r\nContent-Length: 8\r\n\r\npin=2468",
         Verdict::Fine, 1, false},
        {"half a body", "POST /login HTTP/1.1\r\ncontent-length: 8\r\n\r\npin=", Verdict::Fine, 0,
         true},
        {"half a header", "GET / HTTP/1.1\r\nHost:", Verdict::Fine, 0, true},
        {"a body too large", "POST /login HTTP/1.1\r\nContent-Length: 17\r\n\r\n",
         Verdict::BodyTooLarge, 0, false},
        {"a body elsewhere", "GET / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", Verdict::BodyTooLarge,
         0, false},
        {"two lengths", "POST /login HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         Verdict::Malformed, 0, false},
        {"a length in words", "POST /login HTTP/1.1\r\nContent-Length: ten\r\n\r\n",
         Verdict::Malformed, 0, false},
        {"chunks", "POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::LengthRequired, 0, false},
        {"no request line", "nonsense\r\n\r\n", Verdict::Malformed, 0, false},
        {"a header too long",
         "GET / HTTP/1.1\r\nX: " + QByteArray(TRequestScanner::MaxHeaderBytes, 'a') + "\r\n\r\n",
         Verdict::HeaderTooLarge, 0, true},
    };
    for (const Case& c : cases)
        for (const qsizetype piece : {c.Bytes.size(), qsizetype(7), qsizetype(1)}) {
            // A scanner carries its position from one Feed to the next, so each piece size starts
            // with a new one.
            TRequestScanner scanner(LoginOnly);
            EXPECT_EQ(FeedInPieces(scanner, c.Bytes, piece), c.Expected) << c.Name << " " << piece;
            if (c.Expected != Verdict::Fine)
                continue;
            EXPECT_EQ(scanner.Completed(), c.Completed) << c.Name << " " << piece;
            EXPECT_EQ(scanner.InRequest(), c.InRequest) << c.Name << " " << piece;
        }
}
