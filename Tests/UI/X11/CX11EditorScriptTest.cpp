#include "../WindowTestSupport.h"

#include <chrono>
#include <sstream>

#include "X11TestSupport.h"
#include <X11/Xutil.h>

using namespace tul;
using namespace tul::test;
using namespace tul::WindowCodes;

namespace {

using Log = std::vector<std::string>;

// The main window of the window fixture embedded in a compositing host
// window whose content spans (50, 60) to (850, 660): in global pixels its
// view a spans (70, 80) to (270, 280), b (80, 90) to (180, 190), c (220, 90)
// to (270, 140).
constexpr CWindowRect HostContent{50, 60, 850, 660};

// Clicks, drags, keys and the wheel, one step a line: "move x y", "press B
// [count]" and "release B" at the pointer, "wheel ±1", "key NAME", "hold
// NAME" and "free NAME" for a modifier key. Played headless, the counts
// given are the click counts; played through X, the back-end counts.
constexpr char Script[] = R"(move 150 150
press 1 1
move 160 160
move 240 110
release 1
move 150 150
press 1 2
release 1
key a
key BackSpace
key Left
hold Control_L
key c
key v
free Control_L
hold Shift_L
key a
free Shift_L
hold Super_L
press 1 3
release 1
free Super_L
wheel 1
wheel -1
move 160 170
press 3 1
release 3
move 900 700
move 500 500
move 150 150
press 1 1
move 900 700
release 1
move 240 110
)";

// The keys of the script: keysym, text and virtual key as the platform
// gives them (65535 for a key with a character).
struct CScriptKey {
    const char* name;
    KeySym keysym;
    const char16_t* text;
    uint32_t virtualKey;
    uint32_t modifier;
};
constexpr CScriptKey ScriptKeys[] = {
    {"a", XK_a, u"a", 0xFFFF, 0},        {"c", XK_c, u"c", 0xFFFF, 0},
    {"v", XK_v, u"v", 0xFFFF, 0},        {"BackSpace", XK_BackSpace, u"\b", 51, 0},
    {"Left", XK_Left, u"", 123, 0},      {"Control_L", XK_Control_L, u"", 0, CmdKey},
    {"Shift_L", XK_Shift_L, u"", 0, ShiftKey}, {"Super_L", XK_Super_L, u"", 0, ControlKey},
};

const CScriptKey& scriptKey(const std::string& name)
{
    for (const CScriptKey& key : ScriptKeys)
        if (name == key.name)
            return key;
    ADD_FAILURE() << "no key " << name;
    return ScriptKeys[0];
}

class CX11EditorScriptTest : public CWindowTreeTest {
protected:
    void TearDown() override
    {
        CWindowTreeTest::TearDown();
        x11.stop();
        CWindowSystem::get().setKeyModifiers(0);
    }
    // The tree: a fresh root with "ui", the host window and the main window.
    void build()
    {
        if (!root)
            makeRoot();
        useHostWindow(true, HostContent);
        ASSERT_EQ(loadMain(), "");
        frame();
        takeLog();
    }
    void release()
    {
        releaseTree();
        CWindowSystem::get().setKeyModifiers(0);
    }
    void frame()
    {
        pump();
        advance(1.0 / 40.0);
    }

