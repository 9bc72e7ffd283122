/*
 * Mirrors the window system's windows on an X display and feeds X input back to it. The window
 * system calls in to create, move, stack and paint; each call changes the matching X window and
 * flushes. In the other direction runOnce waits for X events, posts or timers, and handleEvent
 * turns X events into injected ones, which the main queue then delivers. Two maps tie window
 * handles to X windows, under a mutex of this class. Calls can arrive with the window system's
 * lock held, so this mutex is never held while calling the window system.
 */
#include "Platform/Windows/X11/CX11WindowBackEnd.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tul {

using namespace WindowCodes;

namespace {

// The virtual key codes of the keys without a character, by keysym; every
// other key carries NoVirtualKey, which no entry of the framework's key
// table has.
struct CKeysymKey {
    KeySym keysym;
    uint32_t virtualKey;
};
// keysymOfVirtualKey takes the first entry with a given code, so the main key has to stand before
// its keypad or shifted twin: 117 gives XK_Delete, not XK_KP_Delete.
constexpr CKeysymKey VirtualKeys[] = {
    {XK_BackSpace, 51}, {XK_Tab, 48},    {XK_ISO_Left_Tab, 48}, {XK_Return, 36},  {XK_KP_Enter, 76},
    {XK_Escape, 53},    {XK_Delete, 117}, {XK_KP_Delete, 117},  {XK_Home, 115},   {XK_KP_Home, 115},
    {XK_End, 119},      {XK_KP_End, 119}, {XK_Prior, 116},      {XK_KP_Prior, 116}, {XK_Next, 121},
    {XK_KP_Next, 121},  {XK_Left, 123},  {XK_KP_Left, 123},    {XK_Right, 124},  {XK_KP_Right, 124},
    {XK_Up, 126},       {XK_KP_Up, 126}, {XK_Down, 125},       {XK_KP_Down, 125},
};
constexpr uint32_t NoVirtualKey = 0xFFFF;

uint32_t virtualKeyOf(KeySym keysym)
{
    for (const CKeysymKey& entry : VirtualKeys)
        if (entry.keysym == keysym)
            return entry.virtualKey;
    return NoVirtualKey;
}

// The modifier bits that the modifier keys hold, the left key of each first.
struct CModifierKey {
    KeySym keysym;
    uint32_t modifier;
};
// These pairs have to agree with modifiersOf, which maps the state bits of the same keys: Ctrl
// stands for Command, Alt for Option and Super for Control. The first entry of each modifier is
// the one keysymOfModifier returns, so Option gives XK_Alt_L.
constexpr CModifierKey ModifierKeys[] = {
    {XK_Control_L, CmdKey},   {XK_Control_R, CmdKey},   {XK_Alt_L, OptionKey},   {XK_Alt_R, OptionKey},
    {XK_Meta_L, OptionKey},   {XK_Meta_R, OptionKey},   {XK_Shift_L, ShiftKey},  {XK_Shift_R, ShiftKey},
    {XK_Super_L, ControlKey}, {XK_Super_R, ControlKey},
};

// The modifier bit that a modifier key holds, 0 for other keys.
uint32_t modifierOfKey(KeySym keysym)
{
    for (const CModifierKey& entry : ModifierKeys)
        if (entry.keysym == keysym)
            return entry.modifier;
    return 0;
}

// Decodes UTF-8 one sequence at a time and skips bytes that cannot start or complete one. The
// bytes C3 A9 have one extra byte: 3 shifted by 6 and joined with 0x29 gives the unit 0x00E9.
std::u16string utf16Of(const char* utf8, int length)
{
    std::u16string text;
    for (int i = 0; i < length;) {
        const auto lead = uint8_t(utf8[i]);
        // The number of continuation bytes that the lead byte announces, or -1 if it is itself a
        // continuation byte.
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (extra < 0 || i + extra >= length) {
            // A stray continuation byte or a cut sequence: skip a byte.
            ++i;
            continue;
        }
        // The longer the sequence, the fewer bits the lead byte carries: the mask is 0x1F for one
        // extra byte, 0x0F for two and 0x07 for three.
        uint32_t code = extra ? lead & (0x3Fu >> extra) : lead;
        for (int k = 1; k <= extra; ++k)
            code = code << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        i += extra + 1;
        // Code points beyond 16 bits become a surrogate pair. For 0x1F600 the rest is 0xF600,
        // whose upper part 0x3D gives D83D and whose lower part 0x200 gives DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text += char16_t(0xD800 + (code >> 10));
            text += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            text += char16_t(code);
        }
    }
    return text;
}

