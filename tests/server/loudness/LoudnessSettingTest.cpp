// The "loudness" setting: a target that reads turns levelling on, anything else leaves the
// service as it is without the key, with a line in the log.
#include "AtomicFile.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace TestSupport;

namespace {

// Value is the text put after "loudness=" in the settings, and On says whether levelling must
// start with it. The list tries numbers on both sides of what is accepted: -40 and -5 are taken,
// -100 and 0 are refused.
struct LoudnessCase {
    const char* Value;
    bool On;
};

// Matches the start of a message only, so a line that goes on with details, such as the refused
// value, is still found.
bool LogHas(const ServiceFixture& service, const std::string& start) {
    const auto messages = service.LogMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.starts_with(start); });
}

} // namespace

TEST(LoudnessSetting, ATargetThatReadsTurnsLevellingOnAnythingElseLeavesItOff) {
    const std::vector<LoudnessCase> cases{
        {"-16", true},    {"-23.5", true}, {"-40", true}, {"-5", true},   {"loud", false},
        {"-16dB", false}, {"-100", false}, {"0", false},  {"nan", false}, {"", false},
    };
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(std::string("loudness=") + value);
        ServiceFixture service;
        service.WriteSettings("Demo", std::string("loudness=") + value + "\r\n");
        service.WriteEmptyShedule();
        service.AddTracks("Demo", {"a.wav", "b.wav"}, 600);
        ASSERT_TRUE(service.Start());
        const std::string cache = service / "music/Demo/.sonvex-loudness";
        if (on) {
            EXPECT_TRUE(LogHas(service, "выравнивание громкости включено"));
            // The cache appears only some time after the start, so it is waited for, unlike the
            // log line above, which must be there once Start returns.
            EXPECT_TRUE(WaitFor([&] { return Platform::FileExists(cache); }, 30s));
            continue;
        }
        // Both tracks played: nothing was measured.
        LineClient client(service.Port);
        client.ReadUntilLine("tra b.wav");
        EXPECT_FALSE(Platform::FileExists(cache));
        EXPECT_FALSE(LogHas(service, "громкость измерена"));
        EXPECT_FALSE(LogHas(service, "выравнивание громкости включено"));
        // Compares two truths: a refused text such as "-16dB" must be logged, while the empty
        // value must turn levelling off without that line.
        EXPECT_EQ(LogHas(service, "неверная целевая громкость, выравнивание выключено: " +
                                      std::string(value)),
                  *value != '\0');
    }
}
