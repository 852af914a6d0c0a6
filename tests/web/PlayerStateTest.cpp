// What the bridge keeps of the service's lines, and the lines a late page gets for it.
#include "PlayerState.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: lines go in through Apply, and Snapshot must give back exactly the
// listed lines.
struct Case {
    // Also becomes part of the test's name once other characters turn into underscores, so two
    // names that differ only in punctuation or spaces would collide, and gtest needs them unique.
    const char* Name;
    // Applied in this order, which matters: a later line can replace or delete what an earlier one
    // left.
    std::vector<std::string> Received;
    // Order counts here too, and it is the snapshot's own, not that of arrival: "trs sto" received
    // before "shu 1" still comes after it. Even with nothing received, "fcl " and "tra " are
    // expected.
    std::vector<std::string> Snapshot;
};

class Kept : public ::testing::TestWithParam<Case> {};

} // namespace

// Each row starts from a fresh state, so no row depends on another or on the order they run in.
TEST_P(Kept, AsANewClientWouldGetIt) {
    TPlayerState state;
    for (const auto& line : GetParam().Received)
        state.Apply(line);
    // Compares whole vectors, so a surplus, missing or misplaced line fails as much as a wrong
    // one.
    EXPECT_EQ(state.Snapshot(), GetParam().Snapshot);
}

// Deletion counts from zero: after "sha 1", "sha 2", "sha 3", "shd 1" removes "sha 2", while 5, x
// and -1 leave the list alone. A rejected value does not clear the one before it: "cfd 2.50" is
// kept as 2.5 although "cfd 11" and "cfd x" follow. In the last row 300 characters shrink to 255,
// and a bare "fad" comes back with a space and an empty argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, Kept,
    ::testing::Values(
        Case{"nothing yet", {}, {"fcl ", "tra "}},
        Case{"a whole on-connect sequence, in its order",
             {"vol 30000", "fcl ", "fad Demo", "fad Jazz", "fcu Demo", "tra 01 First.wav", "shu 0",
              "trs ply", "sha 108301200Jazz", "hrs mon=0900-2000", "vsa 0900=18000"},
             {"vol 30000", "fcl ", "fad Demo", "fad Jazz", "fcu Demo", "tra 01 First.wav", "shu 0",
              "trs ply", "sha 108301200Jazz", "hrs mon=0900-2000", "vsa 0900=18000"}},
        Case{"a new folder list replaces the old one",
             {"fcl ", "fad A", "fad B", "fcl", "fad C", "fcu C"},
             {"fcl ", "fad C", "fcu C", "tra "}},
        Case{"deletes by index; an index with no entry or no number deletes nothing",
             {"sha 1", "sha 2", "sha 3", "shd 1", "shd 5", "shd x", "shd -1"},
             {"fcl ", "tra ", "sha 1", "sha 3"}},
        Case{"the latest of each value; a volume that is no number is not kept",
             {"vol 1", "vol 2", "vol x", "tra a", "tra b", "trs pau", "trs sto", "shu 1"},
             {"vol 2", "fcl ", "tra b", "shu 1", "trs sto"}},
        Case{"the crossfade as the service would write it; one that does not read is not kept",
             {"cfd 2.50", "cfd 11", "cfd x"},
             {"fcl ", "tra ", "cfd 2.5"}},
        Case{"hours back to all day and removed steps are gone, the rest in week order",
             {"hrs sun=closed", "hrs tue=closed", "hrs mon=0900-2000", "hrs mon=", "vsa sat.0730=5",
              "vsa 0900=1", "vsa 0900=2", "vsd sat.0730", "hrs xyz=closed", "vsa 2400=1"},
             {"fcl ", "tra ", "hrs tue=closed", "hrs sun=closed", "vsa 0900=2"}},
        Case{"special days by key, a removed one gone, one that does not read not kept",
             {"dta 2026-12-24=closed", "dta --12-25=closed", "dta 2026-12-24=0900-1400;folder=X",
              "dta 2026-12-31..2027-01-01=folder=Y", "dtd 2026-12-31..2027-01-01",
              "dta 2026-02-30=closed", "dtd --12-26"},
             {"fcl ", "tra ", "dta --12-25=closed", "dta 2026-12-24=0900-1400;folder=X"}},
        Case{"announcements once per name without regard to case, in the service's order; the "
             "message that plays only while it plays",
             {"ana a;file=a.wav;every_tracks=5;mode=between", "ana b;file=b.wav;at=0900",
              "ana A;file=c.wav;every_minutes=30;mode=duck;duck_db=12", "ana bad;file=../x;at=0900",
              "anc b", "and B", "ana c;file=c.wav;at=1000", "anc x", "anc "},
             {"fcl ", "tra ", "ana A;file=c.wav;every_minutes=30;mode=duck;duck_db=12",
              "ana c;file=c.wav;at=1000"}},
        Case{"a message that plays",
             {"ana a;file=a.wav;every_tracks=5", "anc a"},
             {"fcl ", "tra ", "ana a;file=a.wav;every_tracks=5", "anc a"}},
        Case{"a lost output while it is lost, nothing once it is back",
             {"trs ply", "out lost no element \"pulsesinkk\""},
             {"fcl ", "tra ", "trs ply", "out lost no element \"pulsesinkk\""}},
        Case{"an output back is no line", {"out lost gone", "out ok"}, {"fcl ", "tra "}},
        Case{"the stream's latest state while a stream folder is chosen",
             {"stm live", "stm fallback"},
             {"fcl ", "tra ", "stm fallback"}},
        Case{"a stream folder left is no line", {"stm fallback", "stm off"}, {"fcl ", "tra "}},
        Case{"arguments cut as the desktop client cuts them, unknown names ignored",
             {"tra " + std::string(300, 'x'), "xyz 1", "fad"},
             {"fcl ", "fad ", "tra " + std::string(255, 'x')}}),
    [](const auto& info) {
        // gtest takes only ASCII letters, digits and underscores here, so "nothing yet" becomes
        // "nothing_yet".
        std::string name;
        // The cast to unsigned char below matters for names beyond ASCII: std::isalnum is
        // undefined for a negative char.
        for (const char c : std::string(info.param.Name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