// The loop's wake-up: one eventfd for the process, never closed, so that a
// post racing with the back-end's end never writes to a reused descriptor.
int wakeDescriptor()
{
    // Non-blocking, since runOnce reads it on every turn, also when nothing was posted.
    static const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return descriptor;
}

void wakeLoop(void*)
{
    // An eventfd takes values of eight bytes and adds them up, so several posts before the loop
    // wakes are cleared by one read.
    const uint64_t one = 1;
    // A full counter still wakes the loop; nothing to do on failure.
    [[maybe_unused]] const ssize_t written = write(wakeDescriptor(), &one, sizeof one);
}

// Where a pixel's colour goes in a TrueColor pixel value.
int shiftOf(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// The holder is allocated and never deleted, so the back-end is not torn down by static
// destruction at the end of the process.
std::unique_ptr<CX11WindowBackEnd>& processBackEnd()
{
    static auto* const backEnd = new std::unique_ptr<CX11WindowBackEnd>;
    return *backEnd;
}

} // namespace

std::unique_ptr<CX11WindowBackEnd> CX11WindowBackEnd::start(CWindowSystem& system, const char* displayName,
                                                            std::string& error)
{
    if (wakeDescriptor() < 0) {
        error = std::string("no eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    // Has to come before any other Xlib call, as it makes the display usable from several threads.
    XInitThreads();
    Display* opened = XOpenDisplay(displayName);
    if (!opened) {
        const char* name = displayName ? displayName : std::getenv("DISPLAY");
        error = std::string("cannot open the display \"") + (name ? name : "") + "\"";
        return nullptr;
    }
    std::unique_ptr<CX11WindowBackEnd> backEnd(new CX11WindowBackEnd(system, opened));
    // On failure the destructor closes the display. It leaves the window system alone, because
    // this back-end has not been attached yet.
    if (!backEnd->setUp(error))
        return nullptr;
    CEventQueue::getMainQueue().setPostWake(&wakeLoop, nullptr);
    // The screen is the display's.
    backEnd->headlessScreens = system.getScreens();
    system.setScreens({{0, 0, DisplayWidth(opened, backEnd->screen), DisplayHeight(opened, backEnd->screen)}});
    system.setBackEnd(backEnd.get());
    return backEnd;
}

// Once a back-end runs, further calls succeed without starting another. After a failure the holder
// is still empty, so the next call tries again.
bool CX11WindowBackEnd::startForProcess(CWindowSystem& system, std::string& error)
{
    if (processBackEnd())
        return true;
    processBackEnd() = start(system, nullptr, error);
    return processBackEnd() != nullptr;
}

CX11WindowBackEnd* CX11WindowBackEnd::getForProcess() { return processBackEnd().get(); }

// The entry the window system finds by name when it loads this library.
extern "C" __attribute__((visibility("default"))) bool tulStartX11BackEndForProcess(CWindowSystem& system,
                                                                                    std::string& error)
{
    return CX11WindowBackEnd::startForProcess(system, error);
}

// Takes over the display, which the destructor closes. All requests to the server are left to
// setUp, which can report an error.
CX11WindowBackEnd::CX11WindowBackEnd(CWindowSystem& system, Display* display) : system(system), display(display) {}

bool CX11WindowBackEnd::setUp(std::string& error)
{
    screen = DefaultScreen(display);
    root = RootWindow(display, screen);
    // The framebuffers go out as 32-bit pixels of the default visual.
    Visual* defaultVisual = DefaultVisual(display, screen);
    int formatCount = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount);
    bool fourBytes = false;
    // putFramebuffer hands over rows of width * 4 bytes, so the server has to take pixels of depth
    // 24 in 32 bits.
    for (int i = 0; i < formatCount; ++i)
        fourBytes |= formats[i].depth == 24 && formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    if (DefaultDepth(display, screen) != 24 || defaultVisual->c_class != TrueColor || !fourBytes) {
        error = "the display's default visual is not 24-bit TrueColor in 32-bit pixels";
        return false;
    }
    visual = defaultVisual;
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // The window manager announces the active window through a property of the root window.
    // Without this mask no PropertyNotify for it would arrive.
    XSelectInput(display, root, PropertyChangeMask);
    // Held keys report repeats as presses without releases between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    // The input method turns keys into text; without one the plain lookup
    // does (Latin-1 only).
    if (std::setlocale(LC_CTYPE, nullptr) && XSupportsLocale()) {
        XSetLocaleModifiers("");
        // May be null, in which case textOf falls back to XLookupString.
        inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    XSync(display, False);
    return true;
}

CX11WindowBackEnd::~CX11WindowBackEnd()
{
    // Detached from the window system first, before the mutex is taken, so that no further calls
    // or wake-ups come in while the display is taken down. If another back-end is attached by now,
    // its settings stay as they are.
    if (system.getBackEnd() == this) {
        CEventQueue::getMainQueue().setPostWake(nullptr, nullptr);
        system.setBackEnd(nullptr);
        system.setScreens(headlessScreens);
    }
    std::lock_guard hold(mutex);
    // The input context belongs to the input method and has to go before it.
    if (inputContext)
        XDestroyIC(inputContext);
    // Destroying a top-level window destroys its pane with it, as that is a child window.
    for (const auto& [window, xWindow] : xWindows)
        XDestroyWindow(display, xWindow.top);
    if (cursorHidden)
        XFixesShowCursor(display, root);
    if (inputMethod)
        XCloseIM(inputMethod);
    XCloseDisplay(display);
}

void CX11WindowBackEnd::setDoubleClickInterval(double seconds) { doubleClickInterval = seconds; }

unsigned long CX11WindowBackEnd::getXWindow(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    return found == xWindows.end() ? 0 : found->second.top;
}

unsigned long CX11WindowBackEnd::getPaneXWindow(WindowRef window) const
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    return found == xWindows.end() ? 0 : found->second.pane;
}

// Top-level window and pane both lead to the same handle. The result is 0 for X windows that are
// not in the map, which is how the event handlers drop late events of a window already disposed
// of.
WindowRef CX11WindowBackEnd::findWindowOf(unsigned long xWindow) const
{
    std::lock_guard hold(mutex);
    const auto found = windowOfX.find(xWindow);
    return found == windowOfX.end() ? 0 : found->second;
}

namespace {

// An X window gets only the events selected for it, so a kind that handleEvent is to read from a
// window has to be added here too. Two kinds come in another way: property changes are selected on
// the root window, and the close request arrives without a mask.
constexpr long WindowEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                 EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                                 FocusChangeMask;

Window createXWindow(Display* display, Window parent, const CWindowRect& rect)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = WindowEventMask;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    // X has no empty window: an empty one is a pixel wide and high.
    return XCreateWindow(display, parent, rect.left, rect.top, unsigned(std::max(1, rect.getWidth())),
                         unsigned(std::max(1, rect.getHeight())), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWEventMask | CWBackPixel, &attributes);
}

} // namespace

