#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// What the service shell sees of the player thread: its two flags and the terminate request.
// Destroying the handle joins the thread.
struct PlayerThreadHandle {
    virtual bool Running() const = 0;
    virtual bool Finished() const = 0;
    virtual void Terminate() = 0;
    virtual ~PlayerThreadHandle() = default;
};

// Creates and starts a player thread whose track selection draws from a generator seeded
// with `seed`.
using PlayerThreadFactory = std::function<std::unique_ptr<PlayerThreadHandle>(std::uint32_t seed)>;
