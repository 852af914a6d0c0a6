#pragma once

namespace Platform {

// Puts the calling thread in the background: it runs only on CPU time nothing else wants and
// reads the disk only when nothing else does. Best effort: what the system refuses is skipped.
void LowerThreadPriority() noexcept;

} // namespace Platform
