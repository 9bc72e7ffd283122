#pragma once

// The X11 back-end's tests: they run under Xvfb (a 24-bit screen of at
// least 1280 × 1024) and skip when there is no display. A second connection,
// the driver, plays the user's input through XTest.

#include "Platform/Windows/X11/CX11WindowBackEnd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Last, after every header of ours and of the test framework: Xlib's
// macros (None, Bool, Status) would break their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tul::test {

class CX11Driver {
public:
    CX11Driver() = default;
    CX11Driver(const CX11Driver&) = delete;
    CX11Driver& operator=(const CX11Driver&) = delete;
    ~CX11Driver() { stop(); }

    // Attaches the back-end and opens the driver; the reason when it
    // cannot (the test then skips).
    std::string start()
    {
        takeDisplayTurn();
        std::string error;
        backEnd = CX11WindowBackEnd::start(CWindowSystem::get(), nullptr, error);
        if (!backEnd)
            return error;
        driver = XOpenDisplay(nullptr);
        int event = 0, error_ = 0, major = 0, minor = 0;
        if (!driver || !XTestQueryExtension(driver, &event, &error_, &major, &minor))
            return "no XTest on the display";
        // The pointer starts away from every test window, and the keys go
        // to the window under it (the server outlives each test).
        XSetInputFocus(driver, PointerRoot, RevertToPointerRoot, CurrentTime);
        XTestFakeMotionEvent(driver, -1, 1200, 1000, CurrentTime);
        settle();
        return {};
    }
    void stop()
    {
        if (driver)
            XCloseDisplay(driver);
        driver = nullptr;
        backEnd.reset();
        if (turn >= 0)
            close(turn);
        turn = -1;
    }

    // Lets the server catch up with the back-end's requests, plays the
    // driver's, and turns the events they made into the window system's
    // input (not pumped).
    void settle()
    {
        XSync(backEnd->getDisplay(), False);
        XSync(driver, False);
        XSync(backEnd->getDisplay(), False);
        backEnd->dispatchPending();
    }
    void move(int x, int y)
    {
        XSync(backEnd->getDisplay(), False);
        XTestFakeMotionEvent(driver, -1, x, y, CurrentTime);
        settle();
    }
    void button(unsigned int number, bool press)
    {
        XSync(backEnd->getDisplay(), False);
        XTestFakeButtonEvent(driver, number, press, CurrentTime);
        settle();
    }
    void key(KeySym keysym, bool press)
    {
        XSync(backEnd->getDisplay(), False);
        XTestFakeKeyEvent(driver, XKeysymToKeycode(driver, keysym), press, CurrentTime);
        settle();
    }
    void tap(KeySym keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }

    std::unique_ptr<CX11WindowBackEnd> backEnd;
    Display* driver = nullptr;

private:
    // The tests of one display take turns, whatever runs them in parallel:
    // the pointer, the keys and the focus are the server's.
    void takeDisplayTurn()
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || turn >= 0)
            return;
        std::string name = "/tmp/quellan-x11-tests";
        for (const char* c = display; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
        turn = open((name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (turn >= 0)
            static_cast<void>(flock(turn, LOCK_EX));
    }
    int turn = -1;
};

// Starts the driver in a test's set-up, or skips the test.
#define TUL_START_X11_OR_SKIP(driver)                                                                               \
    do {                                                                                                           \
        const std::string reason = (driver).start();                                                               \
        if (!reason.empty())                                                                                       \
            GTEST_SKIP() << "no X11 display for the back-end: " << reason;                                         \
    } while (false)

} // namespace tul::test
