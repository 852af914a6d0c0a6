/*
 * Checks how the track after the current one is chosen, in list order or shuffled. Next gives the
 * choice, and with shuffle the object remembers it, so later calls repeat it until TakePick hands
 * it over and forgets it. A kept pick is also given up when the list or the current track no
 * longer fits it. The generators have fixed seeds, so the draws repeat from run to run.
 */
#include "TrackLookahead.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using Tracks = std::vector<std::string>;

TEST(TrackLookahead, InOrderTheNextEntryFollowsAndTheLastWrapsRound) {
    TrackLookahead lookahead;
    std::mt19937 random(1);
    const Tracks tracks{"a", "b", "c"};
    EXPECT_EQ(lookahead.Next(tracks, "a", false, random), "b");
    EXPECT_EQ(lookahead.Next(tracks, "c", false, random), "a");
    EXPECT_EQ(lookahead.Next(tracks, "gone", false, random), "a");
    // An unlisted name gets the entry that would follow it in sorted order, ignoring case. "B
    // gone" falls between b and c, so c follows; by byte value the capital would sort before a and
    // give a.
    EXPECT_EQ(lookahead.Next(tracks, "B gone", false, random), "c");
    EXPECT_EQ(lookahead.Next(tracks, "", false, random), "a");
    EXPECT_EQ(lookahead.Next({}, "a", false, random), "");
    EXPECT_FALSE(lookahead.TakePick(tracks, "a")) << "no pick is kept in order";
}

TEST(TrackLookahead, WithShuffleThePickIsKeptUntilTaken) {
    TrackLookahead lookahead;
    std::mt19937 random(7);
    const Tracks tracks{"a", "b", "c", "d"};
    const auto pick = lookahead.Next(tracks, "a", true, random);
    EXPECT_NE(pick, "a");
    // With three candidates left, a fresh draw per call would hardly match 20 times running, so
    // this catches a Next that draws again.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lookahead.Next(tracks, "a", true, random), pick);
    EXPECT_EQ(lookahead.TakePick(tracks, "a"), pick);
    EXPECT_FALSE(lookahead.TakePick(tracks, "a")) << "used up";
}

TEST(TrackLookahead, APickThatIsNoLongerAChoiceIsDropped) {
    std::mt19937 random(3);
    struct Row {
        const char* Name;
        Tracks Now;
        std::string Current;
    };
    // An empty Current stands for the pick itself, which is known only after the draw.
    for (const Row& row : {Row{"no longer listed", {"x", "y"}, "x"},
                           Row{"it became the current track", {"a", "b", "c", "d"}, ""}}) {
        SCOPED_TRACE(row.Name);
        TrackLookahead lookahead;
        const auto pick = lookahead.Next({"a", "b", "c", "d"}, "a", true, random);
        const std::string current = row.Current.empty() ? pick : row.Current;
        EXPECT_FALSE(lookahead.TakePick(row.Now, current));
    }
}

TEST(TrackLookahead, ShufflePicksAreSpreadAndNeverTheCurrentTrack) {
    TrackLookahead lookahead;
    std::mt19937 random(11);
    const Tracks tracks{"a", "b", "c"};
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) {
        const auto pick = lookahead.Next(tracks, "a", true, random);
        ++seen[pick];
        // Taking the pick in each round forces a new draw in the next; otherwise one kept pick
        // would be counted 300 times. An even spread gives about 150 each.
        ASSERT_EQ(lookahead.TakePick(tracks, "a"), pick);
    }
    EXPECT_EQ(seen.count("a"), 0u);
    EXPECT_GT(seen["b"], 100);
    EXPECT_GT(seen["c"], 100);
    // One entry: it is its own successor.
    EXPECT_EQ(lookahead.Next({"a"}, "a", true, random), "a");
}
