// The crossfade setting: read from settings.ini at start, carried by "cfd" lines both ways,
// stored before every client is told, and refused whole when it does not read.
#include "IniFile.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

// Opens the file anew on each call, so it shows what the service has written to disk. "none"
// stands for a missing key and cannot be confused with a stored number.
std::string Stored(const ServiceFixture& service) {
    return Platform::IniFile(service / "settings.ini").ReadString("MAIN", "crossfade", "none");
}

// The settings, schedule and tracks must be in place before the start, since the service reads the
// setting then.
bool StartWith(ServiceFixture& service, const std::string& settings) {
    service.WriteSettings("Demo", settings);
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"a.wav", "b.wav"}, 30000);
    return service.Start();
}

// Consumes the greeting up to its "rdy " line and returns it, so that later reads see only what
// came after connecting.
std::vector<std::string> Connect(LineClient& client) {
    return client.ReadUntilLine("rdy ");
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Matches the beginning of a line, for checks that no line of a kind came at all, whatever its
// value. Has compares whole lines.
bool HasPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

struct LineCase {
    const char* Sent;
    const char* Echo; // nothing: refused, and the setting stays as it was
};

} // namespace

TEST(CrossfadeSetting, ALineThatReadsIsStoredThenEchoedToEveryClientOthersAreRefused) {
    // The echo is the normal form of the number, not the text sent: "02.50" comes back as "2.5".
    // The accepted range is 0 to 10 with both ends, so 10.001 is refused, and at most three
    // decimals are read, so 1.2345 is refused too.
    const std::vector<LineCase> cases{
        {"cfd 2.5", "cfd 2.5"},     {"cfd 0", "cfd 0"},       {"cfd 10", "cfd 10"},
        {"cfd 0.125", "cfd 0.125"}, {"cfd 02.50", "cfd 2.5"}, {"cfd 10.001", nullptr},
        {"cfd -1", nullptr},        {"cfd 1e1", nullptr},     {"cfd 2,5", nullptr},
        {"cfd .5", nullptr},        {"cfd 1.", nullptr},      {"cfd 1.2345", nullptr},
        {"cfd nan", nullptr},       {"cfd 100", nullptr},     {"cfd  1", nullptr},
        {"cfd", nullptr},
    };
    ServiceFixture service;
    ASSERT_TRUE(StartWith(service, "crossfade=3\r\n"));
    LineClient sender(service.Port);
    LineClient other(service.Port);
    EXPECT_TRUE(Has(Connect(sender), "cfd 3"));
    // The second client's greeting is read away here, so its later reads can only find echoes of
    // the changes.
    Connect(other);
    // Follows the last accepted value across the cases, because the service keeps running and a
    // refusal must leave that value in the file.
    std::string stored = "3";
    for (const auto& [sent, echo] : cases) {
        SCOPED_TRACE(sent);
        sender.Send(sent);
        if (echo != nullptr) {
            sender.ReadUntilLine(echo);
            // Stored before the echo went out.
            stored = std::string(echo).substr(4);
            // The first four characters, "cfd ", are dropped from the echo, and the rest must be
            // in the file as soon as the sender has seen the echo.
            EXPECT_EQ(Stored(service), stored);
            other.ReadUntilLine(echo);
            continue;
        }
        // Everything up to the refusal is kept, so an echo sent before it would be found in these
        // lines.
        const auto lines =
            sender.ReadUntil([](const std::string& line) { return line.starts_with("rej "); });
        // The refusal repeats the whole line sent, followed by a colon, so the sender can tell
        // which line it answers.
        EXPECT_EQ(lines.back().rfind(std::string("rej ") + sent + ":", 0), 0u) << lines.back();
        EXPECT_FALSE(HasPrefix(lines, "cfd ")) << "a refused line was echoed";
        EXPECT_EQ(Stored(service), stored);
    }
    // The other client heard no refusal: only its own echoes.
    EXPECT_FALSE(HasPrefix(other.Drain(), "rej "));
}

// A settings line, the greeting it should lead to, and whether the log should mention it.
struct StartCase {
    const char* Settings;
    const char* OnConnect; // the "cfd" line a new client gets, or none
    bool Logged;           // a bad value is logged and taken as off
};

TEST(CrossfadeSetting, TheStoredValueIsSentOnConnectingWhileItIsNotOff) {
    // A missing key and a plain 0 both mean off and are not logged. 11 is above the limit and
    // "soft" is no number: these also end as off, but leave a message.
    const std::vector<StartCase> cases{
        {"", nullptr, false},
        {"crossfade=0\r\n", nullptr, false},
        {"crossfade=2.5\r\n", "cfd 2.5", false},
        {"crossfade=11\r\n", nullptr, true},
        {"crossfade=soft\r\n", nullptr, true},
    };
    for (const auto& [settings, onConnect, logged] : cases) {
        SCOPED_TRACE(settings);
        // Each case needs a service of its own, because the value is taken from the file at the
        // start.
        ServiceFixture service;
        ASSERT_TRUE(StartWith(service, settings));
        LineClient client(service.Port);
        const auto lines = Connect(client);
        if (onConnect != nullptr)
            EXPECT_TRUE(Has(lines, onConnect));
        else
            EXPECT_FALSE(HasPrefix(lines, "cfd"));
        const auto messages = service.LogMessages();
        // Compared with the expected flag in both directions, so a message for a good value fails
        // the test just as a missing one for a bad value does.
        EXPECT_EQ(std::any_of(messages.begin(), messages.end(),
                              [](const std::string& m) {
                                  return m.starts_with("неверная длительность перехода");
                              }),
                  logged);
    }
}
