// What an attacker on the shop's network can send, through real sockets: requests too large,
// too slow or for a foreign name, many connections from one address, and guessed PINs from
// many addresses or through a proxy. None of it may lock the staff out.
#include "CtlFixture.h"
#include "LineClient.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <QHostInfo>

#include <memory>

using namespace WebTest;

namespace {

QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                   const QByteArray& body = {}) {
    return method + " " + path + " HTTP/1.1\r\n" + headers + "\r\n" + body;
}

QByteArray LoginRequest(std::uint16_t port, const QByteArray& pin, const QByteArray& more = {}) {
    const QByteArray body = "pin=" + pin;
    return Request("POST", "/login",
                   "Host: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n" + more,
                   body);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::WaitForPort(Web.Port, 30s)) << Web.Process->Err();
    }

    QByteArray Host() const { return "Host: 127.0.0.1:" + QByteArray::number(Web.Port) + "\r\n"; }

    CtlTest::Shop Shop;
    Remote Web{Shop.Port, "pin=2468\r\n"};
};

} // namespace

TEST_F(Limits, OversizedRequestsAreRefusedBeforeTheyAreReadWhole) {
    struct Case {
        const char* Name;
        QByteArray Head; // sent; the body that the header announces never is
        int Status;
    };
    const Case cases[] = {
        {"a header of 9 KiB",
         Request("GET", "/", Host() + "X-Filler: " + QByteArray(9216, 'a') + "\r\n"), 431},
        {"an unfinished sign-in of 200 MiB",
         Request("POST", "/login", Host() + "Content-Length: 209715200\r\n", "pin="), 413},
        {"a sign-in just over its limit",
         Request("POST", "/login", Host() + "Content-Length: 1025\r\n"), 413},
        {"a body where none belongs", Request("GET", "/session", Host() + "Content-Length: 10\r\n"),
         413},
        {"a body without a length",
         Request("POST", "/login", Host() + "Transfer-Encoding: chunked\r\n"), 411},
    };
    for (const Case& c : cases) {
        RawConnection connection(Web.Port);
        connection.Send(c.Head);
        const QByteArray answer = connection.ReadAll();
        EXPECT_EQ(RawConnection::Status(answer), c.Status) << c.Name << ": " << answer.constData();
    }
    // An 8 MiB header is cut short after its first KiBs, answered and closed.
    RawConnection huge(Web.Port);
    huge.Send("GET / HTTP/1.1\r\n" + Host() + "X-Filler: ");
    const QByteArray filler(1 << 20, 'b');
    for (int i = 0; i < 8 && huge.Send(filler); ++i) {
    }
    EXPECT_EQ(RawConnection::Status(huge.ReadAll()), 431);
    // A sign-in within the limit still gets in, and the refusals are in the log, once a kind.
    EXPECT_EQ(RawConnection::Status(RawExchange(Web.Port, LoginRequest(Web.Port, "2468"))), 204);
    const std::string log = Web.Process->Err();
    EXPECT_EQ(Count(log, "(431)"), 1u) << log;
    EXPECT_EQ(Count(log, "(413)"), 1u) << log;
    EXPECT_EQ(Count(log, "(411)"), 1u) << log;
}

TEST_F(Limits, PipelinedRequestsInOddPiecesAreAllAnswered) {
    // Qt's server answers one request an arrival and takes the rest later: the limits must
    // follow the same bytes, neither twice nor not at all.
    RawConnection connection(Web.Port);
    const QByteArray request = Request("GET", "/session", Host());
    connection.Send(request + request + request + request.left(9));
    EXPECT_EQ(connection.ReadAnswers(3).count("HTTP/1.1 401"), 3);
    connection.Send(request.mid(9) +
                    Request("POST", "/login", Host() + "Content-Length: 4\r\n", "pin="));
    const QByteArray answers = connection.ReadAnswers(5);
    EXPECT_EQ(answers.count("HTTP/1.1 401"), 4) << answers.constData();
    EXPECT_EQ(answers.count("HTTP/1.1 403"), 1) << answers.constData();
    EXPECT_EQ(Web.Process->Err().find("отклонён"), std::string::npos) << Web.Process->Err();
}

TEST_F(Limits, SlowRequestsAndIdleConnectionsWithoutASessionAreClosed) {
    RawConnection partial(Web.Port);
    partial.Send("GET / HTTP/1.1\r\n" + Host());
    RawConnection silent(Web.Port);
    // A byte every second does not keep a request alive past its time.
    RawConnection trickle(Web.Port);
    trickle.Send("GET / HTTP/1.1\r\n");
    for (int i = 0; i < 15 && trickle.Send("X"); ++i)
        Pump([] { return false; }, 1s);
    EXPECT_EQ(RawConnection::Status(partial.ReadAll()), 408);
    EXPECT_EQ(RawConnection::Status(trickle.ReadAll()), 408);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(silent.ReadAll().isEmpty());

    // A connection that showed a session stays open between requests.
    const QByteArray cookie = SignIn(Web, "2468");
    ASSERT_FALSE(cookie.isEmpty());
    RawConnection kept(Web.Port);
    kept.Send(Request("GET", "/session", Host() + "Cookie: " + cookie + "\r\n"));
    EXPECT_EQ(RawConnection::Status(kept.ReadAnswer()), 204);
    EXPECT_FALSE(kept.WaitClosed(15s));
}