    // Plays the script injected into the window system (x11 null) or through
    // XTest; after each step the host window on the server, when there is
    // one, equals its framebuffer.
    Log play(CX11Driver* x11)
    {
        CWindowSystem& system = CWindowSystem::get();
        std::istringstream lines(Script);
        std::string line;
        double x = 0, y = 0;
        uint32_t held = 0;
        while (std::getline(lines, line)) {
            SCOPED_TRACE(line);
            std::istringstream words(line);
            std::string verb, name;
            int value = 0;
            words >> verb;
            if (verb == "move") {
                words >> x >> y;
                if (x11)
                    x11->move(int(x), int(y));
                else
                    system.injectMouseMove(x, y);
            } else if (verb == "press" || verb == "release") {
                uint32_t count = 1;
                words >> value >> count;
                // X button 3 is the secondary button, 2.
                const unsigned int xButton = value == 1 ? 1 : 3;
                if (x11)
                    x11->button(xButton, verb == "press");
                else if (verb == "press")
                    system.injectMouseDown(x, y, uint16_t(value == 1 ? 1 : 2), count);
                else
                    system.injectMouseUp(x, y, uint16_t(value == 1 ? 1 : 2));
            } else if (verb == "wheel") {
                words >> value;
                if (x11) {
                    x11->button(value > 0 ? 4 : 5, true);
                    x11->button(value > 0 ? 4 : 5, false);
                } else {
                    system.injectWheel(x, y, value, WheelAxisY);
                }
            } else if (verb == "key") {
                words >> name;
                const CScriptKey& key = scriptKey(name);
                if (x11) {
                    x11->tap(key.keysym);
                } else {
                    // The text as typed: with Shift the upper case.
                    std::u16string text = key.text;
                    if ((held & ShiftKey) && text.size() == 1 && text[0] >= u'a' && text[0] <= u'z')
                        text[0] = char16_t(text[0] - u'a' + u'A');
                    system.injectRawKey(RawKeyDown, text, key.virtualKey);
                }
            } else if (verb == "hold" || verb == "free") {
                words >> name;
                const CScriptKey& key = scriptKey(name);
                held = verb == "hold" ? held | key.modifier : held & ~key.modifier;
                if (x11)
                    x11->key(key.keysym, verb == "hold");
                else
                    system.setKeyModifiers(held);
            }
            frame();
            if (x11)
                expectServerShowsTheFramebuffer(*x11);
        }
        return takeLog();
    }

    // XGetImage of the host window against its framebuffer, pixel for pixel.
    void expectServerShowsTheFramebuffer(CX11Driver& x11)
    {
        Display* display = x11.backEnd->getDisplay();
        const CGraphicsContext* context = CWindowSystem::get().getWindowContext(hostWindow);
        ASSERT_NE(context, nullptr);
        XImage* image = XGetImage(display, x11.backEnd->getXWindow(hostWindow), 0, 0, unsigned(context->getWidth()),
                                  unsigned(context->getHeight()), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int differing = 0, firstX = -1, firstY = -1;
        for (int row = 0; row < context->getHeight(); ++row)
            for (int column = 0; column < context->getWidth(); ++column) {
                const uint8_t* pixel = context->getPixels() + row * context->getStride() + column * 4;
                const unsigned long expected = uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
                if ((XGetPixel(image, column, row) & 0xFFFFFF) != expected && differing++ == 0) {
                    firstX = column;
                    firstY = row;
                }
            }
        XDestroyImage(image);
        EXPECT_EQ(differing, 0) << "first at " << firstX << ", " << firstY;
    }

    CX11Driver x11;
};

TEST_F(CX11EditorScriptTest, ScriptedClicksDragsAndKeysThroughXTestGiveTheHeadlessViewEvents)
{
    const auto started = std::chrono::steady_clock::now();
    build();
    const Log headless = play(nullptr);
    release();

    TUL_START_X11_OR_SKIP(x11);
    // Every press of the script that counts up follows its predecessor
    // within this, however slow the machine.
    x11.backEnd->setDoubleClickInterval(30.0);
    build();
    expectServerShowsTheFramebuffer(x11);
    const Log throughX = play(&x11);
    EXPECT_EQ(throughX, headless);
    // What the script must have reached, so that equal logs mean something.
    for (const char* event : {"mouse-press a.b (70,60) is-double-click=0", "mouse-move a.c (20,20) button=L",
                              "mouse-cancel a.b", "mouse-press a.b (70,60) is-double-click=1",
                              "key-press 0x61 a.b", "key-press 0x7F04 a.b", "key-press 0x7F0B a.b",
                              "key-press 0x7F16 a.b", "key-press 0x41 a.b", "mouse-press-r a.b",
                              "mouse-wheel a.b (70,60) delta=1", "mouse-wheel a.b (70,60) delta=-1"}) {
        bool found = false;
        for (const std::string& line : headless)
            found |= line.starts_with(event);
        EXPECT_TRUE(found) << event;
    }
    release();
    std::printf("[ X11 ] editor script headless and through XTest: %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
}

} // namespace
