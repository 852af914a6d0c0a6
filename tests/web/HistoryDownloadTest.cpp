// The play history downloaded through the web remote: the route, its checks, and the bridge's
// own short connection to the real service (or to a stand-in that answers wrongly).
#include "CtlFixture.h"
#include "HistoryDates.h"
#include "LineClient.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>

using namespace WebTest;

namespace {

using TestSupport::HistoryDate;
using TestSupport::HistoryHeader;

// Dates go into the query exactly as given, neither encoded nor checked for order, so the refusal
// cases below reach the remote unchanged: Range("2026-03-02", "2026-03-01") yields
// "/history.csv?from=2026-03-02&to=2026-03-01".
QString Range(const std::string& from, const std::string& to) {
    return QString::fromStdString("/history.csv?from=" + from + "&to=" + to);
}

// Keeps the received commands that start with "his", in order of arrival. Comparing the whole list
// proves what was asked and also that a refused request caused no command.
std::vector<std::string> HistoryAsked(const CtlTest::Shop& shop) {
    std::vector<std::string> asked;
    for (const auto& line : shop.CommandsReceived())
        if (line.rfind("his", 0) == 0)
            asked.push_back(line);
    return asked;
}

class HistoryDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
        // listening remote and a session cookie.
        ASSERT_TRUE(TestSupport::WaitForPort(Web.Port, 30s)) << Web.Process->Err();
        Cookie = SignIn(Web, "2468");
        ASSERT_FALSE(Cookie.isEmpty());
    }

    CtlTest::Shop Shop;
    // Must stay declared after Shop: members are initialised in declaration order, and this one
    // reads Shop.Port. Destruction runs in reverse, so the remote goes before the service it
    // connects to.
    Remote Web{Shop.Port, "pin=2468\r\n"};
    QByteArray Cookie;
};

} // namespace

