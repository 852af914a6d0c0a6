/*
 * Passes command lines from Put to Take through a ring of slots with an overflow queue behind it,
 * under one lock. Take refills the slot it frees from the queue's front, so the queue holds lines
 * only while the ring is full.
 */
#include "CommandSlots.h"

CommandSlots::Outcome CommandSlots::Put(std::string line, std::uint64_t sender) {
    if (line.empty())
        return Outcome::Refused;
    const std::lock_guard guard(Lock);
    // While anything is queued, a slot that frees belongs to the queue's oldest line.
    if (Used < Count && Queued.empty()) {
        // The index wraps: with Head 50 and Used 3 the line goes to slot 53 % 51 = 2.
        Slots[(Head + Used) % Count] = Command{std::move(line), sender};
        ++Used;
        return Outcome::Stored;
    }
    if (Queued.size() >= QueueTotal)
        return Outcome::Refused;
    auto& backlog = QueuedBySender[sender];
    if (backlog.Lines >= QueueLines || backlog.Bytes + line.size() > QueueBytes) {
        // The lookup above creates a missing entry; a sender with nothing queued must not leave an
        // empty one behind.
        if (backlog.Lines == 0)
            QueuedBySender.erase(sender);
        return Outcome::Refused;
    }
    ++backlog.Lines;
    backlog.Bytes += line.size();
    Queued.push_back(Command{std::move(line), sender});
    return Outcome::Queued;
}

std::optional<CommandSlots::Command> CommandSlots::Take() {
    const std::lock_guard guard(Lock);
    if (Used == 0)
        return std::nullopt;
    Command oldest = std::move(Slots[Head]);
    Slots[Head] = Command{};
    Head = (Head + 1) % Count;
    --Used;
    if (!Queued.empty()) {
        Command& next = Queued.front();
        const auto backlog = QueuedBySender.find(next.Sender);
        // The byte count is lowered before the line is moved into its slot, while its size is
        // still known.
        if (--backlog->second.Lines == 0)
            QueuedBySender.erase(backlog);
        else
            backlog->second.Bytes -= next.Line.size();
        Slots[(Head + Used) % Count] = std::move(next);
        ++Used;
        Queued.pop_front();
    }
    return oldest;
}

std::size_t CommandSlots::Waiting() const {
    const std::lock_guard guard(Lock);
    return Used + Queued.size();
}
