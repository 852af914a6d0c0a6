/*
 * Checks that announcement entries, a name followed by key=value parts joined with semicolons, are
 * read strictly and written back in a single form. Each table row goes through
 * ParseAnnouncementEntry and, if accepted, FormatAnnouncementEntry, and the result is read and
 * written once more to show that the form is stable. A separate test builds very long
 * announcements from raw keys with ReadAnnouncement and holds their written size against the limit
 * for one line.
 */
#include "Announcement.h"
#include "Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EntryCase {
    const char* Line;
    const char* Written; // empty: refused
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EntryCase.
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << '"' << c.Line << '"';
}

class AnnouncementEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(AnnouncementEntries, ReadBackInTheirOneWrittenForm) {
    const auto entry = Protocol::ParseAnnouncementEntry(GetParam().Line);
    const std::string written = GetParam().Written;
    // An empty Written expects refusal, so a row fails both when a bad line is accepted and when a
    // good one is refused.
    ASSERT_EQ(entry.has_value(), !written.empty());
    if (!entry)
        return;
    EXPECT_EQ(Protocol::FormatAnnouncementEntry(*entry), written);
    // The written form reads back to itself.
    const auto again = Protocol::ParseAnnouncementEntry(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(Protocol::FormatAnnouncementEntry(*again), written);
}

// Accepted rows show keys taken in any order, mode read without regard to case, days sorted and
// defaults filled in: "at=0705;days=sun,mon" gains mode=between and latest=120, while mode=duck
// gains duck_db=12. Only the first '=' of a part separates key from value, so the file name
// "a=b.wav" survives.
INSTANTIATE_TEST_SUITE_P(
    Lines, AnnouncementEntries,
    ::testing::Values(
        EntryCase{"a;file=a.wav;every_tracks=5", "a;file=a.wav;every_tracks=5;mode=between"},
        EntryCase{"a;mode=DUCK;every_minutes=30;file=x y.mp3",
                  "a;file=x y.mp3;every_minutes=30;mode=duck;duck_db=12"},
        EntryCase{"a;file=a.wav;at=0705;days=sun,mon", "a;file=a.wav;at=0705;days=mon,sun;"
                                                       "mode=between;latest=120"},
        EntryCase{"a;file=a=b.wav;at=0000;latest=0",
                  "a;file=a=b.wav;at=0000;mode=between;latest=0"},
        EntryCase{"Große Pause;file=[1].ogg;at=2359;mode=duck;duck_db=60",
                  "Große Pause;file=[1].ogg;at=2359;mode=duck;duck_db=60"},
        EntryCase{"", ""}, EntryCase{"a", ""}, EntryCase{"a;", ""}, EntryCase{"a;file", ""},
        EntryCase{";file=a.wav;at=1000", ""}, EntryCase{"a;file=a.wav;at=1000;", ""},
        EntryCase{" a;file=a.wav;at=1000", ""}, EntryCase{"a;file= a.wav;at=1000", ""},
        EntryCase{"a=b;file=a.wav;at=1000", ""}, EntryCase{"a;file=sub/a.wav;at=1000", ""},
        EntryCase{"a;file=sub\\a.wav;at=1000", ""}, EntryCase{"a;file=.;at=1000", ""},
        EntryCase{"a;file=a.wav;at=12:00", ""}, EntryCase{"a;file=a.wav;every_tracks=-1", ""},
        EntryCase{"a;file=a.wav;every_minutes=10081", ""},
        EntryCase{"a;file=a.wav;at=1000;days=mon,,tue", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace

// The longest announcement the file may hold, every key spelt out at its longest, still travels
// whole in one "ana" line either way.
TEST(AnnouncementLimits, TheLongestValidAnnouncementFitsInOneLine) {
    // Written in the form above, this takes 100 + 6 + 255 bytes for name and file, then 8, 29, 13
    // and 13 for the other keys: 424 in all.
    Protocol::AnnouncementKeys keys{{"file", std::string(251, 'f') + ".wav"},
                                    {"at", "2359"},
                                    {"days", "mon,tue,wed,thu,fri,sat"},
                                    {"mode", "between"},
                                    {"latest", "86400"}};
    const auto longest = Protocol::ReadAnnouncement(std::string(100, 'n'), keys);
    const auto entry = Protocol::FormatAnnouncementEntry(longest);
    for (const auto& trigger : {std::pair<std::string, std::string>{"every_minutes", "10080"},
                                {"every_tracks", "10080"}}) {
        // Index 1 holds the "at" key, so the order of the list above matters: each pass swaps one
        // trigger for another and never adds a second.
        keys[1] = trigger;
        const auto other = Protocol::FormatAnnouncementEntry(
            Protocol::ReadAnnouncement(std::string(100, 'n'), keys));
        EXPECT_LE(other.size(), Protocol::AnnouncementLineLimit) << other;
    }
    EXPECT_LE(entry.size(), Protocol::AnnouncementLineLimit) << entry;
    EXPECT_EQ(Protocol::ServiceArgumentLimit(Protocol::CmdAnnounceAdd),
              Protocol::AnnouncementLineLimit);
    EXPECT_EQ(Protocol::ClientArgumentLimit(Protocol::MsgAnnounceAdd),
              Protocol::AnnouncementLineLimit);
    EXPECT_EQ(Protocol::ReadAnnouncementEntry(entry).File, longest.File);
}