// Only creates the X window; it appears with windowShown. The window system calls this, like the
// other notifications, with its own lock held, so the order is always its lock first and this
// mutex second.
void CX11WindowBackEnd::windowCreated(uint64_t window, uint32_t, uint32_t attributes, const CWindowRect& content)
{
    std::lock_guard hold(mutex);
    const Window top = createXWindow(display, root, content);
    Atom protocols[] = {wmDeleteWindow};
    XSetWMProtocols(display, top, protocols, 1);
    // The window manager places the window where the window system has it.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = content.left;
    hints.y = content.top;
    // The same minimum of one pixel as in createXWindow, so that the hints match the window.
    hints.width = std::max(1, content.getWidth());
    hints.height = std::max(1, content.getHeight());
    XSetWMNormalHints(display, top, &hints);
    if (attributes & NoTitleBarAttribute) {
        // Windows without a title bar (the editor's own) draw their frames
        // themselves: no decorations (the flags and decorations fields of
        // the window manager's hints).
        const long noDecorations[5] = {2, 0, 0, 0, 0};
        // Xlib takes properties of format 32 as an array of long, also where a long has 64 bits,
        // hence the type of the array.
        XChangeProperty(display, top, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(noDecorations), 5);
    }
    xWindows[window] = {top, 0, 0, {}};
    windowOfX[top] = window;
    // Xlib buffers requests. The loop may be asleep in poll on another thread, so without a flush
    // this would reach the server only at some later call.
    XFlush(display);
}

