#pragma once

#include <cstdint>
#include <vector>

namespace tul {

struct CWindowRect;

// A display behind the window system: it mirrors the windows that the
// window system keeps (their place, visibility, stacking and framebuffers)
// on a real display and feeds the display's input back through the window
// system's inject calls, so that everything above sees the same calls and
// events as headless.
//
// The window system calls these while it holds its lock, from whatever
// thread made the change (the paints from the main thread). An
// implementation may read the window system from them (its lock is
// re-entrant) but must never wait for a lock of its own that it holds while
// calling the window system: the window system's lock comes first.
class CWindowBackEnd {
public:
    virtual ~CWindowBackEnd() = default;

    // A new window, hidden; content in global pixels.
    virtual void windowCreated(uint64_t window, uint32_t windowClass, uint32_t attributes, const CWindowRect& content) = 0;
    // The user pane of a harness host window, in the window's content.
    virtual void hostPaneCreated(uint64_t window, uint64_t pane, const CWindowRect& paneInContent) = 0;
    virtual void windowDisposed(uint64_t window) = 0;
    virtual void windowShown(uint64_t window, bool shown) = 0;
    // The content moved or changed size (a new size has a new framebuffer).
    virtual void windowBoundsChanged(uint64_t window, const CWindowRect& content) = 0;
    // The windows front to back, after a change of their order.
    virtual void windowsRestacked(const std::vector<uint64_t>& frontToBack) = 0;
    // The window's framebuffer was painted; main thread.
    virtual void windowPainted(uint64_t window) = 0;
    virtual void cursorShown(bool shown) = 0;
    // The program moved the pointer; the display must not report it back
    // as a move.
    virtual void cursorWarped(double x, double y) = 0;
};

} // namespace tul
