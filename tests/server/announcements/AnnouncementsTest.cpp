// The announcements file and when its messages are due, without a service around them.
#include "Announcements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Steady = Announcements::Clock;

// Monday 14 December 2026 plus `days`, hh:mm, as a wall minute.
WallMinute Monday(int days, int hh, int mm) {
    // 2026-12-14 is day 20801 since 1970-01-01.
    return (20801 + days) * 1440 + hh * 60 + mm;
}

// Text holds exactly one section, so a case ends either as one entry and no refusal or as no entry
// and one refusal; Accepted picks which.
struct ParseCase {
    const char* Name;
    const char* Text;
    bool Accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.Name;
}

class AnnouncementParsing : public ::testing::TestWithParam<ParseCase> {};

// Both lists are counted, so a bad section that still yields an entry, or one that is reported
// twice, fails as well.
TEST_P(AnnouncementParsing, KeepsGoodSectionsAndLogsEachBadOneOnce) {
    const auto list = ParseAnnouncements(GetParam().Text);
    EXPECT_EQ(list.Entries.size(), GetParam().Accepted ? 1u : 0u);
    EXPECT_EQ(list.Refused.size(), GetParam().Accepted ? 0u : 1u);
}

// The accepted rows cover both line endings, upper case in a key and a day, quotes around a file
// name with a space, and the low limits at=0000 and latest=0. Each refused row carries its fault
// in an otherwise plain section, so the fault named by the row is what refuses it. The lambda
// turns Name into the test's name, which has to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sections, AnnouncementParsing,
    ::testing::Values(ParseCase{"EveryTracks", "[a]\r\nfile=a.wav\r\nevery_tracks=5\r\n", true},
                      ParseCase{"EveryMinutes",
                                "[a]\nfile=a.wav\nevery_minutes=30\nmode=duck\nduck_db=9\n", true},
                      ParseCase{"AtWithDays", "[a]\nFILE=a.wav\nat=2345\ndays=mon,Sat\nlatest=0\n",
                                true},
                      ParseCase{"QuotedName", "[a]\nfile=\"two words.mp3\"\nat=0000\n", true},
                      ParseCase{"NoFile", "[a]\nevery_tracks=5\n", false},
                      ParseCase{"NoTrigger", "[a]\nfile=a.wav\n", false},
                      ParseCase{"TwoTriggers", "[a]\nfile=a.wav\nevery_tracks=5\nat=1000\n", false},
                      ParseCase{"SlashInFile", "[a]\nfile=../a.wav\nevery_tracks=5\n", false},
                      ParseCase{"DotDot", "[a]\nfile=..\nevery_tracks=5\n", false},
                      ParseCase{"Backslash", "[a]\nfile=..\\a.wav\nevery_tracks=5\n", false},
                      ParseCase{"ZeroTracks", "[a]\nfile=a.wav\nevery_tracks=0\n", false},
                      ParseCase{"SignedMinutes", "[a]\nfile=a.wav\nevery_minutes=+5\n", false},
                      ParseCase{"HourOutOfRange", "[a]\nfile=a.wav\nat=2400\n", false},
                      ParseCase{"ShortTime", "[a]\nfile=a.wav\nat=900\n", false},
                      ParseCase{"UnknownDay", "[a]\nfile=a.wav\nat=0900\ndays=mon,xyz\n", false},
                      ParseCase{"EmptyDays", "[a]\nfile=a.wav\nat=0900\ndays=\n", false},
                      ParseCase{"UnknownMode", "[a]\nfile=a.wav\nat=0900\nmode=loud\n", false},
                      ParseCase{"DuckTooDeep", "[a]\nfile=a.wav\nat=0900\nduck_db=61\n", false},
                      ParseCase{"UnknownKey", "[a]\nfile=a.wav\nat=0900\nevery=3\n", false},
                      ParseCase{"EmptyName", "[]\nfile=a.wav\nat=0900\n", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Names are compared without regard to case, so [A] collides with [a]. It is the later section
// that is refused, and the message quotes its name as it was written.
TEST(AnnouncementParsing, AReusedNameIsLeftOutAndTheOthersStay) {
    const auto list = ParseAnnouncements("[a]\nfile=a.wav\nat=0900\n[b]\nfile=b.wav\nat=1000\n"
                                         "[A]\nfile=c.wav\nat=1100\n");
    ASSERT_EQ(list.Entries.size(), 2u);
    EXPECT_EQ(list.Entries[1].Name, "b");
    ASSERT_EQ(list.Refused.size(), 1u);
    EXPECT_EQ(list.Refused[0], "неверное объявление: [A] имя уже есть");
}

// Days has one bit per weekday, so 0x7F, seven set bits, means that a section without days= runs
// daily. AtMinute counts minutes from midnight: at=0905 becomes 9 * 60 + 5 = 545, not 905.
TEST(AnnouncementParsing, DefaultsAreBetweenTwelveDecibelsAndTwoMinutes) {
    const auto list = ParseAnnouncements("[a]\nfile=a.wav\nat=0905\n");
    ASSERT_EQ(list.Entries.size(), 1u);
    const auto& a = list.Entries[0];
    EXPECT_EQ(a.Play, Announcement::Mode::Between);
    EXPECT_EQ(a.DuckDb, 12);
    EXPECT_EQ(a.LatestSeconds, 120);
    EXPECT_EQ(a.AtMinute, 9 * 60 + 5);
    EXPECT_EQ(a.Days, 0x7F);
}

// Only Entries is passed on, so a section refused by the parser would just be absent: the texts
// given here must be valid. An empty state starts without earlier counts, and now is the minute
// from which the triggers are judged.
void Configure(Announcements& announcements, const char* text, WallMinute now,
               std::string_view state = {}) {
    announcements.Configure(ParseAnnouncements(text).Entries, state, now);
}

// TakeBetween hands over one waiting message per call and removes it, which is what ends the loop.
// A second call therefore returns only what has come due since the first.
std::vector<std::string> TakeAllBetween(Announcements& a) {
    std::vector<std::string> names;
    while (const auto due = a.TakeBetween())
        names.push_back(due->Name);
    return names;
}

// DueAtTrackEnd looks ahead: before end 3 only two ends are counted, yet it already answers true
// because the coming end completes the three. TrackEnded then makes the message available. It is
// taken inside the loop, so that the question before end 4 is answered false again.
TEST(AnnouncementTriggers, EveryThirdTrackEnd) {
    Announcements a;
    Configure(a, "[j]\nfile=j.wav\nevery_tracks=3\n", Monday(0, 10, 0));
    const auto now = Steady::now();
    std::vector<int> due;
    for (int end = 1; end <= 7; ++end) {
        EXPECT_EQ(a.DueAtTrackEnd(), end % 3 == 0) << "before end " << end;
        a.TrackEnded(Monday(0, 10, 0), true, now);
        if (!TakeAllBetween(a).empty())
            due.push_back(end);
    }
    EXPECT_EQ(due, (std::vector<int>{3, 6}));
}

TEST(AnnouncementTriggers, CountsSurviveARestartThroughTheState) {
    const char* text = "[j]\nfile=j.wav\nevery_tracks=3\n[m]\nfile=m.wav\nevery_minutes=10\n";
    Announcements first;
    Configure(first, text, Monday(0, 10, 0));
    first.TrackEnded(Monday(0, 10, 0), true, Steady::now());
    first.TrackEnded(Monday(0, 10, 1), true, Steady::now());
    first.Check(Monday(0, 10, 4), true, Steady::now());
    // Reading the changed mark also clears it, so one change is reported once.
    EXPECT_TRUE(first.TakeChanged());
    EXPECT_FALSE(first.TakeChanged());

    // The track count goes on; the minutes count from the moment the music plays again.
    Announcements second;
    // The state carries two counted track ends. The minutes begin at the Check of 10:06, so ten of
    // them are complete at 10:16 and 10:15 is still one short.
    Configure(second, text, Monday(0, 10, 6), first.StateText());
    second.Check(Monday(0, 10, 6), true, Steady::now());
    second.Check(Monday(0, 10, 15), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(second).empty());
    second.Check(Monday(0, 10, 16), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(second), std::vector<std::string>{"m"});
    // A single end is enough here, since it is the third after the two restored ones.
    second.TrackEnded(Monday(0, 10, 16), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(second), std::vector<std::string>{"j"});
}

// The stop at 9:10 discards the ten minutes already counted. The new count starts at 12:00 and is
// complete at 12:30; had the ten minutes been kept, the message would have been due at 12:20. With
// mode=duck it is fetched by TakeDucked and does not wait for a track end.
TEST(AnnouncementTriggers, EveryMinutesCountsFromTheMomentTheMusicPlaysAgain) {
    Announcements a;
    Configure(a, "[offer]\nfile=o.wav\nevery_minutes=30\nmode=duck\n", Monday(0, 9, 0));
    a.Check(Monday(0, 9, 0), true, Steady::now());
    a.Check(Monday(0, 9, 10), false, Steady::now()); // stopped, or the shop closed
    a.Check(Monday(0, 12, 0), true, Steady::now());
    EXPECT_FALSE(a.TakeDucked(Steady::now()));
    a.Check(Monday(0, 12, 29), true, Steady::now());
    EXPECT_FALSE(a.TakeDucked(Steady::now()));
    a.Check(Monday(0, 12, 30), true, Steady::now());
    EXPECT_TRUE(a.TakeDucked(Steady::now()));
}

// Replace has to take its own minute as the starting point. Measured from Configure on day 0 at
// 9:00, the 9:30 of the days in between would count as passed, and the first Check would play a
// message that was added only after that time of day.
TEST(AnnouncementTriggers, AnAddedAtMessageCountsOnlyItsFutureMinutes) {
    Announcements a;
    Configure(a, "", Monday(0, 9, 0));
    // The list stays empty for days, so nothing looks at the clock; then one is added.
    a.Replace(ParseAnnouncements("[c]\nfile=c.wav\nat=0930\n").Entries, Monday(3, 10, 0));
    a.Check(Monday(3, 10, 1), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    a.Check(Monday(4, 9, 30), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(a), std::vector<std::string>{"c"});
}

// The name stays the same while the trigger changes from tracks to minutes. Sixty minutes from the
// Replace at 9:00 end at 10:00; counting from 8:00 would make it due at once, and counting from
// the Check at 9:01 would make it a minute late.
TEST(AnnouncementTriggers, AChangedTriggerCountsAfreshFromTheChange) {
    Announcements a;
    Configure(a, "[o]\nfile=o.wav\nevery_tracks=1000\n", Monday(0, 8, 0));
    a.Check(Monday(0, 8, 0), true, Steady::now());
    a.Replace(ParseAnnouncements("[o]\nfile=o.wav\nevery_minutes=60\n").Entries, Monday(0, 9, 0));
    a.Check(Monday(0, 9, 1), true, Steady::now());
    a.Check(Monday(0, 9, 59), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    a.Check(Monday(0, 10, 0), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(a), std::vector<std::string>{"o"});
}

TEST(AnnouncementTriggers, AtFiresOnceOnItsDaysAndNotAgainWhenTheClockIsSetBack) {
    Announcements a;
    Configure(a, "[c]\nfile=c.wav\nat=2045\ndays=mon,wed\n", Monday(0, 20, 40));
    a.Check(Monday(0, 20, 44), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    a.Check(Monday(0, 20, 45), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(a), std::vector<std::string>{"c"});
    // Going back to 20:43 and on to 20:46 crosses 20:45 a second time on the same day, which must
    // not fire the message again.
    a.Check(Monday(0, 20, 43), true, Steady::now()); // set back
    a.Check(Monday(0, 20, 46), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    // Tuesday is not one of its days; Wednesday is, and a jump over the minute fires it late.
    a.Check(Monday(1, 20, 50), true, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    // The previous Check was on Tuesday at 20:50, so Wednesday's 20:45 lies between the two and
    // fires, 45 minutes late.
    a.Check(Monday(2, 21, 30), true, Steady::now());
    EXPECT_EQ(TakeAllBetween(a), std::vector<std::string>{"c"});
}

// A time that passes while nothing plays is lost: the Check at 10:01 does not catch up on 10:00. A
// track end reported as not playing is not counted either, or every_tracks=1 would be due at once.
TEST(AnnouncementTriggers, NothingIsDueWhileTheMusicDoesNotPlay) {
    Announcements a;
    Configure(a, "[c]\nfile=c.wav\nat=1000\n[j]\nfile=j.wav\nevery_tracks=1\n", Monday(0, 9, 59));
    a.Check(Monday(0, 10, 0), false, Steady::now());
    a.Check(Monday(0, 10, 1), true, Steady::now());
    a.TrackEnded(Monday(0, 10, 1), false, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
    // What waited when the music stopped is dropped.
    a.TrackEnded(Monday(0, 10, 1), true, Steady::now());
    a.Check(Monday(0, 10, 2), false, Steady::now());
    EXPECT_TRUE(TakeAllBetween(a).empty());
}

// The wait is measured on the steady clock from the Check that made the message due, and the limit
// is inclusive: 59 seconds are too few, 60 are enough. Adding seconds to a fixed time point spares
// the test any sleeping.
TEST(AnnouncementTriggers, AnAtMessageBetweenTracksIsDuckedAfterItsLatest) {
    Announcements a;
    Configure(a, "[c]\nfile=c.wav\nat=1000\nlatest=60\n", Monday(0, 9, 59));
    const auto then = Steady::now();
    a.Check(Monday(0, 10, 0), true, then);
    EXPECT_TRUE(a.DueAtTrackEnd());
    EXPECT_FALSE(a.TakeDucked(then + std::chrono::seconds(59)));
    const auto ducked = a.TakeDucked(then + std::chrono::seconds(60));
    ASSERT_TRUE(ducked);
    // The section asked for no ducking, so the returned message itself has to say that it is now
    // to be ducked. Taking it also ends its wait for a track end, or it would play twice.
    EXPECT_EQ(ducked->Play, Announcement::Mode::Duck);
    EXPECT_FALSE(a.DueAtTrackEnd());
}

} // namespace