void CX11WindowBackEnd::hostPaneCreated(uint64_t window, uint64_t pane, const CWindowRect& paneInContent)
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    // A window has at most one pane, and a second one is ignored.
    if (found == xWindows.end() || found->second.pane)
        return;
    const Window paneWindow = createXWindow(display, found->second.top, paneInContent);
    // The pane is mapped at once but becomes visible only together with its top-level window.
    XMapWindow(display, paneWindow);
    found->second.pane = paneWindow;
    found->second.paneControl = pane;
    found->second.paneInContent = paneInContent;
    windowOfX[paneWindow] = window;
    XFlush(display);
}

void CX11WindowBackEnd::windowDisposed(uint64_t window)
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    if (found == xWindows.end())
        return;
    windowOfX.erase(found->second.top);
    // Without a pane the key is 0, which is not in the map, and nothing is erased.
    windowOfX.erase(found->second.pane);
    XDestroyWindow(display, found->second.top);
    xWindows.erase(found);
    XFlush(display);
}

void CX11WindowBackEnd::windowShown(uint64_t window, bool shown)
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    if (found == xWindows.end())
        return;
    if (shown)
        XMapRaised(display, found->second.top);
    else
        XUnmapWindow(display, found->second.top);
    XFlush(display);
}

void CX11WindowBackEnd::windowBoundsChanged(uint64_t window, const CWindowRect& content)
{
    std::lock_guard hold(mutex);
    const auto found = xWindows.find(window);
    if (found == xWindows.end())
        return;
    XMoveResizeWindow(display, found->second.top, content.left, content.top, unsigned(std::max(1, content.getWidth())),
                      unsigned(std::max(1, content.getHeight())));
    XFlush(display);
}

void CX11WindowBackEnd::windowsRestacked(const std::vector<uint64_t>& frontToBack)
{
    std::lock_guard hold(mutex);
    std::vector<Window> stack;
    // Handles without an X window are skipped. An empty list has to end the call, since front()
    // below needs an element.
    for (uint64_t window : frontToBack)
        if (const auto found = xWindows.find(window); found != xWindows.end())
            stack.push_back(found->second.top);
    if (stack.empty())
        return;
    // XRestackWindows leaves the first window where it is and puts the others beneath it, so the
    // front one has to be raised beforehand.
    XRaiseWindow(display, stack.front());
    XRestackWindows(display, stack.data(), int(stack.size()));
    XFlush(display);
}

void CX11WindowBackEnd::windowPainted(uint64_t window) { putFramebuffer(window); }

