// The office's check of a volume change before it is sent: percent only, 0% to 100%, so every
// shop hears the same whatever its raw scale.
#include "ChangeCheck.h"
#include "GroupActions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Why the change is refused, or nothing when it is taken.
std::optional<std::string> Refusal(const std::string& op, const std::vector<std::string>& args) {
    try {
        CheckChange(op, args);
    } catch (const ActionRefused& refused) {
        return refused.what();
    }
    return std::nullopt;
}

} // namespace

TEST(ChangeCheck, AVolumeIsOneWholePercentFromZeroToAHundred) {
    const std::string refused = "vol takes one volume, 0% to 100%";
    struct Case {
        const char* Op;
        std::vector<std::string> Args;
        std::optional<std::string> Refusal;
    };
    const std::vector<Case> cases{
        {"vol", {"0%"}, std::nullopt},
        {"vol", {"5%"}, std::nullopt},
        {"vol", {"100%"}, std::nullopt},
        {"volume", {"40%"}, std::nullopt},
        {"vol", {"050%"}, std::nullopt},
        {"vol", {"000%"}, std::nullopt},
        {"vol", {"101%"}, refused},
        {"vol", {"999%"}, refused},
        // Three digits at most, leading zeros or not.
        {"vol", {"0100%"}, refused},
        {"vol", {"0005%"}, refused},
        // A raw level differs from shop to shop.
        {"vol", {"5"}, refused},
        {"vol", {"65535"}, refused},
        // Steps up or down are no volume the page sets.
        {"vol", {"+5%"}, refused},
        {"vol", {"-5%"}, refused},
        {"vol", {"%"}, refused},
        {"vol", {""}, refused},
        {"vol", {"5%%"}, refused},
        {"vol", {" 5%"}, refused},
        {"vol", {"5 %"}, refused},
        {"vol", {"x%"}, refused},
        {"vol", {"1e2%"}, refused},
        {"vol", {}, refused},
        {"vol", {"5%", "6%"}, refused},
        {"volume", {"5"}, refused},
    };
    for (const auto& [op, args, refusal] : cases) {
        SCOPED_TRACE(std::string(op) + " '" + (args.empty() ? "" : args.front()) + "' of " +
                     std::to_string(args.size()));
        EXPECT_EQ(Refusal(op, args), refusal);
    }
}