TEST_F(Limits, AConnectionThatAsksAndNeverReadsIsCut) {
    RawConnection greedy(Web.Port, "127.0.0.1", 4096);
    // The answers pile up unread until the remote gives up on the connection.
    int sent = 0;
    while (sent < 100000 && greedy.Send(Request("GET", "/app.js", Host())))
        ++sent;
    EXPECT_LT(sent, 100000);
    EXPECT_TRUE(greedy.WaitClosed());
    EXPECT_TRUE(Pump([&] {
        return Web.Process->Err().find("закрыто: не читает ответы") != std::string::npos;
    })) << Web.Process->Err();
    EXPECT_EQ(Web.Process->Err().find("QIODevice"), std::string::npos) << Web.Process->Err();
}

TEST_F(Limits, OneAddressHoldingItsShareLocksNobodyOut) {
    const QByteArray cookie = SignIn(Web, "2468");
    ASSERT_FALSE(cookie.isEmpty());
    Page page(Web, cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(page.WaitForLine("fad Jazz"));

    // 200 connections from one address, each with half a request, as slowloris holds them.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 200; ++i) {
        held.push_back(std::make_unique<RawConnection>(Web.Port, "127.0.0.2"));
        held.back()->Send("GET / HTTP/1.1\r\n");
    }
    // All but the address's share are closed at once; the share stays (for the request time).
    std::vector<bool> closed(held.size(), false);
    const auto closedCount = [&] {
        for (std::size_t i = 0; i < held.size(); ++i)
            if (!closed[i])
                closed[i] = held[i]->WaitClosed(0ms);
        return std::size_t(std::count(closed.begin(), closed.end(), true));
    };
    EXPECT_TRUE(Pump([&] { return closedCount() >= 200u - 32u; }, 30s)) << closedCount();
    EXPECT_EQ(closedCount(), 200u - 32u);

    // The signed-in page still works, another address signs in and loads the page.
    page.Forget();
    page.Send({{"cmd", "vol"}, {"value", 12345}});
    EXPECT_TRUE(page.WaitForLine("vol 12345"));
    EXPECT_EQ(
        RawConnection::Status(RawExchange(Web.Port, LoginRequest(Web.Port, "2468"), "127.0.0.3")),
        204);
    EXPECT_EQ(
        RawConnection::Status(RawExchange(Web.Port, Request("GET", "/", Host()), "127.0.0.3")),
        200);
    const std::string log = Web.Process->Err();
    EXPECT_EQ(Count(log, "соединение с адреса 127.0.0.2 закрыто: у него уже 32 соединений"), 1u)
        << log;
}

TEST(LimitsNames, ARequestForAForeignNameIsRefusedInEveryMode) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "open=1\r\nhostnames=remote.shop.lan, Proxy.Example.\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    const QByteArray port = ":" + QByteArray::number(web.Port);
    // Control characters of a header reach the log escaped, never raw.
    EXPECT_EQ(RawConnection::Status(
                  RawExchange(web.Port, Request("GET", "/", "Host: \x1b[2Jforged\r\n"))),
              421);
    EXPECT_TRUE(Pump([&] {
        return web.Process->Err().find("\\x1b[2Jforged") != std::string::npos;
    })) << web.Process->Err();
    EXPECT_EQ(web.Process->Err().find('\x1b'), std::string::npos);
    struct Case {
        QByteArray Host;
        int Status;
    };
    const Case cases[] = {
        {"127.0.0.1" + port, 200},
        {"localhost" + port, 200},
        {QHostInfo::localHostName().toLatin1() + port, 200},
        {"remote.shop.lan" + port, 200},
        {"PROXY.example", 200},
        {"rebound.example" + port, 421},
        {"127.0.0.1.rebound.example" + port, 421},
        {"", 421},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawConnection::Status(
                      RawExchange(web.Port, Request("GET", "/", "Host: " + c.Host + "\r\n"))),
                  c.Status)
            << c.Host.constData();
    // A page of the foreign site opens no WebSocket, though its origin matches its name.
    RawConnection socket(web.Port);
    socket.Send(Request("GET", "/ws",
                        "Host: rebound.example" + port + "\r\nOrigin: http://rebound.example" +
                            port +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                            "dGhlIHNhbXBsZSBub25jZQ==\r\n"));
    EXPECT_EQ(RawConnection::Status(socket.ReadAnswer()), 421);
    // Anyone is signed in with open=1, yet an idle connection is closed all the same.
    RawConnection idle(web.Port);
    idle.Send(Request("GET", "/session", "Host: 127.0.0.1" + port + "\r\n"));
    EXPECT_EQ(RawConnection::Status(idle.ReadAnswer()), 204);
    EXPECT_TRUE(idle.WaitClosed());
    // Each refusal of a name was answered; the log has one line of them for the minute.
    EXPECT_EQ(Count(web.Process->Err(), "запрос к чужому имени"), 1u) << web.Process->Err();
}