// Copies a window's framebuffer to its X window and its pane. The record is copied under the mutex
// and the mutex is released before the window system is asked for anything, because its threads
// take the two locks in the opposite order.
void CX11WindowBackEnd::putFramebuffer(WindowRef window)
{
    CXWindow target;
    {
        std::lock_guard hold(mutex);
        const auto found = xWindows.find(window);
        if (found == xWindows.end())
            return;
        target = found->second;
    }
    const CGraphicsContext* context = system.getWindowContext(window);
    if (!context || context->getWidth() <= 0 || context->getHeight() <= 0)
        return;
    // The host control may have moved since the last painting, so the pane is brought to its place
    // before its part of the picture is cut out.
    if (target.pane)
        target.paneInContent = followPane(window, target);
    auto* xVisual = static_cast<Visual*>(visual);
    const int width = context->getWidth();
    const int height = context->getHeight();
    // XDestroyImage frees the pixels with free().
    auto* data = static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!data)
        return;
    const int redShift = shiftOf(xVisual->red_mask);
    const int greenShift = shiftOf(xVisual->green_mask);
    const int blueShift = shiftOf(xVisual->blue_mask);
    const uint8_t* from = context->getPixels();
    // Each source pixel has four bytes; the first is left out and the other three are red, green
    // and blue. With shifts of 16, 8 and 0, the bytes FF 11 22 33 become 0x112233.
    for (size_t i = 0, count = size_t(width) * size_t(height); i < count; ++i, from += 4)
        data[i] = uint32_t(from[1]) << redShift | uint32_t(from[2]) << greenShift | uint32_t(from[3]) << blueShift;
    XImage* image = XCreateImage(display, xVisual, 24, ZPixmap, 0, reinterpret_cast<char*>(data), unsigned(width),
                                 unsigned(height), 32, width * 4);
    // Without an image nobody else owns the pixels, so they are freed here. Otherwise
    // XDestroyImage below frees them along with the image.
    if (!image) {
        std::free(data);
        return;
    }
    // The pixels are in this machine's byte order; Xlib swaps for the server.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    GC gc = DefaultGC(display, screen);
    XPutImage(display, target.top, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    // Drawing into a window leaves out the area its children cover, so the pane needs its own copy
    // of the part beneath it.
    if (target.pane) {
        const CWindowRect& pane = target.paneInContent;
        // Cut to what the framebuffer holds: a pane 750 wide at 100 in a framebuffer of 800 gets
        // 700 columns.
        const int paneWidth = std::min(pane.getWidth(), width - pane.left);
        const int paneHeight = std::min(pane.getHeight(), height - pane.top);
        if (paneWidth > 0 && paneHeight > 0)
            XPutImage(display, target.pane, gc, image, pane.left, pane.top, 0, 0, unsigned(paneWidth),
                      unsigned(paneHeight));
    }
    XDestroyImage(image);
    XFlush(display);
}

// Returns where the pane lies within the content and moves its X window there if that has changed.
// A control at 110, 150 in a window whose content starts at 100, 130 lies at 10, 20. If the window
// system no longer knows the control or the window, the last known place is kept.
CWindowRect CX11WindowBackEnd::followPane(WindowRef window, const CXWindow& target)
{
    CWindowRect pane, content;
    if (system.getControlGlobalBounds(target.paneControl, pane) != NoErr ||
        system.getWindowBounds(window, ContentRegion, content) != NoErr)
        return target.paneInContent;
    const CWindowRect inContent{pane.left - content.left, pane.top - content.top, pane.right - content.left,
                                pane.bottom - content.top};
    if (inContent == target.paneInContent)
        return inContent;
    std::lock_guard hold(mutex);
    // Looked up again, because the mutex was not held while the window system was asked and the
    // window may have been disposed of in between.
    if (const auto found = xWindows.find(window); found != xWindows.end() && found->second.pane == target.pane) {
        XMoveResizeWindow(display, target.pane, inContent.left, inContent.top,
                          unsigned(std::max(1, inContent.getWidth())), unsigned(std::max(1, inContent.getHeight())));
        found->second.paneInContent = inContent;
    }
    return inContent;
}

void CX11WindowBackEnd::cursorShown(bool shown)
{
    std::lock_guard hold(mutex);
    // XFixes counts hides and shows, so each has to be sent once per change for the two to
    // balance.
    if (shown == !cursorHidden)
        return;
    if (shown)
        XFixesShowCursor(display, root);
    else
        XFixesHideCursor(display, root);
    cursorHidden = !shown;
    XFlush(display);
}