// The range's files, one header row, byte for byte, as an attachment; the open pages see
// none of it.
TEST_F(HistoryDownload, TheRangeComesAsTheHistoryFilesAsCsv) {
    // The page is open before the first download, so that its Lines would show any history line
    // that leaked to it.
    Page page(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(page.WaitForLine("trs ply"));
    // The title holds a comma and quotes, so in CSV it is quoted with its inner quotes doubled:
    // Hits, vol. "2" becomes "Hits, vol. ""2""".
    const std::string older =
        HistoryDate(-3) + " 21:00:00,старт,Jazz,\"Hits, vol. \"\"2\"\"\",,следующий\n" +
        HistoryDate(-3) + " 21:03:00,конец,Jazz,\"Hits, vol. \"\"2\"\"\",0:03:00," + "доиграл\n";
    const std::string old = HistoryDate(-2) + " 09:00:00,открытие,,,,часы работы\n";
    TestSupport::WriteFile(Shop.Root / ("history/" + HistoryDate(-3) + ".csv"),
                           HistoryHeader + older);
    // Each day's file has its own header row, while the expected answer for both days has just
    // one.
    TestSupport::WriteFile(Shop.Root / ("history/" + HistoryDate(-2) + ".csv"),
                           HistoryHeader + old);

    struct Case {
        std::string From, To, Csv;
    };
    // Both ends of a range count. No file was written for day -4, and the first case expects it to
    // add nothing. The last range spans 400 - 35 + 1 = 366 days, the longest allowed, and gives
    // the header alone.
    for (const auto& c :
         std::vector<Case>{{HistoryDate(-4), HistoryDate(-2), HistoryHeader + older + old},
                           {HistoryDate(-2), HistoryDate(-2), HistoryHeader + old},
                           {HistoryDate(-400), HistoryDate(-35), HistoryHeader}}) {
        const Answer answer = Get(Web.Url(Range(c.From, c.To)), Cookie);
        EXPECT_EQ(answer.Status, 200) << answer.Body.toStdString();
        EXPECT_EQ(answer.Body.toStdString(), c.Csv);
        EXPECT_EQ(answer.ContentType, "text/csv; charset=utf-8");
        EXPECT_EQ(answer.Disposition.toStdString(),
                  "attachment; filename=\"history_" + c.From + "_" + c.To + ".csv\"");
    }
    // Without dates: today's, which the service writes itself.
    const Answer today = Get(Web.Url("/history.csv"), Cookie);
    EXPECT_EQ(today.Status, 200);
    EXPECT_EQ(today.Body.toStdString(),
              TestSupport::ReadFile(Shop.Root / ("history/" + HistoryDate(0) + ".csv")));
    EXPECT_NE(today.Body.indexOf(",старт,Demo,01 First.wav,,"), -1) << today.Body.toStdString();

    // The dates are passed on in the order of the requests; a request without dates becomes "his "
    // with nothing after the space.
    EXPECT_EQ(
        HistoryAsked(Shop),
        (std::vector<std::string>{"his " + HistoryDate(-4) + " " + HistoryDate(-2),
                                  "his " + HistoryDate(-2) + " " + HistoryDate(-2),
                                  "his " + HistoryDate(-400) + " " + HistoryDate(-35), "his "}));
    // The prefix "hi" covers the answer lines "hil", "hie" and "hir" as well as the command
    // itself.
    for (const auto& line : page.Lines)
        EXPECT_NE(line.rfind("hi", 0), 0u) << line;
    EXPECT_TRUE(page.Open());
}

// What no page of its own would ask is refused with the reason before the service is asked.
TEST_F(HistoryDownload, BadRequestsAreRefusedWithTheReason) {
    struct Case {
        const char* Name;
        QString Path;
        // Hides the fixture's Cookie inside the struct only; the initialisers below still read the
        // fixture's session cookie.
        QByteArray Cookie;
        QByteArray Origin;
        int Status;
        std::string Says;
    };
    const QByteArray foreign = "http://evil.example";
    // The 403 and 400 cases carry a valid session, so the missing sign-in cannot be what refuses
    // them. In the line case a decoded %0D%0A would end the "his" command and start a second one;
    // the expected message shows it still encoded, while %20 has become a space.
    const std::vector<Case> cases{
        {"not signed in", "/history.csv", {}, {}, 401, "нужен PIN\n"},
        {"a session that is not one", "/history.csv", "sonvex_session=00", {}, 401, "нужен PIN\n"},
        {"another origin", "/history.csv", Cookie, foreign, 403, "чужой источник\n"},
        {"no real day",
         Range("2026-02-29", "2026-03-01"),
         Cookie,
         {},
         400,
         "неверная дата: 2026-02-29 (нужно ГГГГ-ММ-ДД)\n"},
        {"a path for a date",
         Range("../../etc/passwd", "2026-03-01"),
         Cookie,
         {},
         400,
         "неверная дата: ../../etc/passwd (нужно ГГГГ-ММ-ДД)\n"},
        {"a line for a date",
         "/history.csv?from=2026-03-01%0D%0Atrn%20&to=2026-03-01",
         Cookie,
         {},
         400,
         "неверная дата: 2026-03-01%0D%0Atrn  (нужно ГГГГ-ММ-ДД)\n"},
        {"one date only",
         "/history.csv?from=2026-03-01",
         Cookie,
         {},
         400,
         "нужны обе даты: с какого дня и по какой\n"},
        {"inverted",
         Range("2026-03-02", "2026-03-01"),
         Cookie,
         {},
         400,
         "начало позже конца: 2026-03-02 2026-03-01\n"},
        {"longer than a year",
         Range("2025-01-01", "2026-01-02"),
         Cookie,
         {},
         400,
         "слишком много дней: не больше 366 за раз\n"},
    };
    for (const auto& c : cases) {
        const Answer answer = Get(Web.Url(c.Path), c.Cookie, c.Origin);
        EXPECT_EQ(answer.Status, c.Status) << c.Name;
        EXPECT_EQ(answer.Body.toStdString(), c.Says) << c.Name;
    }
    // A year to the day still goes.
    EXPECT_EQ(Get(Web.Url(Range("2025-01-01", "2026-01-01")), Cookie).Status, 200);
    // The one accepted range is the whole list, so none of the refused cases reached the service.
    // From 2025-01-01 to 2026-01-01 is 366 days with both ends counted; one day more was refused
    // above.
    EXPECT_EQ(HistoryAsked(Shop), std::vector<std::string>{"his 2025-01-01 2026-01-01"});
}

TEST_F(HistoryDownload, AServiceThatIsDownGetsAClearAnswer) {
    // The service goes away after SetUp has signed in, so the cookie still holds and the answer
    // concerns the service, not the PIN.
    Shop.Server.reset();
    const Answer answer = Get(Web.Url("/history.csv"), Cookie);
    EXPECT_EQ(answer.Status, 503);
    EXPECT_EQ(answer.Body.toStdString(), "нет подключения к службе, история не выгружена\n");
}

namespace {

// A stand-in service that answers "his" with `answer`, then closes when `close` is set.
struct Script {
    const char* Name;
    QByteArray Answer;
    // When false, the socket stays open and the remote has to judge by the lines alone.
    bool Close;
    int Status;
    std::string Says;
};

} // namespace

// An answer that does not add up, or stops half-way, or would not fit, is no CSV.
TEST(HistoryDownloadStandIn, AnswersThatDoNotAddUpAreRefused) {
    EnsureApplication();
    QByteArray large;
    const QByteArray record = "hil " + QByteArray(16000, 'x') + "\r\n";
    // The margin makes up for the "hil " and CR LF that the CSV does not keep. A record is 16006
    // bytes on the wire but 16001 in the CSV; the loop stops at 4195 records, which make 67124195
    // bytes of CSV against a bound of 67108864. Without the margin it would stop at 4193, or
    // 67092193 bytes, under the bound.
    while (large.size() < (64 << 20) + 32000)
        large += record;
    // The number after "hie" counts the rows after the header: "hil h", "hil a" fits "hie 1" but
    // not "hie 2". The oversized answer also ends in a wrong count, yet expects 400, so size has
    // to be judged first.
    const std::vector<Script> scripts{
        {"a count that differs", "hil h\r\nhil a\r\nhie 2\r\n", false, 502,
         "история пришла не целиком, попробуйте ещё раз\n"},
        {"no header row", "hie 0\r\n", false, 502,
         "история пришла не целиком, попробуйте ещё раз\n"},
        {"closed half-way", "hil h\r\nhil a\r\n", true, 502,
         "история пришла не целиком, попробуйте ещё раз\n"},
        {"more than the bound", "hil h\r\n" + large + "hie 0\r\n", false, 400,
         "история этих дней больше 64 МиБ: выберите меньше дней\n"},
        {"refused", "hir не удалось прочитать историю\r\n", false, 502,
         "служба отказала: не удалось прочитать историю\n"},
        {"the state first, then the answer", "vol 1\r\nfcl \r\nhil h\r\nhil a\r\nhie 1\r\n", false,
         200, "h\na\n"},
    };
    for (const auto& script : scripts) {
        QTcpServer service;
        ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
        QObject::connect(&service, &QTcpServer::newConnection, [&] {
            QTcpSocket* client = service.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [&script, client] {
                // Arrivals that do not begin with "his" get no answer, on whichever connection
                // they come.
                if (!client->readAll().startsWith("his"))
                    return;
                // The write is only queued; disconnectFromHost waits for queued bytes to go out,
                // so the half answer is sent before the close.
                client->write(script.Answer);
                if (script.Close)
                    client->disconnectFromHost();
            });
        });
        // With open=1 no PIN is needed, so the request below carries no cookie.
        Remote web(service.serverPort(), "open=1\r\n");
        ASSERT_TRUE(Pump([&] { return TestSupport::WaitForPort(web.Port, 10ms); }, 30s));
        const Answer answer = Get(web.Url("/history.csv"));
        EXPECT_EQ(answer.Status, script.Status) << script.Name;
        EXPECT_EQ(answer.Body.toStdString(), script.Says) << script.Name;
    }
}
