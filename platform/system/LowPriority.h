#pragma once

namespace Platform {

// Puts the calling thread in the background: it runs only on CPU time nothing else wants and
// reads the disk only when nothing else does. Best effort: what the system refuses is skipped.
void LowerThreadPriority() noexcept;

// Puts the calling thread below the music's threads, yet still scheduled when every core is
// busy: for work that is judged by whether it keeps real time. Best effort, as above.
void LowerThreadPriorityKeepingPace() noexcept;

} // namespace Platform