void CX11WindowBackEnd::cursorWarped(double x, double y)
{
    std::lock_guard hold(mutex);
    // The number the next request will get, so it has to be read right before the warp is sent.
    // Events carry the number of the last request the server had handled, which lets isWarpEcho
    // recognise the motion the warp causes.
    warpSerial = NextRequest(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, int(std::lround(x)), int(std::lround(y)));
    XFlush(display);
}

bool CX11WindowBackEnd::isWarpEcho(unsigned long serial) const
{
    std::lock_guard hold(mutex);
    // A warpSerial of 0 means that no warp has been made yet.
    return warpSerial != 0 && serial == warpSerial;
}

// Translates an X state mask into the window system's bits and drops the rest, such as Caps Lock.
// Ctrl with Shift gives CmdKey and ShiftKey, 0x300. It has to agree with ModifierKeys.
uint32_t CX11WindowBackEnd::modifiersOf(unsigned int state)
{
    uint32_t bits = 0;
    if (state & ControlMask)
        bits |= CmdKey;
    if (state & Mod1Mask)
        bits |= OptionKey;
    if (state & ShiftMask)
        bits |= ShiftKey;
    if (state & Mod4Mask)
        bits |= ControlKey;
    return bits;
}

int CX11WindowBackEnd::dispatchPending()
{
    int count = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        // Events that the input method takes for itself, as when composing a character, are not
        // passed on and not counted.
        if (XFilterEvent(&event, None))
            continue;
        handleEvent(event);
        ++count;
    }
    return count;
}

// One turn of the loop: waits at most maxSeconds, less if a timer is due sooner, then handles X
// events and pumps the main queue. Returns how many X events were handled plus the result of the
// pump.
int CX11WindowBackEnd::runOnce(double maxSeconds)
{
    double wait = std::max(0.0, maxSeconds);
    double toTimer = 0.0;
    if (CEventQueue::getMainQueue().getTimers().getTimeToNext(toTimer))
        wait = std::min(wait, toTimer);
    // Events that Xlib has already read into its own queue no longer make the connection readable,
    // so poll would sleep although they are waiting.
    if (!XPending(display)) {
        // Either source ends the wait, the X connection or a post from any thread. The wait is
        // capped at an hour, which keeps the milliseconds well within an int.
        pollfd sources[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeDescriptor(), POLLIN, 0}};
        // Rounded up, so that a timer is never woken for a little early.
        (void)poll(sources, 2, int(std::ceil(std::min(wait, 3600.0) * 1000.0)));
    }
    // Cleared before the queue is pumped. A post that comes in during the pump then leaves the
    // descriptor readable and the next poll returns at once; clearing it afterwards could lose
    // that wake-up.
    uint64_t posts = 0;
    [[maybe_unused]] const ssize_t drained = read(wakeDescriptor(), &posts, sizeof posts);
    const int xEvents = dispatchPending();
    return xEvents + CEventQueue::getMainQueue().pump();
}

void CX11WindowBackEnd::handleEvent(XEvent& event)
{
    switch (event.type) {
    case Expose:
        // Exposures come in series that count down to 0. As the whole framebuffer is sent each
        // time, only the last of a series is acted on.
        if (event.xexpose.count == 0)
            if (const WindowRef window = findWindowOf(event.xexpose.window))
                putFramebuffer(window);
        break;
    case ButtonPress:
    case ButtonRelease:
        handleButton(event, event.type == ButtonPress);
        break;
    case MotionNotify:
        // The window system already stored the new position when it asked for the warp, so the
        // echo must not come back as a move by the user.
        if (isWarpEcho(event.xmotion.serial) || !findWindowOf(event.xmotion.window))
            break;
        // Set before the injection, because the window system puts its stored modifiers into the
        // event.
        system.setKeyModifiers(modifiersOf(event.xmotion.state));
        system.injectMouseMove(event.xmotion.x_root, event.xmotion.y_root);
        break;
    case LeaveNotify:
        handleCrossing(event);
        break;
    case KeyPress:
    case KeyRelease:
        handleKey(event, event.type == KeyPress);
        break;
    case FocusIn:
    case FocusOut:
        handleFocus(event, event.type == FocusIn);
        break;
    case PropertyNotify:
        if (event.xproperty.window == root && event.xproperty.atom == netActiveWindow)
            handleActiveWindowChange();
        break;
    case ClientMessage:
        // Only the window manager's close request is read; nothing else
        // travels in client messages.
        if (event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
            Atom(event.xclient.data.l[0]) == wmDeleteWindow)
            if (const WindowRef window = findWindowOf(event.xclient.window))
                (void)system.injectWindowEvent(window, WindowClose);
        break;
    default:
        break;
    }
}