TEST(LimitsPins, TheTrustedProxysForwardedAddressIsLimitedAloneAndNoOneElsesIs) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "pin=2468\r\ntrusted_proxy=127.0.0.1\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    const auto forwarded = [&](const QByteArray& pin, const char* phone, const char* from) {
        auto connection = std::make_unique<RawConnection>(web.Port, from);
        connection->Send(LoginRequest(web.Port, pin,
                                      QByteArray("X-Forwarded-For: 10.9.9.9, ") + phone + "\r\n"));
        return connection;
    };
    // A phone of the staff that signed in before: the limit from all addresses together does
    // not hold it up, so only the limits per address decide below.
    const QByteArray signedIn = forwarded("2468", "10.0.0.9", "127.0.0.1")->ReadAnswer();
    ASSERT_EQ(RawConnection::Status(signedIn), 204) << signedIn.constData();
    QByteArray device;
    for (const QByteArray& line : signedIn.split('\n'))
        if (line.startsWith("Set-Cookie: sonvex_device="))
            device = line.mid(12, line.indexOf(';') - 12);
    const auto known = [&](const char* phone, const char* from) {
        RawConnection connection(web.Port, from);
        connection.Send(LoginRequest(
            web.Port, "2468", "Cookie: " + device + "\r\nX-Forwarded-For: " + phone + "\r\n"));
        return RawConnection::Status(connection.ReadAnswer());
    };
    // Five wrong PINs at once from one phone behind the proxy, and five from an address that
    // is no proxy, whatever it forwards.
    std::vector<std::unique_ptr<RawConnection>> wrong;
    for (int i = 0; i < 5; ++i) {
        wrong.push_back(forwarded("1111", "10.0.0.1", "127.0.0.1"));
        wrong.push_back(forwarded("1111", i % 2 ? "10.0.0.3" : "10.0.0.4", "127.0.0.2"));
    }
    for (auto& connection : wrong)
        EXPECT_EQ(RawConnection::Status(connection->ReadAnswer()), 403);
    EXPECT_EQ(known("10.0.0.1", "127.0.0.1"), 429);
    EXPECT_EQ(known("10.0.0.2", "127.0.0.1"), 204);
    EXPECT_EQ(known("10.0.0.5", "127.0.0.2"), 429);
    EXPECT_NE(web.Process->Err().find("неверный PIN с адреса 10.0.0.1"), std::string::npos)
        << web.Process->Err();
}

TEST(LimitsPins, GuessesFromManyAddressesStopNewDevicesButNotTheStaffsPhones) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "pin=2468\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    // A phone of the staff signed in once before and keeps its device cookie.
    RawConnection first(web.Port, "127.0.0.1");
    first.Send(LoginRequest(web.Port, "2468"));
    const QByteArray signedIn = first.ReadAnswer();
    ASSERT_EQ(RawConnection::Status(signedIn), 204);
    QByteArray device;
    for (const QByteArray& line : signedIn.split('\n'))
        if (line.startsWith("Set-Cookie: sonvex_device="))
            device = line.mid(12, line.indexOf(';') - 12);
    ASSERT_FALSE(device.isEmpty()) << signedIn.constData();

    // Ten guessers, one wrong PIN each, all at once.
    std::vector<std::unique_ptr<RawConnection>> guesses;
    for (int i = 0; i < 10; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        guesses.push_back(std::make_unique<RawConnection>(web.Port, from.c_str()));
        guesses.back()->Send(LoginRequest(web.Port, QByteArray::number(1000 + i)));
    }
    for (auto& guess : guesses)
        EXPECT_EQ(RawConnection::Status(guess->ReadAnswer()), 403);
    // A new device is not even checked now, the right PIN neither; the known phone gets in.
    const QByteArray busy = RawExchange(web.Port, LoginRequest(web.Port, "2468"), "127.0.2.1");
    EXPECT_EQ(RawConnection::Status(busy), 429) << busy.constData();
    EXPECT_GE(RawConnection::HeaderOf(busy, "Retry-After").toInt(), 1) << busy.constData();
    EXPECT_EQ(
        RawConnection::Status(RawExchange(
            web.Port, LoginRequest(web.Port, "2468", "Cookie: " + device + "\r\n"), "127.0.2.2")),
        204);
}

TEST(LimitsSessions, ASessionOutlivesARestartOfTheRemote) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "pin=2468\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    const QByteArray cookie = SignIn(web, "2468");
    ASSERT_FALSE(cookie.isEmpty());
    web.Restart();
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    EXPECT_EQ(Get(web.Url("/session"), cookie).Status, 204);
    Page page(web, cookie);
    EXPECT_TRUE(page.WaitOpen());
    EXPECT_EQ(Get(web.Url("/session"), "sonvex_session=" + QByteArray(64, '0')).Status, 401);
}
