// The window system itself: the instance, test hooks, start-up, the display back-end, screens and handle lookups.

#include "Platform/Windows/CWindowSystemInternal.h"

#ifdef QUELLAN_WITH_X11
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tul {

using namespace WindowCodes;

CWindowSystem& CWindowSystem::get()
{
    // The static's initialiser runs once, even with several threads calling, and starts the
    // back-end before any caller gets the instance. Start-up code must use the reference passed to
    // it, since calling get() from there would re-enter the initialisation.
    static CWindowSystem* const system = [] {
        auto* made = new CWindowSystem;
        made->startChosenBackEnd();
        return made;
    }();
    return *system;
}

CWindowSystem::CWindowSystem() : screens{{0, 0, 1920, 1080}}
{
    // Each pump of the main queue ends by calling drawAtPumpEnd with this instance.
    CEventQueue::getMainQueue().setPumpEndTask(&drawAtPumpEnd, this);
}

void CWindowSystem::failNext(EOperation operation, int32_t status, int skip)
{
    std::lock_guard hold(mutex);
    // Arming an operation again replaces its earlier status and skip count.
    failures[int(operation)] = {status, skip};
}

int32_t CWindowSystem::takeFailure(EOperation operation)
{
    std::lock_guard hold(mutex);
    CFailure& failure = failures[int(operation)];
    // With skip 2, two calls return 0 and count down to 0; the third falls through to the status.
    if (failure.status && failure.skip > 0) {
        --failure.skip;
        return 0;
    }
    // The exchange clears the entry as it reads it, so a failure is reported once; an unarmed
    // entry gives 0.
    return std::exchange(failure, {}).status;
}

int CWindowSystem::getWindowCount() const
{
    std::lock_guard hold(mutex);
    return int(windows.size());
}

int CWindowSystem::getControlCount() const
{
    std::lock_guard hold(mutex);
    return int(controls.size());
}

int CWindowSystem::getHandlerCount() const
{
    std::lock_guard hold(mutex);
    return int(handlers.size());
}

int CWindowSystem::getGroupCount() const
{
    std::lock_guard hold(mutex);
    // Groups the system makes for window classes are left out, as they are never released.
    return int(std::count_if(groups.begin(), groups.end(), [](const auto& entry) { return !entry.second->isClassGroup; }));
}

uint64_t CWindowSystem::takeHandle()
{
    std::lock_guard hold(mutex);
    // Incremented before use, so the first handle is 1 and 0 stays free to mean none.
    return ++lastHandle;
}

#ifdef QUELLAN_WITH_X11
namespace {

// The X11 back-end's library sits beside this one; it is loaded (with the X
// libraries it needs) and started only when a process asks for it, and stays
// loaded for the process.
bool startX11BackEnd(CWindowSystem& system, std::string& error)
{
    // Looking up this function's own address finds the library that contains this code, not the
    // running program.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&startX11BackEnd), &self) || !self.dli_fname) {
        error = "the window system's library has no file name";
        return false;
    }
    std::string path = self.dli_fname;
    // Keeps the directory with its slash: "/a/b/lib.so" becomes "/a/b/". Without a slash, npos + 1
    // is 0 and the whole path is erased, so dlopen searches by bare name.
    path.erase(path.find_last_of('/') + 1);
    path += QUELLAN_X11_BACK_END;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using CStart = bool (*)(CWindowSystem&, std::string&);
    const auto start = library ? reinterpret_cast<CStart>(dlsym(library, "tulStartX11BackEndForProcess")) : nullptr;
    if (!start) {
        // Covers a failed dlopen as well as a failed dlsym; dlerror may return null, hence the
        // fallback text.
        const char* reason = dlerror();
        error = reason ? reason : path + " has no start entry";
        return false;
    }
    return start(system, error);
}

} // namespace
#endif

// The lines below are the running program's own, as its other lines are
// ("quellan-host: ..."): the window system is a library of every program
// that shows editors.
void CWindowSystem::startChosenBackEnd()
{
    const char* program = program_invocation_short_name;
    const char* chosen = std::getenv("QUELLAN_WINDOW_SYSTEM");
    // Unset, empty and "headless" all mean no display and print nothing.
    if (!chosen || !*chosen || std::string(chosen) == "headless")
        return;
#ifdef QUELLAN_WITH_X11
    if (std::string(chosen) == "x11") {
        std::string error;
        if (!startX11BackEnd(*this, error))
            std::fprintf(stderr, "%s: no X11 window system (%s); the windows stay headless\n", program, error.c_str());
        return;
    }
#endif
    // Also reached for "x11" when the build lacks that back-end.
    std::fprintf(stderr, "%s: no window system \"%s\" in this build; the windows stay headless\n", program, chosen);
}

void CWindowSystem::setBackEnd(CWindowBackEnd* newBackEnd)
{
    // Held for the whole replay, so no window can change between being listed and being mirrored.
    // The lock is recursive, so the back-end may read the window system from these calls.
    std::lock_guard hold(mutex);
    backEnd = newBackEnd;
    if (!backEnd)
        return;
    // Back to front, so that the display stacks them as here.
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
        // Relies on every handle in zOrder having an entry in windows; at() throws otherwise.
        const CWindow& entry = *windows.at(*it);
        backEnd->windowCreated(*it, entry.windowClass, entry.attributes, entry.content);
        if (entry.hostPane)
            if (const CControl* pane = findControlLocked(entry.hostPane)) {
                // Global bounds become content-relative by subtracting the content's origin: a
                // pane at 110 in content starting at 100 is reported at 10.
                const CWindowRect bounds = controlGlobalLocked(*pane);
                backEnd->hostPaneCreated(*it, entry.hostPane,
                                         {bounds.left - entry.content.left, bounds.top - entry.content.top,
                                          bounds.right - entry.content.left, bounds.bottom - entry.content.top});
            }
        // windowCreated announces a hidden window, so only shown ones need a second call.
        if (entry.visible)
            backEnd->windowShown(*it, true);
    }
    if (!cursorVisible)
        backEnd->cursorShown(false);
}

CWindowBackEnd* CWindowSystem::getBackEnd() const
{
    std::lock_guard hold(mutex);
    return backEnd;
}

void CWindowSystem::setScreens(const std::vector<CWindowRect>& newScreens)
{
    std::lock_guard hold(mutex);
    // Only the list is replaced; existing windows keep their places.
    screens = newScreens;
}

std::vector<CWindowRect> CWindowSystem::getScreens() const
{
    std::lock_guard hold(mutex);
    return screens;
}

CWindowSystem::CWindow* CWindowSystem::findWindowLocked(WindowRef window) const
{
    // The caller must hold the mutex for as long as it uses the pointer, since the map owns the
    // window and disposal frees it.
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

CWindowSystem::CControl* CWindowSystem::findControlLocked(ControlRef control) const
{
    const auto found = controls.find(control);
    return found == controls.end() ? nullptr : found->second.get();
}

} // namespace tul
