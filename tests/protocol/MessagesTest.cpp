/*
 * Checks the vocabulary of the protocol: which words each side accepts and how long an argument
 * each may carry. One table type serves two parameterized tests, one for commands read by the
 * service and one for messages read by the client, because the same word can be known to one side
 * only or have different limits. The remaining tests pin the spelling of the word constants, the
 * line length and the words shared by both directions.
 */
#include "Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Known and Limit are both needed: a word without an argument and an unknown word both have limit
// 0, as "frf" and "xyz" show for the service.
struct LimitCase {
    std::string Name;
    bool Known;
    std::size_t Limit;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << '"' << c.Name << '"';
}

class ServiceLimits : public testing::TestWithParam<LimitCase> {};

// Asks both functions about the same name, so a word entered in one lookup but not in the other is
// noticed.
TEST_P(ServiceLimits, MatchTheCommandTable) {
    EXPECT_EQ(Protocol::IsServiceCommand(GetParam().Name), GetParam().Known);
    EXPECT_EQ(Protocol::ServiceArgumentLimit(GetParam().Name), GetParam().Limit);
}

// Names must match exactly: other case, a missing letter or a trailing space makes them unknown,
// and an unknown name yields limit 0 instead of an error. "ana" has the largest limit, 512,
// because it carries a whole announcement entry; "anp" is known here but not to the client, and
// "anc" the other way round.
INSTANTIATE_TEST_SUITE_P(Names, ServiceLimits,
                         testing::Values(LimitCase{"vol", true, 100}, LimitCase{"fcu", true, 100},
                                         LimitCase{"shu", true, 100}, LimitCase{"sha", true, 100},
                                         LimitCase{"shd", true, 100}, LimitCase{"trs", true, 10},
                                         LimitCase{"frf", true, 0}, LimitCase{"trn", true, 0},
                                         LimitCase{"trp", true, 0}, LimitCase{"hrs", true, 100},
                                         LimitCase{"vsa", true, 100}, LimitCase{"vsd", true, 100},
                                         LimitCase{"ana", true, 512}, LimitCase{"and", true, 100},
                                         LimitCase{"anp", true, 100}, LimitCase{"anc", false, 0},
                                         LimitCase{"cfd", true, 100},
                                         // Messages only the service sends are not commands.
                                         LimitCase{"fad", false, 0}, LimitCase{"fcl", false, 0},
                                         LimitCase{"tra", false, 0}, LimitCase{"VOL", false, 0},
                                         LimitCase{"Vol", false, 0}, LimitCase{"vo", false, 0},
                                         LimitCase{"vol ", false, 0}, LimitCase{"", false, 0},
                                         LimitCase{"xyz", false, 0}));

class ClientLimits : public testing::TestWithParam<LimitCase> {};

// The same pair of checks against the client's lookups; a limit changed on one side does not carry
// over to the other by itself.
TEST_P(ClientLimits, MatchTheMessageTable) {
    EXPECT_EQ(Protocol::IsClientMessage(GetParam().Name), GetParam().Known);
    EXPECT_EQ(Protocol::ClientArgumentLimit(GetParam().Name), GetParam().Limit);
}

// Limits can differ by direction: "fcu" and "shu" allow 255 here but 100 on the service, while
// "trs" allows 10 on both. "fcl" and "rdy" are known words that carry no argument.
INSTANTIATE_TEST_SUITE_P(Names, ClientLimits,
                         testing::Values(LimitCase{"vol", true, 100}, LimitCase{"sha", true, 100},
                                         LimitCase{"shd", true, 100}, LimitCase{"fad", true, 255},
                                         LimitCase{"fcu", true, 255}, LimitCase{"tra", true, 255},
                                         LimitCase{"shu", true, 255}, LimitCase{"trs", true, 10},
                                         LimitCase{"fcl", true, 0}, LimitCase{"hrs", true, 100},
                                         LimitCase{"vsa", true, 100}, LimitCase{"vsd", true, 100},
                                         LimitCase{"anc", true, 100}, LimitCase{"ana", true, 512},
                                         LimitCase{"and", true, 100}, LimitCase{"anp", false, 0},
                                         LimitCase{"rej", true, 400}, LimitCase{"out", true, 255},
                                         LimitCase{"rdy", true, 0}, LimitCase{"ver", true, 100},
                                         LimitCase{"cfd", true, 100},
                                         // Commands only the client sends are not messages.
                                         LimitCase{"frf", false, 0}, LimitCase{"trn", false, 0},
                                         LimitCase{"trp", false, 0}, LimitCase{"FAD", false, 0},
                                         LimitCase{"fa", false, 0}, LimitCase{"", false, 0}));

