/*
 * Pins down the order and the limits of CommandSlots, the buffer that holds command lines until
 * they are taken one at a time. A line goes into a free slot (Stored), else into its connection's
 * queue (Queued), else it is turned away (Refused). Take hands lines out in arrival order across
 * slots and queues alike. The queue tests fill the slots first, since nothing is queued before
 * that, and they count with the class's own constants.
 */
#include "CommandSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = CommandSlots::Outcome;

std::vector<std::string> TakeAll(CommandSlots& slots) {
    std::vector<std::string> lines;
    while (const auto command = slots.Take())
        lines.push_back(command->Line);
    return lines;
}

} // namespace

TEST(CommandSlots, TakesLinesInTheOrderTheyArrivedEvenWhenATakeFreesASlotMidBurst) {
    CommandSlots slots;
    ASSERT_EQ(slots.Put("vol 1", 1), Outcome::Stored);
    ASSERT_EQ(slots.Put("vol 2", 1), Outcome::Stored);
    ASSERT_EQ(slots.Put("vol 3", 1), Outcome::Stored);
    EXPECT_EQ(slots.Take()->Line, "vol 1");
    ASSERT_EQ(slots.Put("vol 4", 1), Outcome::Stored); // the first slot is free again
    ASSERT_EQ(slots.Put("vol 5", 2), Outcome::Stored);
    // "vol 4" may sit in the slot that "vol 1" left, ahead of "vol 2" and "vol 3", so taking by
    // slot position instead of by arrival would hand it out too early.
    EXPECT_EQ(TakeAll(slots), (std::vector<std::string>{"vol 2", "vol 3", "vol 4", "vol 5"}));
    EXPECT_EQ(slots.Put("", 1), Outcome::Refused);
    EXPECT_EQ(slots.Waiting(), 0u);
}

TEST(CommandSlots, LinesPastTheSlotsWaitInTheirConnectionsQueueAndKeepTheirPlace) {
    CommandSlots slots;
    for (std::size_t i = 0; i < CommandSlots::Count; ++i)
        ASSERT_EQ(slots.Put("a " + std::to_string(i), 1), Outcome::Stored);
    // Every slot is taken: later lines of both connections wait, in arrival order.
    ASSERT_EQ(slots.Put("a late", 1), Outcome::Queued);
    ASSERT_EQ(slots.Put("b late", 2), Outcome::Queued);
    ASSERT_EQ(slots.Put("a later", 1), Outcome::Queued);
    EXPECT_EQ(slots.Waiting(), CommandSlots::Count + 3);
    // A slot that frees goes to the oldest waiting line, not to a line that arrives after it.
    EXPECT_EQ(slots.Take()->Line, "a 0");
    EXPECT_EQ(slots.Put("b last", 2), Outcome::Queued);
    const auto lines = TakeAll(slots);
    // One line was taken and one put since the count above, so Count + 3 remain: Count - 1 from
    // the slots, then the four that had to queue.
    ASSERT_EQ(lines.size(), CommandSlots::Count + 3);
    EXPECT_EQ(lines.front(), "a 1");
    EXPECT_EQ(std::vector(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"a late", "b late", "a later", "b last"}));
}

TEST(CommandSlots, OnlyALineBeyondItsConnectionsQueueIsRefused) {
    CommandSlots slots;
    // The first Count lines fill the slots, the next QueueLines fill connection 1's queue to its
    // limit.
    for (std::size_t i = 0; i < CommandSlots::Count + CommandSlots::QueueLines; ++i)
        ASSERT_NE(slots.Put("vsa 0900=" + std::to_string(i), 1), Outcome::Refused) << i;
    EXPECT_EQ(slots.Put("one too many", 1), Outcome::Refused);
    // Another connection's queue still has room, and so has the first one's after a take.
    EXPECT_EQ(slots.Put("trs pau", 2), Outcome::Queued);
    ASSERT_EQ(slots.Take()->Line, "vsa 0900=0");
    EXPECT_EQ(slots.Put("vsd 0900", 1), Outcome::Queued);
    const auto lines = TakeAll(slots);
    // Count + QueueLines lines, less the one taken, plus one from each connection.
    EXPECT_EQ(lines.size(), CommandSlots::Count + CommandSlots::QueueLines + 1);
    EXPECT_EQ(lines[lines.size() - 2], "trs pau");
    EXPECT_EQ(lines.back(), "vsd 0900");
}

TEST(CommandSlots, AQueueIsBoundedInBytesToo) {
    CommandSlots slots;
    for (std::size_t i = 0; i < CommandSlots::Count; ++i)
        ASSERT_EQ(slots.Put("x", 1), Outcome::Stored);
    const std::string big(16000, 'b');
    std::size_t queued = 0;
    // Ends at the first refusal, so `queued` is the number of whole 16000-byte lines that fit,
    // which is why the division below rounds down.
    while (slots.Put(big, 1) == Outcome::Queued)
        ++queued;
    EXPECT_EQ(queued, CommandSlots::QueueBytes / big.size());
    EXPECT_EQ(slots.Put("small", 2), Outcome::Queued);
}

TEST(CommandSlots, AllQueuesTogetherAreBoundedSoWhatWaitsIsWorkedOffInMinutes) {
    CommandSlots slots;
    std::uint64_t sender = 1;
    for (std::size_t i = 0; i < CommandSlots::Count; ++i)
        ASSERT_EQ(slots.Put("x", sender), CommandSlots::Outcome::Stored);
    // A new sender for each line keeps every connection's own queue at one line, so only the
    // common limit can refuse the next.
    for (std::size_t i = 0; i < CommandSlots::QueueTotal; ++i)
        ASSERT_EQ(slots.Put("y", ++sender), CommandSlots::Outcome::Queued); // one each
    EXPECT_EQ(slots.Put("z", ++sender), CommandSlots::Outcome::Refused);
    slots.Take();
    // The same sender succeeds after one take: the refusal was about the total, not about the
    // connection.
    EXPECT_EQ(slots.Put("z", sender), CommandSlots::Outcome::Queued);
}
