#include "../WindowTestSupport.h"
#include "ScriptPlayer.h"

#include <chrono>
#include <cmath>
#include <optional>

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
// to (270, 140). The script's points are pixels of the content: global
// pixels less (50, 60).
constexpr CWindowRect HostContent{50, 60, 850, 660};

// Clicks, drags, keys and the wheel, played by the script player. Headless
// the presses carry the click counts the script gives; through X the
// back-end counts them, so both must agree.
constexpr char Script[] = R"(# press on b, drag onto c, release there
move 100 90
press 100 90
move 110 100
move 190 50
release 190 50
# a double click on b, keys with and without modifiers
move 100 90
press 100 90 double
release 100 90
key a
key Backspace
key Left
key c cmd
key v cmd
key A shift
# the third click of the series, with Control: a right click
press 100 90 triple ctrl
release 100 90
wheel 100 90 1
wheel 100 90 -1
move 110 110
press 110 110 right
release 110 110 right
# out of the host window and back
move outside 850 640
move 450 440
move 100 90
# a drag released beyond the host window
press 100 90
move outside 850 640
release outside 850 640
move 190 50
)";

// The player's input through the server: XTest moves, buttons and keys,
// which the back-end turns into the window system's events. The back-end
// counts clicks itself, so a press's count is not sent.
class CX11ScriptInput : public host::ScriptInput {
public:
    explicit CX11ScriptInput(CX11Driver& x11) : x11(x11) {}

    void move(double x, double y) override { x11.move(int(std::lround(x)), int(std::lround(y))); }
    void press(double x, double y, bool right, uint32_t) override
    {
        moveIfElsewhere(x, y);
        x11.button(xButtonOf(right), true);
    }
    void release(double x, double y, bool right) override
    {
        moveIfElsewhere(x, y);
        x11.button(xButtonOf(right), false);
    }
    void wheel(double x, double y, int32_t delta) override
    {
        moveIfElsewhere(x, y);
        // Buttons 4 and 5 are a step up and a step down.
        for (int32_t step = 0; step < std::abs(delta); ++step) {
            x11.button(delta > 0 ? 4 : 5, true);
            x11.button(delta > 0 ? 4 : 5, false);
        }
    }
    void key(uint32_t keyCode, const std::u16string& text) override
    {
        // A key that types a character has the character's keysym, which
        // Latin-1 characters share with their codes.
        const bool typesCharacter = keyCode == 0xFFFF;
        const KeySym keysym = typesCharacter ? (text.size() == 1 && text[0] <= 0xFF ? KeySym(text[0]) : NoSymbol)
                                             : KeySym(CX11WindowBackEnd::keysymOfVirtualKey(keyCode));
        ASSERT_NE(keysym, KeySym(NoSymbol)) << "no keysym for key " << keyCode;
        x11.tap(keysym);
    }
    void hold(uint32_t modifiers) override
    {
        for (const uint32_t bit : {CmdKey, OptionKey, ShiftKey, ControlKey})
            if ((modifiers ^ held) & bit)
                x11.key(CX11WindowBackEnd::keysymOfModifier(bit), (modifiers & bit) != 0);
        held = modifiers;
    }

private:
    // X button 3 is the secondary button.
    static unsigned int xButtonOf(bool right) { return right ? 3 : 1; }
    // A press away from the pointer moves it there first, as a hand does.
    void moveIfElsewhere(double x, double y)
    {
        double pointerX = 0, pointerY = 0;
        pointer(pointerX, pointerY);
        if (pointerX != x || pointerY != y)
            move(x, y);
    }

    CX11Driver& x11;
    uint32_t held = 0;
};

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
        frame(1.0 / 40.0);
        takeLog();
    }
    void release()
    {
        releaseTree();
        CWindowSystem::get().setKeyModifiers(0);
    }
    void frame(double seconds)
    {
        pump();
        advance(seconds);
    }

    // Plays the script injected into the window system (x11 null) or through
    // XTest; after each frame the host window on the server, when there is
    // one, equals its framebuffer. The views' events.
    void play(CX11Driver* x11, Log& log)
    {
        host::ScriptEditor editor;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(hostControl, editor.area), 0);
        ASSERT_EQ(editor.area, HostContent);
        editor.hostWindow = hostWindow;
        editor.run = [this, x11](double seconds) {
            frame(seconds);
            if (x11)
                expectServerShowsTheFramebuffer(*x11);
        };
        editor.now = [this] { return clock.now(); };
        const host::EditorScript script = host::EditorScript::parse(Script, "x11-script");
        host::ScriptTarget noEffect;
        std::optional<CX11ScriptInput> throughX;
        if (x11)
            throughX.emplace(*x11);
        host::ScriptPlayer player(script, editor, noEffect, throughX ? &*throughX : nullptr);
        player.prepare();
        player.play();
        log = takeLog();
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
    Log headless;
    play(nullptr, headless);
    release();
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

    TUL_START_X11_OR_SKIP(x11);
    // Every press of the script that counts up follows its predecessor
    // within this, however slow the machine.
    x11.backEnd->setDoubleClickInterval(30.0);
    build();
    expectServerShowsTheFramebuffer(x11);
    Log throughX;
    play(&x11, throughX);
    EXPECT_EQ(throughX, headless);
    release();
    std::printf("[ X11 ] editor script headless and through XTest: %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
}

} // namespace
