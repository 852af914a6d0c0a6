// The play history on the broker: every row as it is written, none lost across an outage of
// the broker, and whole days on request.
#include "Broker.h"
#include "HistoryDates.h"
#include "LinkedShop.h"
#include "Listener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using FleetTest::Broker;
using FleetTest::LinkedShop;
using FleetTest::Listener;
using Json = nlohmann::json;

// The rows of the shop's history day files (header left out), by the id the link gives them.
std::map<std::string, std::string> FileRows(const LinkedShop& shop) {
    // A row's id is shop, day and the byte offset at which its line begins. With a header of 40
    // bytes and its line end, the first row of p1 gets "p1/2026-12-17/41".
    std::map<std::string, std::string> rows;
    for (const auto& entry : std::filesystem::directory_iterator(shop.Service.Root / "history")) {
        const auto day = entry.path().stem().string();
        std::istringstream text(TestSupport::ReadFile(entry.path().string()));
        std::string line;
        std::size_t offset = 0;
        while (std::getline(text, line)) {
            // Only the header begins at offset 0, so this test alone leaves it out.
            if (offset > 0)
                rows[shop.Name + "/" + day + "/" + std::to_string(offset)] = line;
            // The one added is for the line end that getline takes away. size() counts bytes, not
            // letters, which matters for rows with Cyrillic text.
            offset += line.size() + 1;
        }
    }
    return rows;
}

// The row of a "played" message as the day file has it.
std::string AsLine(const Json& row) {
    // Keeps date and time and drops what follows: "2026-12-17T12:00:00+02:00" becomes
    // "2026-12-17T12:00:00", and the T at position 10 then turns into a space.
    std::string line = row["time"].get<std::string>().substr(0, 19);
    line[10] = ' ';
    // The order of the keys is the order of the day file's columns; another order would make every
    // comparison fail.
    for (const char* key : {"event", "folder", "track", "duration", "reason"})
        line += "," + row[key].get<std::string>();
    return line;
}

// Rows are made before, during and after the outage, then the day files are compared with what the
// collector got, by id and by content.
TEST(Played, NoRowIsLostWhileTheBrokerIsAway) {
    Broker broker;
    LinkedShop shop(broker.Port, "p1", {});
    const auto subscribed = std::chrono::system_clock::now();
    // A collector whose session the broker keeps across its own restart.
    Listener collector(broker.Port, {"sonvex/v1/shops/+/played"}, {}, {}, "collector-p1");
    ASSERT_TRUE(collector.WaitOn("sonvex/v1/shops/p1/played", "запуск службы")) << shop.LinkLog();
    // The broker is about to be killed outright, so the collector's session has to be saved first,
    // or the restarted broker would not know it.
    ASSERT_TRUE(broker.WaitSaved(subscribed + 1s)) << broker.Log();

    ASSERT_EQ(shop.Service.Ctl({"folder", "Jazz"}).Exit, 0);
    broker.Kill();
    // Written while the broker is away.
    for (const char* step : {"next", "prev", "stop", "play"})
        ASSERT_EQ(shop.Service.Ctl({step}).Exit, 0);
    ASSERT_EQ(shop.Service.Ctl({"folder", "Demo"}).Exit, 0);
    broker.Start();

    // Read after the last command, so that the rows written during the outage are among those
    // expected.
    const auto expected = FileRows(shop);
    // Guards the wait below: all_of is true for an empty set, so with no rows the test would pass
    // without showing anything.
    ASSERT_GE(expected.size(), 10u);
    std::map<std::string, int> received;
    const auto all = collector.WaitFor(
        [&](const FleetTest::Received& message) {
            const auto row = Json::parse(message.Payload);
            const std::string id = row["id"];
            // An id the files do not have is only counted here and reported by the loop at the
            // end.
            if (expected.contains(id)) {
                EXPECT_EQ(AsLine(row), expected.at(id));
            }
            // A row may come more than once, and the count is not checked: the rule is that none
            // is missing and none unknown.
            ++received[id];
            return std::all_of(expected.begin(), expected.end(),
                               [&](const auto& entry) { return received.contains(entry.first); });
        },
        60s);
    EXPECT_TRUE(all) << received.size() << " of " << expected.size() << " rows\n" << shop.LinkLog();
    for (const auto& [id, count] : received)
        EXPECT_TRUE(expected.contains(id)) << id;
}

