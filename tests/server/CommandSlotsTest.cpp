/*
 * Checks a fixed set of slots for waiting command lines, where Put fills the lowest free slot and
 * Take empties the lowest occupied one. The order is therefore by slot and not by arrival, and a
 * full set refuses new lines.
 */
#include "CommandSlots.h"

#include <gtest/gtest.h>

TEST(CommandSlots, FillsLowestFreeAndTakesLowestOccupied) {
    CommandSlots slots;
    ASSERT_TRUE(slots.Put("A"));
    ASSERT_TRUE(slots.Put("B"));
    ASSERT_TRUE(slots.Put("C"));
    EXPECT_EQ(slots.Take(), "A");
    ASSERT_TRUE(slots.Put("D")); // lands in the slot A left
    EXPECT_EQ(slots.Take(), "D");
    EXPECT_EQ(slots.Take(), "B");
    EXPECT_EQ(slots.Take(), "C");
    EXPECT_EQ(slots.Take(), std::nullopt);
}

TEST(CommandSlots, DropsALineWhenAllSlotsAreTakenAndNeverStoresAnEmptyOne) {
    CommandSlots slots;
    EXPECT_FALSE(slots.Put(""));
    for (std::size_t i = 0; i < CommandSlots::Count; ++i)
        ASSERT_TRUE(slots.Put("cmd " + std::to_string(i)));
    EXPECT_FALSE(slots.Put("one too many"));
    EXPECT_EQ(slots.Waiting(), 51u);
    EXPECT_EQ(slots.Take(), "cmd 0");
    // "late" reuses slot 0, just emptied, so it comes out ahead of "cmd 1", which has waited
    // longer.
    EXPECT_TRUE(slots.Put("late"));
    EXPECT_EQ(slots.Take(), "late");
}