void CX11WindowBackEnd::handleButton(XEvent& event, bool press)
{
    const XButtonEvent& button = event.xbutton;
    if (!findWindowOf(button.window))
        return;
    system.setKeyModifiers(modifiersOf(button.state));
    const double x = button.x_root, y = button.y_root;
    // X reports a wheel step as a press and a release of a button. Only the press is passed on, so
    // that one step does not count twice.
    if (button.button == Button4 || button.button == Button5) {
        if (press)
            system.injectWheel(x, y, button.button == Button4 ? 1 : -1, WheelAxisY);
        return;
    }
    // 6 and 7 are the horizontal wheel.
    if (button.button == 6 || button.button == 7)
        return;
    // X numbers the middle button 2 and the right one 3, the reverse of the window system. The
    // buttons after the wheel's close the gap: 8 becomes 4 and 9 becomes 5.
    const uint16_t number = button.button == Button1   ? PrimaryButton
                            : button.button == Button3 ? SecondaryButton
                            : button.button == Button2 ? TertiaryButton
                                                       : uint16_t(button.button - 4);
    if (!press) {
        system.injectMouseUp(x, y, number);
        return;
    }
    // A press continues the series if the same button went down close to the previous press in
    // time and place. The time is taken from that press and not from the first: with an interval
    // of 0.5 seconds, presses at 1000, 1300 and 1900 ms count 1, 2 and 1.
    const bool next = lastClick.count > 0 && lastClick.button == button.button &&
                      double(button.time - lastClick.time) < doubleClickInterval * 1000.0 &&
                      std::abs(button.x_root - lastClick.x) <= 4 && std::abs(button.y_root - lastClick.y) <= 4;
    lastClick = {button.button, button.time, button.x_root, button.y_root, next ? lastClick.count + 1 : 1};
    system.injectMouseDown(x, y, number, lastClick.count);
}

// The reverse of virtualKeyOf. Where several keysyms share a code the first entry is returned, so
// 48 gives XK_Tab.
unsigned long CX11WindowBackEnd::keysymOfVirtualKey(uint32_t virtualKey)
{
    for (const CKeysymKey& entry : VirtualKeys)
        if (entry.virtualKey == virtualKey)
            return entry.keysym;
    return NoSymbol;
}

unsigned long CX11WindowBackEnd::keysymOfModifier(uint32_t modifier)
{
    for (const CModifierKey& entry : ModifierKeys)
        if (entry.modifier == modifier)
            return entry.keysym;
    return NoSymbol;
}

void CX11WindowBackEnd::handleKey(XEvent& event, bool press)
{
    XKeyEvent& key = event.xkey;
    if (!findWindowOf(key.window))
        return;
    // Index 0 is the keysym without Shift, so a key has the same virtual code whatever modifiers
    // are held.
    const KeySym keysym = XLookupKeysym(&key, 0);
    uint32_t held = modifiersOf(key.state);
    // Modifier keys only change the stored modifiers and send no key event. Pressing Shift arrives
    // with a state that lacks it, so the bit is added; its release arrives with a state that still
    // has it, so the bit is removed.
    if (const uint32_t bit = modifierOfKey(keysym)) {
        // The state is that before the event: the key's own bit follows it.
        system.setKeyModifiers(press ? held | bit : held & ~bit);
        return;
    }
    system.setKeyModifiers(held);
    // With detectable auto-repeat a held key sends presses alone, so a press of a key already in
    // keysDown is a repeat. It has to be tested before the key is inserted.
    const bool repeat = press && keysDown.contains(key.keycode);
    if (press)
        keysDown.insert(key.keycode);
    else
        keysDown.erase(key.keycode);
    // The text as typed without Ctrl and Super, which stand for Command and
    // Control: Command+C types "c" there, not a control character.
    XEvent plain = event;
    plain.xkey.state &= ~(ControlMask | Mod4Mask);
    // Text lookup through an input context is defined for presses only. Marking the copy as a
    // press lets a release carry its text as well.
    plain.xkey.type = KeyPress;
    system.injectRawKey(press ? (repeat ? RawKeyRepeat : RawKeyDown) : RawKeyUp, textOf(plain),
                        virtualKeyOf(keysym));
}

