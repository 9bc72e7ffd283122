#include "PngPicture.h"
#include "ScriptPlayer.h"
#include "../FullRedrawTestSupport.h"
#include "../RenderTestSupport.h"
#include "../../Core/TemporaryFolder.h"

using namespace tul;
using namespace tul::test;

namespace {

// A main window embedded in a host window at (50, 60) with two buttons and
// a pop-up opener, driven by injected input on the virtual clock. In global
// pixels "ok" spans (90, 100) to (190, 140), "open" (250, 100) to (350,
// 140); the pop-up lies at (300, 200), its "item" at (310, 210) to (390,
// 240). The script's points are pixels of the host window's content: global
// pixels less (50, 60).
class CEditorScriptTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        registerRenderTestClasses();
        screens = CWindowSystem::get().getScreens();
        // A small screen keeps the saved pictures small.
        CWindowSystem::get().setScreens({{0, 0, 500, 320}});
        useHostWindow(true, {50, 60, 500, 410});
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("WindowScript.xml"), true)), "");
        frame();
    }
    void TearDown() override
    {
        CWindowTreeTest::TearDown();
        CWindowSystem::get().setScreens(screens);
    }
    // The clock moved on: the windows render on their timers and the
    // platform paints them.
    void frame(double seconds = 1.0 / 40.0)
    {
        advance(seconds);
        pump();
    }
    // One line of an editor script, played by the script player against
    // the host window's content on the fixture's clock.
    void step(const std::string& line)
    {
        host::ScriptEditor editor;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(hostControl, editor.area), 0);
        editor.hostWindow = hostWindow;
        editor.run = [this](double seconds) { frame(seconds); };
        editor.now = [this] { return clock.now(); };
        const host::EditorScript script = host::EditorScript::parse(line, "step");
        host::ScriptTarget noEffect;
        host::ScriptPlayer player(script, editor, noEffect);
        player.prepare();
        player.play();
    }
    // The host window's framebuffer and the screen, saved in the test's
    // folder and read back.
    void saveAndRead(const std::string& name, png::CPicture& host, png::CPicture& screen) const
    {
        const CGraphicsContext* context = CWindowSystem::get().getWindowContext(hostWindow);
        std::string error;
        const std::string hostPath = pictures / (name + "-host.png");
        ASSERT_TRUE(png::writePng(hostPath, context->getPixels(), context->getWidth(), context->getHeight(),
                                  context->getStride(), error))
            << error;
        ASSERT_TRUE(png::readPng(hostPath, host, error)) << error;
        const std::string screenPath = pictures / (name + "-screen.png");
        ASSERT_TRUE(png::writeScreenPng(screenPath, error)) << error;
        ASSERT_TRUE(png::readPng(screenPath, screen, error)) << error;
    }
    static uint32_t colourAt(const png::CPicture& picture, int x, int y)
    {
        const uint8_t* pixel = picture.pixels.data() + (size_t(y) * picture.width + x) * 4;
        return uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
    }
    std::vector<CWindowRect> screens;
    TemporaryFolder pictures;
};

TEST_F(CEditorScriptTest, ScriptedInputShowsTheButtonsStatesAndThePopupOnTheScreen)
{
    constexpr uint32_t Back = 0x202020, PopupBack = 0xD0D0D0;
    const uint32_t Normal = CButtonView::Normal, Hover = CButtonView::Hover, Pushed = CButtonView::Pushed;
    // A probe: on the host window (its content pixels) or on the screen.
    struct CProbe {
        bool onScreen;
        int x, y;
        uint32_t colour;
    };
    struct CStep {
        const char* name;
        const char* input;
        std::vector<CProbe> probes;
    };
    // Host pixels are global minus (50, 60).
    const CStep steps[] = {
        {"initial", "", {{false, 90, 60, Normal}, {false, 250, 60, Normal}, {false, 20, 20, Back}}},
        {"hover", "move 90 60", {{false, 90, 60, Hover}, {false, 250, 60, Normal}}},
        {"pushed", "press 90 60", {{false, 90, 60, Pushed}}},
        {"released", "release 90 60", {{false, 90, 60, Hover}}},
        {"to-opener", "move 250 60", {{false, 90, 60, Normal}, {false, 250, 60, Hover}}},
        {"opener-pushed", "press 250 60", {{false, 250, 60, Pushed}}},
        {"popup-open", "release 250 60",
         {{false, 250, 60, Hover}, {true, 350, 225, Normal}, {true, 450, 290, PopupBack}}},
        {"popup-hover", "move 300 165", {{true, 350, 225, Hover}, {false, 250, 60, Normal}}},
        {"popup-closed", "press 350 320", {{true, 350, 225, Back}, {true, 450, 290, Back}}},
        {"end", "release 350 320", {{false, 90, 60, Normal}, {false, 250, 60, Normal}}},
    };
    for (const CStep& script : steps) {
        SCOPED_TRACE(script.name);
        if (*script.input)
            step(script.input);
        png::CPicture host, screen;
        saveAndRead(script.name, host, screen);
        for (const CProbe& probe : script.probes)
            EXPECT_EQ(colourAt(probe.onScreen ? screen : host, probe.x, probe.y), probe.colour)
                << (probe.onScreen ? "screen " : "host ") << probe.x << ", " << probe.y;
        EXPECT_TRUE(equalsAFullRedraw(mainWindow(), std::string("script-") + script.name));
        if (CWindow* popup = shared()->getPopupWindow()) {
            EXPECT_TRUE(equalsAFullRedraw(popup, std::string("script-popup-") + script.name));
        }
    }
    EXPECT_EQ(shared()->getPopupWindow(), nullptr);
}

} // namespace
