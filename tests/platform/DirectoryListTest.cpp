/*
 * Fills a directory with plain, hidden and line-broken names and checks which of them the listing
 * returns, in what order, and what it counts.
 */
#include "DirectoryList.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Platform::ListDirectory;
using TestSupport::MakeDirectory;
using TestSupport::TempDir;
using TestSupport::WriteFile;

TEST(ListDirectory, LeavesOutNamesWithALineBreakAndCountsThem) {
    TempDir root;
    for (const char* name : {"b.wav", "A.wav", "line\nfeed.wav", "carriage\rreturn.wav",
                             "both\r\n.wav", ".hidden", "trailing\n"})
        WriteFile(root / name, "x");
    MakeDirectory(root / "Sub\nfolder");
    MakeDirectory(root / "sub");
    // A wrong starting value, so that a count never written is noticed.
    std::size_t unlisted = 99;
    EXPECT_THAT(ListDirectory(root.Path(), &unlisted),
                ::testing::ElementsAre("A.wav", "b.wav", "sub"));
    // Four files and one folder; ".hidden" is left out too but not counted.
    EXPECT_EQ(unlisted, 5u);
    EXPECT_THAT(ListDirectory(root.Path()), ::testing::ElementsAre("A.wav", "b.wav", "sub"));
    ListDirectory(root / "missing", &unlisted);
    EXPECT_EQ(unlisted, 0u);
}

} // namespace
