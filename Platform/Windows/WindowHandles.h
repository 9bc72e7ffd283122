#pragma once

#include <cstdint>

namespace tul {

// Handles of windows, controls, event handlers and window groups (and of
// the file dialogs): drawn from one counter of the window system, never 0
// and never reused, so a stale handle is refused instead of reaching a newer
// object. A header of its own for the interfaces that only pass them on, as
// a host's calls to an editor view do.
using WindowRef = uint64_t;
using ControlRef = uint64_t;
using EventHandlerRef = uint64_t;
using WindowGroupRef = uint64_t;

} // namespace tul