TEST(Played, RowsWrittenWhileTheLinkWasDownAreSentWhenItReturns) {
    Broker broker;
    LinkedShop shop(broker.Port, "p2", {});
    Listener collector(broker.Port, {"sonvex/v1/shops/+/played"});
    ASSERT_TRUE(collector.WaitOn("sonvex/v1/shops/p2/played", "запуск службы")) << shop.LinkLog();
    shop.StopLink(SIGKILL);
    // Jazz is chosen only while the link is down, so a message naming it must come from a row the
    // link caught up on after its restart.
    ASSERT_EQ(shop.Service.Ctl({"folder", "Jazz"}).Exit, 0);
    shop.StartLink();
    EXPECT_TRUE(collector.WaitOn("sonvex/v1/shops/p2/played", "\"folder\":\"Jazz\""))
        << shop.LinkLog();
}

TEST(Played, AHistoryRequestIsAnsweredWithTheDayFiles) {
    Broker broker;
    LinkedShop shop(broker.Port, "h1", {});
    Listener office(broker.Port, {"sonvex/v1/shops/+/history/answer", "sonvex/v1/shops/+/status"});
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/h1/status", "\"service\":true")) << shop.LinkLog();
    ASSERT_EQ(shop.Service.Ctl({"next"}).Exit, 0);
    const auto today = TestSupport::HistoryDate(0);
    struct Case {
        std::string Ask;
        bool Ok;
        std::string Holds;
    };
    // A request without dates is answered with today's file, just as one naming today at both
    // ends. February 30 does not exist, and the last range ends before it begins.
    const std::vector<Case> cases{
        {R"({"id":"a1"})", true, ""},
        {R"({"id":"a2","from":")" + today + R"(","to":")" + today + R"("})", true, ""},
        {R"({"id":"a3","from":"2026-02-30"})", false, "no date"},
        {R"({"id":"a4","from":")" + today + R"(","to":"1999-01-01"})", false, ""},
    };
    // Keeps the header, unlike FileRows, since the answer carries the file's lines as they stand.
    // The file is read anew for each comparison.
    const auto fileLines = [&] {
        std::vector<std::string> lines;
        std::istringstream text(
            TestSupport::ReadFile(shop.Service.Root / ("history/" + today + ".csv")));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ask);
        const auto id = Json::parse(c.Ask)["id"].get<std::string>();
        ASSERT_TRUE(office.Publish("sonvex/v1/shops/h1/history/ask", c.Ask));
        // Status messages arrive here too, so parsing is told not to throw and the object check
        // rules out bad text. A granted request is complete only at the message marked as the end,
        // while a refusal has no such mark to wait for.
        const auto end = office.WaitFor([&](const FleetTest::Received& m) {
            const auto answer = Json::parse(m.Payload, nullptr, false);
            return m.Topic == "sonvex/v1/shops/h1/history/answer" && answer.is_object() &&
                   answer["id"] == id && (!answer["ok"].get<bool>() || answer["end"] == true);
        });
        ASSERT_TRUE(end) << shop.LinkLog();
        const auto answer = Json::parse(end->Payload);
        EXPECT_EQ(answer["ok"], c.Ok) << end->Payload;
        if (!c.Ok) {
            EXPECT_NE(answer["reason"].get<std::string>().find(c.Holds), std::string::npos);
            continue;
        }
        // The last message is also part 0, so the whole day came in one piece and its lines can be
        // compared with the whole file.
        EXPECT_EQ(answer["part"], 0);
        EXPECT_EQ(answer["lines"].get<std::vector<std::string>>(), fileLines());
    }
}

} // namespace
