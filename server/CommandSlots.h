#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The command mailbox: 51 slots, taken in the order the lines arrived. A line that finds every
// slot taken waits in its connection's queue behind the lines before it, and moves into a slot as
// one frees; only a line past its connection's queue, or past all queues together, is refused. So
// lines from one connection run in the order they were sent, and across connections in the order
// they arrived.
class CommandSlots {
public:
    static constexpr std::size_t Count = 51;
    // What one connection may have waiting beyond the slots: a burst of a hundred lines fits; a
    // flood can neither take the memory nor hold the other connections back for long (each
    // line waits a cycle).
    static constexpr std::size_t QueueLines = 64;
    static constexpr std::size_t QueueBytes = 64 * 1024;
    // And all connections together: what waits is worked off within minutes, however many of
    // them there are.
    static constexpr std::size_t QueueTotal = 512;

    struct Command {
        std::string Line;
        std::uint64_t Sender = 0; // the connection it came from
    };

    enum class Outcome {
        Stored, // in a slot
        Queued, // waits in its connection's queue
        Refused // empty, or its connection's queue or all queues are full: dropped
    };

    Outcome Put(std::string line, std::uint64_t sender);

    // The oldest line; a queued one moves into the slot it frees.
    std::optional<Command> Take();

    // Lines in the slots and in the queues.
    std::size_t Waiting() const;

private:
    struct Backlog {
        std::size_t Lines = 0;
        std::size_t Bytes = 0;
    };

    /** This lock protects every field below. */
    mutable std::mutex Lock;
    std::array<Command, Count> Slots; // a ring: Used lines from Head on, oldest first
    std::size_t Head = 0;
    std::size_t Used = 0;
    std::deque<Command> Queued;                      // behind the slots, in arrival order
    std::map<std::uint64_t, Backlog> QueuedBySender; // what each connection has in Queued
};
