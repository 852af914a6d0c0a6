#include "Announcement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EntryCase {
    const char* Line;
    const char* Written; // empty: refused
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << '"' << c.Line << '"';
}

class AnnouncementEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(AnnouncementEntries, ReadBackInTheirOneWrittenForm) {
    const auto entry = Protocol::ParseAnnouncementEntry(GetParam().Line);
    const std::string written = GetParam().Written;
    ASSERT_EQ(entry.has_value(), !written.empty());
    if (!entry)
        return;
    EXPECT_EQ(Protocol::FormatAnnouncementEntry(*entry), written);
    // The written form reads back to itself.
    const auto again = Protocol::ParseAnnouncementEntry(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(Protocol::FormatAnnouncementEntry(*again), written);
}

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