TEST(Messages, WordsAreThreeLowerCaseLetters) {
    // This list is written by hand, so a new word constant is checked only once it is added here.
    // Commands and messages that share a spelling may both appear.
    const std::vector<std::string_view> words{
        Protocol::CmdFolderRefresh, Protocol::CmdNextTrack,       Protocol::CmdPrevTrack,
        Protocol::CmdFolderChange,  Protocol::CmdVolume,          Protocol::CmdShuffle,
        Protocol::CmdState,         Protocol::CmdSheduleAdd,      Protocol::CmdSheduleDelete,
        Protocol::MsgVolume,        Protocol::MsgFolderListClear, Protocol::MsgFolderAdd,
        Protocol::MsgFolderCurrent, Protocol::MsgTrack,           Protocol::MsgShuffle,
        Protocol::MsgState,         Protocol::MsgSheduleAdd,      Protocol::MsgSheduleDelete,
        Protocol::StatePlay,        Protocol::StatePause,         Protocol::StateStop,
        Protocol::CmdHours,         Protocol::CmdStepSet,         Protocol::CmdStepRemove,
        Protocol::MsgHours,         Protocol::MsgStepSet,         Protocol::MsgStepRemove,
        Protocol::MsgAnnounce,      Protocol::CmdAnnounceAdd,     Protocol::CmdAnnounceDelete,
        Protocol::CmdAnnouncePlay,  Protocol::MsgAnnounceAdd,     Protocol::MsgAnnounceDelete,
        Protocol::MsgReady,         Protocol::MsgVersion,         Protocol::CmdCrossfade,
        Protocol::MsgCrossfade};
    for (const auto word : words) {
        SCOPED_TRACE(std::string(word));
        // Readers take the first three characters of a line as its name, so a word of any other
        // length could never be matched. The loop below also rules out capitals, digits and
        // spaces.
        ASSERT_EQ(word.size(), 3u);
        for (const char c : word)
            EXPECT_TRUE(c >= 'a' && c <= 'z');
    }
    // The state words travel as arguments of "trs" and fit its limit of 10. They are compared with
    // literals because both ends of a connection have to agree on the exact spelling.
    EXPECT_EQ(Protocol::StatePlay, "ply");
    EXPECT_EQ(Protocol::StatePause, "pau");
    EXPECT_EQ(Protocol::StateStop, "sto");
    // The framer tests build their boundary lines from this same number, so a change here has to
    // be made there too.
    EXPECT_EQ(Protocol::MaxLineLength, 16384u);
}

} // namespace

namespace {

TEST(Messages, HoursAndVolumeStepWordsAreNewToTheProtocol) {
    // The words already taken. A new one equal to any of these would be read as the older command
    // or message.
    const std::vector<std::string_view> earlier{"frf", "trn", "trp", "fcu", "vol", "shu",
                                                "trs", "sha", "shd", "fcl", "fad", "tra"};
    // Only the message constants are searched for; the equalities below extend the result to the
    // commands.
    for (const auto word : {Protocol::MsgHours, Protocol::MsgStepSet, Protocol::MsgStepRemove})
        EXPECT_EQ(std::find(earlier.begin(), earlier.end(), word), earlier.end()) << word;
    // Each of these words is the same in both directions, so a setting is sent and reported under
    // one name.
    EXPECT_EQ(Protocol::CmdHours, Protocol::MsgHours);
    EXPECT_EQ(Protocol::CmdStepSet, Protocol::MsgStepSet);
    EXPECT_EQ(Protocol::CmdStepRemove, Protocol::MsgStepRemove);
}

} // namespace