std::u16string CX11WindowBackEnd::textOf(XEvent& press)
{
    XKeyEvent& key = press.xkey;
    char buffer[64];
    KeySym typed = NoSymbol;
    // Created with the first key. If that fails, this key takes the plain lookup below and the
    // next one tries again.
    if (inputMethod && !inputContext) {
        std::lock_guard hold(mutex);
        inputContext = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, nullptr);
    }
    if (inputContext) {
        Status status = 0;
        const int length = Xutf8LookupString(inputContext, &key, buffer, sizeof buffer, &typed, &status);
        // Other results bring no characters: a key without text, or text that did not fit the
        // buffer.
        if (status != XLookupChars && status != XLookupBoth)
            return {};
        return utf16Of(buffer, std::clamp(length, 0, int(sizeof buffer)));
    }
    // Without an input method: Latin-1, one unit per byte.
    const int length = XLookupString(&key, buffer, sizeof buffer, &typed, nullptr);
    std::u16string text;
    for (int i = 0; i < std::clamp(length, 0, int(sizeof buffer)); ++i)
        text += char16_t(uint8_t(buffer[i]));
    return text;
}

void CX11WindowBackEnd::handleCrossing(XEvent& event)
{
    const XCrossingEvent& crossing = event.xcrossing;
    // Grabs and warps move no pointer of the user's, and a pointer going
    // into a child window has not left.
    if (crossing.mode != NotifyNormal || crossing.detail == NotifyInferior || isWarpEcho(crossing.serial) ||
        !findWindowOf(crossing.window))
        return;
    // Given the position at which the pointer left, the window system posts exits for the tracking
    // areas that no longer hold it.
    system.injectPointerExit(crossing.x_root, crossing.y_root);
}

// Reports the change as a window event. injectWindowEvent only posts it, so the window system's
// own user focus is not moved here.
void CX11WindowBackEnd::handleFocus(XEvent& event, bool in)
{
    const XFocusChangeEvent& focus = event.xfocus;
    // Only real focus changes: not those that follow the pointer under a
    // pointer-root focus, nor those between a window and its children, nor
    // those of grabs.
    if ((focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed) || focus.detail == NotifyPointer ||
        focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone || focus.detail == NotifyInferior)
        return;
    const WindowRef window = findWindowOf(focus.window);
    // A pane's focus is its top-level's.
    if (!window || getPaneXWindow(window) == focus.window)
        return;
    (void)system.injectWindowEvent(window, in ? WindowFocusAcquired : WindowFocusRelinquish);
}

void CX11WindowBackEnd::handleActiveWindowChange()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    // Reads the one window handle in the property. Xlib returns items of format 32 as longs, hence
    // the cast of the data. If the property is absent or has another form, active stays None and
    // counts as no window.
    if (XGetWindowProperty(display, root, netActiveWindow, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        active = Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data)
        XFree(data);
    // A window of another program is not in the map and also gives 0, so switching away from this
    // process deactivates the last active window.
    const WindowRef window = active == None ? 0 : findWindowOf(active);
    if (window == activeWindow)
        return;
    // The old window is told before the new one. It may have been disposed of since;
    // injectWindowEvent then refuses the handle, and that result is ignored.
    if (activeWindow)
        (void)system.injectWindowEvent(activeWindow, WindowDeactivated);
    activeWindow = window;
    if (window)
        (void)system.injectWindowEvent(window, WindowActivated);
}

} // namespace tul
